// Probes of the counterpoint policy evaluator, the counterpoint repair and the
// single-voice counterpoint writer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

#include "support/probe_test_support.hpp"

namespace {

using probe_test::run_cases;

// Runs a probe that is expected to succeed and hands back its answer. The registry result is
// dereferenced unchecked, so the name must be registered. Inputs meant to fail must go through
// run_cases or a direct registry lookup, because a refusal here is recorded as a test failure.
tsr::json::Value call(const char* probe, const std::string& input) {
  auto parsed = tsr::json::parse(input);
  EXPECT_TRUE(parsed.ok()) << input;
  auto r = (*harmony_core::api::probe_registry(probe))(std::move(parsed).value());
  EXPECT_TRUE(r.ok()) << probe << " " << input << ": " << (r.ok() ? "" : r.error());
  // On failure the test goes on with a null value, so one broken probe does not abort the
  // comparisons that follow.
  return r.ok() ? std::move(r).value() : tsr::json::Value();
}

const std::string kMelody = R"([{"pitch":72,"start":0,"duration":1},{"pitch":74,"start":1,"duration":1}])";
// The second note, 75, lies above the melody's 74, and its pitch class 3 is not in kScale.
const std::string kLine = R"([{"pitch":67,"start":0,"duration":1},{"pitch":75,"start":1,"duration":1}])";
const std::string kScale = "[0,2,4,5,7,9,11]";

// One weak-beat vertical: melody 62, harmony 57 (a D-minor fifth), no pairs.
std::string analysis(const std::string& close_count) {
  // close_count is pasted in as raw JSON, which lets a test put 1.5 or -1 where a count belongs.
  // The other numbers agree with one another: 62 - 57 gives the gap of 5, -5 wrapped into an
  // octave gives the interval 7, and 57 mod 12 gives pitch class 9, a member of the chord [2,5,9].
  return R"({"melodyPitch":62,"melodyPitchClass":2,"melodyInScale":true,"scalePitchClasses":[0,2,4,5,7,9,11],)"
         R"("isMinorKeyContext":false,"chordPitchClasses":[2,5,9],"intendedChordRootPc":2,)"
         R"("intendedChordQuality":"minor","harmonyTones":[{"voiceIndex":0,"role":"harmony","pitch":57,)"
         R"("pitchClass":9,"intervalFromMelody":7,"gapFromMelody":5,"isBelowMelody":true,"isChordTone":true,)"
         R"("isScaleTone":true,"isDissonantAgainstMelody":false,"isUnsupportedDissonance":false,)"
         R"("isCloseUnderMelody":true}],"stackTones":[],"pairAnalyses":[],"stackPitchClasses":[2,9],)"
         R"("unsupportedDissonantCount":0,"unsupportedCloseCount":)" +
         close_count + R"(,"secondLikePairCount":0,"severePairCount":0,"lowRegisterMudPairCount":0})";
}

TEST(ProbeCounterpoint, PolicyEvaluatorProbes) {
  const tsr::json::Value eval = call("counterpointPolicyEvaluator.evaluatePresetVerticalSonority",
                                     "[" + analysis("0") +
                                         R"(,{"preset":"counterpoint","voices":1,"placement":"below","isStrongBeat":false}])");
  ASSERT_TRUE(eval.is_object());
  // Looks for one name anywhere in the serialized answer, so the rest of the evaluation may change
  // without failing this line.
  EXPECT_NE(tsr::json::to_string(eval).find("minor_restatement_below"), std::string::npos);
  const tsr::json::Value identity =
      call("counterpointPolicyEvaluator.analyzeCounterpoint1vBelowChordIdentity", "[" + analysis("0") + "]");
  EXPECT_EQ(tsr::json::to_string(identity), R"({"missingChordIdentitySupport":false,"wrongChordImplication":false})");
  // The two bad counts fail differently: 1.5 is the wrong type, while -1 is an integer and so is
  // reported as a wrong value. The last record stops after its first key, and the message names
  // the key that should come next.
  run_cases({
      {"counterpointPolicyEvaluator.evaluateCounterpoint2vAboveGuideRail", "[" + analysis("1.5") + ", true]", nullptr,
       "invalid type: floating point `1.5`, expected u64"},
      {"counterpointPolicyEvaluator.evaluateCounterpoint2vAboveGuideRail", "[" + analysis("-1") + ", true]", nullptr,
       "invalid value: integer `-1`, expected u64"},
      {"counterpointPolicyEvaluator.analyzeCounterpoint1vBelowChordIdentity", R"([{"melodyPitch":60}])", nullptr,
       "missing field `melodyPitchClass`"},
  });
  // The integer 1 is not accepted in place of true. The registry is used directly because call
  // would count the refusal as a failure.
  const auto flag = (*harmony_core::api::probe_registry("counterpointPolicyEvaluator.evaluateCounterpoint2vAboveGuideRail"))(
      tsr::json::parse("[" + analysis("0") + ", 1]").value());
  EXPECT_FALSE(flag.ok());
}

TEST(ProbeCounterpoint, RepairProbes) {
  // Opens the argument array with the three values shared by both probes; each use appends the
  // rest and the closing bracket.
  const std::string head = "[" + kMelody + "," + kLine + "," + kScale + ",";
  // A null placement must give the same answer as "below".
  EXPECT_EQ(tsr::json::to_string(call("counterpointRepair.validateCounterpointOutput", head + "null,null]")),
            tsr::json::to_string(call("counterpointRepair.validateCounterpointOutput", head + R"(null,"below"])")));
  using Notes = std::vector<harmony_core::types::Note>;
  // The 0 in fifth place makes the repair return kLine as it came, although its second note sits
  // above the melody. The comparison is made on decoded notes, so number formatting in the JSON
  // plays no part.
  const auto untouched =
      tsr::json::Codec<Notes>::read(call("counterpointRepair.repairCounterpoint", head + R"({"low":48,"high":80},0,null,null])"));
  ASSERT_TRUE(untouched.ok());
  EXPECT_EQ(untouched.value(), tsr::json::Codec<Notes>::read(tsr::json::parse(kLine).value()).value());
  // Shows what null stands for here: 3 in fifth place and "below" in last place.
  EXPECT_EQ(tsr::json::to_string(call("counterpointRepair.repairCounterpoint", head + R"({"low":48,"high":80},null,null,null])")),
            tsr::json::to_string(call("counterpointRepair.repairCounterpoint", head + R"({"low":48,"high":80},3,null,"below"])")));
  // Three values from head and three from the tail make six, one short of seven; a trailing null
  // may not be dropped.
  run_cases({{"counterpointRepair.repairCounterpoint", head + R"({"low":48,"high":80},null,null])", nullptr,
              "invalid length 6, expected a tuple of size 7"}});
}

// A weak-beat note over C major: melody 64 after 62, the line at 55.
const std::string kContext =
    R"({"melodyPitch":64,"prevMelodyPitch":62,"prevCounterpointPitch":55,"chordPitchClasses":[0,4,7],)"
    R"("chordRoot":0,"chordQuality":"major","isMinorKeyContext":false,"isStrong":false,)"
    R"("scalePitchClasses":[0,2,4,5,7,9,11],"wasLargeLeap":false,"consecutiveLeapCount":0})";
// Must match the weights scoreCounterpointCandidate uses when its configuration is null, and
// likewise those of generateCounterpointVoice; tests below compare the results. commonToneBonus,
// chordToneBonus and rootPreference are absent, which the reader accepts.
const std::string kCounterpointSet =
    R"({"contraryMotionBonus":25,"obliqueMotionBonus":10,"parallelMotionPenalty":-15,"similarMotionPenalty":-15,)"
    R"("stepwiseBonus":18,"largeLeapPenalty":-35,"strongBeatConsonanceBonus":15,"staticPitchPenalty":-10,)"
    R"("allowWeakBeatDissonance":true,"thirdSixthBonus":20})";
// The counterpart for scoreChordalCandidate. It has to stay different enough from the set above to
// change the score of candidate 52 in kContext, since a test below checks that swapping the sets
// matters.
const std::string kChordalSet =
    R"({"contraryMotionBonus":8,"obliqueMotionBonus":6,"parallelMotionPenalty":-8,"similarMotionPenalty":-2,)"
    R"("stepwiseBonus":8,"largeLeapPenalty":-12,"strongBeatConsonanceBonus":12,"staticPitchPenalty":0,)"
    R"("allowWeakBeatDissonance":true,"commonToneBonus":8,"chordToneBonus":15,"thirdSixthBonus":10,)"
    R"("rootPreference":true})";

// For motion, a zero first step gives oblique, opposite signs give contrary, equal steps give
// parallel and unequal steps in one direction give similar. For beats, the pair is a position
// counted from 0 and a bar length: in a bar of 4, position 2 is strong and so is -2, while 2.5 is
// not. In a bar of 3, position 3 is strong because it opens the next bar, and 2 is weak. A bar
// length of 0 answers false instead of failing.
TEST(ProbeSingleVoice, ClassifiersAndConsonance) {
  // An interval of 5 is consonant below the melody but not above it, and a null placement behaves
  // like "above" for it. Wide intervals are folded into an octave, so 15 counts as 3. A negative
  // one is wrapped, not stripped of its sign: -7 becomes 5 and is refused above, where a plain 7
  // would pass.
  run_cases({
      {"singleVoiceGenerator.classifyMotion", "[0, 0]", "\"oblique\"", ""},
      {"singleVoiceGenerator.classifyMotion", "[0, 3]", "\"oblique\"", ""},
      {"singleVoiceGenerator.classifyMotion", "[2, -1]", "\"contrary\"", ""},
      {"singleVoiceGenerator.classifyMotion", "[-2, 2]", "\"contrary\"", ""},
      {"singleVoiceGenerator.classifyMotion", "[-3, -3]", "\"parallel\"", ""},
      {"singleVoiceGenerator.classifyMotion", "[2, 5]", "\"similar\"", ""},
      {"singleVoiceGenerator.isStrongBeat", "[2, 4]", "true", ""},
      {"singleVoiceGenerator.isStrongBeat", "[1, 4]", "false", ""},
      {"singleVoiceGenerator.isStrongBeat", "[2.5, 4]", "false", ""},
      {"singleVoiceGenerator.isStrongBeat", "[3, 3]", "true", ""},
      {"singleVoiceGenerator.isStrongBeat", "[2, 3]", "false", ""},
      {"singleVoiceGenerator.isStrongBeat", "[1, 2]", "false", ""},
      {"singleVoiceGenerator.isStrongBeat", "[4, 6]", "true", ""},
      {"singleVoiceGenerator.isStrongBeat", "[3, 6]", "false", ""},
      {"singleVoiceGenerator.isStrongBeat", "[4, 5]", "true", ""},
      {"singleVoiceGenerator.isStrongBeat", "[-2, 4]", "true", ""},
      {"singleVoiceGenerator.isStrongBeat", "[1, 0]", "false", ""},
      {"singleVoiceGenerator.isConsonant", R"([5, "above"])", "false", ""},
      {"singleVoiceGenerator.isConsonant", R"([5, "below"])", "true", ""},
      {"singleVoiceGenerator.isConsonant", "[5, null]", "false", ""},
      {"singleVoiceGenerator.isConsonant", R"([-7, "above"])", "false", ""},
      {"singleVoiceGenerator.isConsonant", R"([15, "above"])", "true", ""},
      // Argument count and kind, once for the writer's probes.
      {"singleVoiceGenerator.isConsonant", R"([5, "above", 1])", nullptr,
       "invalid length 3, expected fewer elements in array"},
      {"singleVoiceGenerator.isConsonant", "[5]", nullptr, "invalid length 1, expected a tuple of size 2"},
      {"singleVoiceGenerator.isConsonant", R"([5, 1])", nullptr, "invalid type: integer `1`, expected a string"},
      {"singleVoiceGenerator.isStrongBeat", "{}", nullptr, "invalid type: map, expected a tuple of size 2"},
  });
}

// The consonant lists follow the same rule as isConsonant. Under 60 the pitch 55 is kept, a
// distance of 5, while above 60 the pitch 65 at that distance is missing. The unison 60 is absent
// even when the range includes it. The second argument makes no difference between [1, 2] and [],
// yet its elements must still be numbers.
TEST(ProbeSingleVoice, CandidateGenerators) {
  const std::string scale = "[0,2,4,5,7,9,11]";
  // For chord tones the melody pitch caps the range: with 48 to 72 allowed, nothing from 60
  // upwards appears. An empty chord falls back to the scale pitches 48 to 59. The interval list
  // keeps its own order instead of sorting by pitch: 57, 53, 52, 55 and 48 come first, then the
  // scale pitches not yet listed, 50 and 59. In the last row -12 leads to 48, which is excluded,
  // so the scale pitches alone remain.
  run_cases({
      {"singleVoiceGenerator.generateConsonantCandidates",
       R"([60, [1, 2], {"low":48,"high":60}, )" + scale + R"(, "below"])", "[48,52,53,55,57]", ""},
      {"singleVoiceGenerator.generateConsonantCandidates",
       R"([60, [], {"low":48,"high":60}, )" + scale + ", null]", "[48,52,53,55,57]", ""},
      {"singleVoiceGenerator.generateConsonantCandidates",
       R"([60, [], {"low":60,"high":72}, )" + scale + R"(, "above"])", "[64,67,69,72]", ""},
      {"singleVoiceGenerator.generateConsonantCandidates",
       R"([60, ["x"], {"low":48,"high":60}, )" + scale + ", null]", nullptr,
       R"(invalid type: string "x", expected f64)"},
      // Below the upper bound, chord tones first, away from excluded pitches; the fallback when none is left.
      {"singleVoiceGenerator.generateChordToneCandidates",
       R"([60, [0,4,7], {"low":48,"high":72}, )" + scale + ", null]", "[48,52,55]", ""},
      {"singleVoiceGenerator.generateChordToneCandidates",
       R"([60, [0,4,7], {"low":48,"high":72}, )" + scale + ", [55]]", "[48,52]", ""},
      {"singleVoiceGenerator.generateChordToneCandidates",
       R"([60, [], {"low":48,"high":72}, )" + scale + ", null]", "[48,50,52,53,55,57,59]", ""},
      {"singleVoiceGenerator.generateChordToneCandidates", R"([60, [0,4,7], {"low":48}, [], null])", nullptr,
       "missing field `high`"},
      // The interval list first, then the scale pitches of the octave below the melody.
      {"singleVoiceGenerator.generateMelodyIntervalCandidates",
       R"([60, [], {"low":48,"high":72}, )" + scale + ", null, null]", "[57,53,52,55,48,50,59]", ""},
      {"singleVoiceGenerator.generateMelodyIntervalCandidates",
       R"([60, [], {"low":48,"high":72}, )" + scale + ", [48], [-12]]", "[50,52,53,55,57,59]", ""},
  });
}

TEST(ProbeSingleVoice, PenaltiesAndFilter) {
  const std::string melody = R"([{"pitch":60,"start":0,"duration":1},{"pitch":62,"start":1,"duration":1},)"
                             R"({"pitch":60,"start":2,"duration":1},{"pitch":62,"start":3,"duration":1}])";
  // A voice already written, moving 67 to 69; the candidate will be tested at index 1 against it.
  const std::string fifths = R"([[{"pitch":67,"start":0,"duration":1},{"pitch":69,"start":1,"duration":1}]])";
  // Holds just the first note, so a candidate at index 1 is reached from 60.
  const std::string line = R"([{"pitch":60,"start":0,"duration":1}])";
  // The motif arguments may come as a record or as five values in order, with the same result. For
  // the parallel count, 67 - 60 and 69 - 62 are both 7, hence 1; candidate 63 leaves 6 and counts
  // nothing. Index 0 has no earlier note to move from, and the fractional index 0.5 also gives 0.
  // In the last row the melody 60 and the voice 64 supply pitch classes 0 and 4, so 67 with class
  // 7 is the one kept.
  run_cases({
      // The line answers the repeated figure 60-62 with the same 55-57 step.
      {"singleVoiceGenerator.computeMotifReusePenalty",
       R"([{"melody":)" + melody + R"(,"beamPitches":[55,57,55],"positionIndex":3,"candidate":57,)"
       R"("previousVoiceCount":0}])",
       "53", ""},
      {"singleVoiceGenerator.computeMotifReusePenalty", "[[" + melody + ",[55,57,55],3,57,0]]", "53", ""},
      {"singleVoiceGenerator.computeMotifReusePenalty", "[[" + melody + ",[55,57,55],3,57]]", nullptr,
       "invalid length 4, expected struct MotifArgs with 5 elements"},
      // 60 -> 62 against 67 -> 69: a fifth reached in similar motion.
      {"singleVoiceGenerator.countParallelPerfects", "[62, 1, " + fifths + ", " + line + "]", "1", ""},
      {"singleVoiceGenerator.countParallelPerfects", "[63, 1, " + fifths + ", " + line + "]", "0", ""},
      {"singleVoiceGenerator.countParallelPerfects", "[62, 0, " + fifths + ", " + line + "]", "0", ""},
      {"singleVoiceGenerator.countParallelPerfects", "[62, 0.5, " + fifths + ", " + line + "]", "0", ""},
      // Without a voice already written the filter keeps every candidate; over C and E on a strong
      // beat it keeps the G that completes the triad.
      {"singleVoiceGenerator.filterSecondAboveCandidatesByChordIdentity", "[[65, 67], " + kContext + "]", "[65,67]",
       ""},
      {"singleVoiceGenerator.filterSecondAboveCandidatesByChordIdentity",
       R"([[65, 66, 67, 69], {"melodyPitch":60,"chordPitchClasses":[0,4,7],"chordRoot":0,"chordQuality":"major",)"
       R"("isStrong":true,"scalePitchClasses":[0,2,4,5,7,9,11],"wasLargeLeap":false,"consecutiveLeapCount":0,)"
       R"("previousVoicePitches":[64]}])",
       "[67]", ""},
  });
}

TEST(ProbeSingleVoice, ScorersTakeTheirOwnDefaultSets) {
  // Fixes the candidate at 52 and the context at kContext, so the scores compared below differ
  // only by probe and configuration.
  const auto score = [](const char* probe, const std::string& config) {
    return tsr::json::to_string(call(probe, "[52, " + kContext + ", " + config + "]"));
  };
  const std::string counterpoint = score("singleVoiceGenerator.scoreCounterpointCandidate", "null");
  const std::string chordal = score("singleVoiceGenerator.scoreChordalCandidate", "null");
  EXPECT_EQ(counterpoint, score("singleVoiceGenerator.scoreCounterpointCandidate", kCounterpointSet));
  EXPECT_EQ(chordal, score("singleVoiceGenerator.scoreChordalCandidate", kChordalSet));
  // Without these two checks the equalities above could hold even if both scorers shared one
  // default set or ignored the configuration.
  EXPECT_NE(counterpoint, score("singleVoiceGenerator.scoreCounterpointCandidate", kChordalSet));
  EXPECT_NE(chordal, score("singleVoiceGenerator.scoreChordalCandidate", kCounterpointSet));

  std::string no_strong = kContext;
  // 17 is the length of the removed text, trailing comma included, so the record stays valid JSON.
  // Changing how kContext spells this key breaks the search.
  no_strong.replace(no_strong.find(R"("isStrong":false,)"), 17, "");
  std::string with_placement = kContext;
  // Inserts just before the closing brace, which must therefore be the last character of kContext.
  with_placement.insert(with_placement.size() - 1, R"(,"placement":"below")");
  // The configuration may be null but may not be left out: two values are a length error.
  run_cases({
      {"singleVoiceGenerator.scoreCounterpointCandidate", "[52, " + no_strong + ", null]", nullptr,
       "missing field `isStrong`"},
      {"singleVoiceGenerator.scoreCounterpointCandidate", "[52, " + kContext + "]", nullptr,
       "invalid length 2, expected a tuple of size 3"},
  });
  // "placement" may be given or left out.
  EXPECT_TRUE(call("singleVoiceGenerator.scoreChordalCandidate", "[52, " + with_placement + ", null]").is_number());
}

TEST(ProbeSingleVoice, CounterpointVoiceFillsItsDefaults) {
  const std::string melody = R"([{"pitch":72,"start":0,"duration":1},{"pitch":74,"start":1,"duration":1},)"
                             R"({"pitch":76,"start":2,"duration":1},{"pitch":72,"start":3,"duration":1}])";
  const std::string skeleton =
      R"({"skeleton":[{"position":0,"chord":"I","function":"tonic","isLocked":false,"melodyFit":1,)"
      R"("melodyChordTone":"root"}],"harmonicRhythm":4,"isMinor":false,"tonic":0})";
  // Holds the first four arguments and ends in a comma; six more must follow, written as null
  // where the default is wanted.
  const std::string head = "[" + melody + ", " + skeleton + R"(, {"low":48,"high":70}, [0,2,4,5,7,9,11], )";
  const std::string plain = tsr::json::to_string(
      call("singleVoiceGenerator.generateCounterpointVoice", head + "null, null, null, null, null, null]"));
  // Spells out four of the six defaults: the weight set, "4/4", an empty list and 1. The two nulls
  // left in between are the same in both calls and are not tested here.
  EXPECT_EQ(plain, tsr::json::to_string(call("singleVoiceGenerator.generateCounterpointVoice",
                                             head + kCounterpointSet + R"(, "4/4", [], null, null, 1])")));
  using Notes = std::vector<harmony_core::types::Note>;
  const auto line = tsr::json::Codec<Notes>::read(tsr::json::parse(plain).value());
  ASSERT_TRUE(line.ok()) << line.error();
  // One note is expected for each of the four melody notes.
  ASSERT_EQ(line.value().size(), 4u);
  for (const auto& n : line.value()) {
    // 72 is the lowest melody pitch, so this keeps the line under the whole melody, though the
    // range given already ends at 70.
    EXPECT_LT(n.pitch, 72);
    EXPECT_GE(n.pitch, 48);
  }
  // An empty melody is a valid input and gives an empty line, not an error. The bad strategy name
  // sits in eighth place, where null was accepted above.
  run_cases({
      {"singleVoiceGenerator.generateCounterpointVoice",
       "[[], " + skeleton + R"(, {"low":48,"high":70}, [0,2,4,5,7,9,11], null, null, null, null, null, null])", "[]",
       ""},
      {"singleVoiceGenerator.generateCounterpointVoice", head + R"(null, null, null, "random", null, null])", nullptr,
       "unknown variant `random`, expected `chordTone` or `melodyInterval`"},
  });
}

}  // namespace

TEST(CounterMelodyProbe, ComposesFromOneRecord) {
  // Carries a key the reader does not know, to show that extra keys are ignored and do not fail
  // the record.
  const std::string record =
      R"([{"melody":[{"pitch":72,"start":0,"duration":1},{"pitch":74,"start":1,"duration":1},)"
      R"({"pitch":76,"start":2,"duration":2}],"chordStates":[{"position":0,"chord":"I"}],"tonic":0,)"
      R"("scalePitchClasses":[0,2,4,5,7,9,11],"placement":"below","minPitch":36,"maxPitch":70,)"
      R"("beatsPerMeasure":4,"unknownKey":1}])";
  auto notes = tsr::json::Codec<std::vector<harmony_core::types::Note>>::read(
      call("counterMelodyComposer.composeCounterMelody", record));
  ASSERT_TRUE(notes.ok());
  // An empty answer would let the loop below pass without checking a single note.
  ASSERT_FALSE(notes.value().empty());
  for (const auto& n : notes.value()) EXPECT_LT(n.pitch, 72);
  // A missing required key is named.
  auto parsed = tsr::json::parse(R"([{"melody":[],"chordStates":[],"tonic":0,"scalePitchClasses":[]}])");
  ASSERT_TRUE(parsed.ok());
  // Bypasses call, which would report the expected refusal as a failure.
  const auto failed = (*harmony_core::api::probe_registry("counterMelodyComposer.composeCounterMelody"))(
      std::move(parsed).value());
  ASSERT_FALSE(failed.ok());
  // Searches for the key name alone, so the wording around it is left free.
  EXPECT_NE(failed.error().find("placement"), std::string::npos) << failed.error();
}
