/*
 * Calls registered probes by name with JSON text and compares the JSON text they return. Each
 * request is parsed, looked up in the registry and run, and the outcome is flattened to one
 * string, so answers and refusals are checked the same way. Search requests are assembled from a
 * shared graph, melody and profile, with the seed passed as text to make replays comparable. The
 * scoring tests also call the engine functions directly on the same records and use those results
 * as expected values, which checks how the probes map their arguments.
 */
#include "api/probes/search_probes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "api/probes/registry.hpp"
#include "support/probe_test_support.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/json/value.hpp"
#include "voicing/viterbi_dp.hpp"

using harmony_core::api::probe_registry;

namespace {

// Folds three outcomes into one string: an unknown probe, a refusal prefixed with "error: ", or
// the serialised answer. A JSON text cannot begin with a bare word such as error, so a refusal is
// not mistaken for an answer. The input must itself be valid JSON, because the parse result is
// unwrapped without a check.
std::string answer(const char* probe, const std::string& input) {
  const auto fn = probe_registry(probe);
  if (!fn) return std::string("not registered: ") + probe;
  auto r = (*fn)(tsr::json::parse(input).value());
  if (!r.ok()) return "error: " + r.error();
  return tsr::json::to_string(r.value());
}

// Matches a fragment, so a test can pin one member and leave the rest of the answer open. The
// fragment must use the serialiser's compact spelling, with no space after the colon.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ProbeSearch, EveryProbeOfTheFamilyIsRegistered) {
  // Only the lookup is tested here; no probe is called. The name is streamed so that a failure
  // says which entry is absent.
  for (const char* name :
       {"constraintRelaxation.applyRelaxedConstraints", "constraintRelaxation.expandVoiceRanges",
        "constraintRelaxation.getConstraintsForLevel", "constraintRelaxation.getRelaxedConstraintNames",
        "constraintSatisfaction.checkConstraints", "constraintSatisfaction.checkSpacing",
        "constraintSatisfaction.detectParallelPerfects", "constraintSatisfaction.detectVoiceCrossing",
        "voiceLeadingGraph.buildVoiceLeadingGraph", "voiceLeadingGraph.voiceLeadingCost"}) {
    EXPECT_TRUE(probe_registry(name).has_value()) << name;
  }
}

TEST(ProbeSearch, RelaxationLevelsGiveTheirConstraints) {
  struct Case {
    const char* level;
    const char* spacing;
    bool unisons;
    const char* expansion;
  };
  // Level -3 must answer like level 0. Level 2 widens the upper spacing from 12 to 14 and allows
  // unisons, and level 3 keeps both and adds a range expansion of 4.
  const Case cases[] = {
      {"0", "\"maxUpperVoiceSpacing\":12", false, "\"voiceRangeExpansion\":0"},
      {"-3", "\"maxUpperVoiceSpacing\":12", false, "\"voiceRangeExpansion\":0"},
      {"2", "\"maxUpperVoiceSpacing\":14", true, "\"voiceRangeExpansion\":0"},
      {"3", "\"maxUpperVoiceSpacing\":14", true, "\"voiceRangeExpansion\":4"},
  };
  for (const auto& c : cases) {
    // The level is kept as text and spliced into a one-element argument array, so "-3" becomes
    // [-3].
    const std::string a = answer("constraintRelaxation.getConstraintsForLevel", std::string("[") + c.level + "]");
    EXPECT_TRUE(has(a, c.spacing)) << c.level << ": " << a;
    EXPECT_TRUE(has(a, c.unisons ? "\"allowUnisons\":true" : "\"allowUnisons\":false")) << c.level << ": " << a;
    EXPECT_TRUE(has(a, c.expansion)) << c.level << ": " << a;
  }
  // A level past the top of the ladder answers exactly as level 5 does instead of being refused.
  EXPECT_EQ(answer("constraintRelaxation.getConstraintsForLevel", "[9]"),
            answer("constraintRelaxation.getConstraintsForLevel", "[5]"));
  EXPECT_EQ(answer("constraintRelaxation.getRelaxedConstraintNames", "[0]"), "[]");
}

TEST(ProbeSearch, ConstraintChecksOfOneAndTwoVerticals) {
  // A single pitch has no neighbour to be spaced from, so no violation is listed.
  EXPECT_EQ(answer("constraintSatisfaction.checkSpacing", "[[60],0]"), "[]");
  // C-G moving to D-A in parallel fifths.
  const std::string fifths = answer("constraintSatisfaction.detectParallelPerfects", "[[67,60],[69,62],3]");
  // Both verticals span 7 semitones (67-60 and 69-62) and both voices rise by 2, which makes the
  // motion parallel and not merely a repeated fifth.
  EXPECT_TRUE(has(fifths, "\"parallel_fifth\"")) << fifths;
  EXPECT_TRUE(has(fifths, "\"hard\"")) << fifths;
  // With an empty first vertical there is no motion to judge, so the fifth 69-62 alone must not be
  // reported as parallel. Other violations are left open by this check.
  const std::string none = answer("constraintSatisfaction.checkConstraints", "[[],[69,62],3]");
  EXPECT_FALSE(has(none, "parallel")) << none;
  EXPECT_EQ(answer("voiceLeadingGraph.voiceLeadingCost", "[[],[60,64]]"), "0");
  // The voices move 2 and 1 semitones (60 to 62, 64 to 65), which gives 3. The line above shows
  // that an empty vertical costs 0.
  EXPECT_EQ(answer("voiceLeadingGraph.voiceLeadingCost", "[[60,64],[62,65]]"), "3");
}

TEST(ProbeSearch, MalformedArgumentsAreRefusedWithTheReaderText) {
  // One array that is too long, one object in place of the array, and one string where the level
  // belongs. Only the prefix is compared, so the wording of the refusal stays free.
  for (const char* input : {"[1,2]", "{}", "[\"x\"]"}) {
    EXPECT_TRUE(answer("constraintRelaxation.getRelaxedConstraintNames", input).starts_with("error: ")) << input;
  }
  EXPECT_TRUE(answer("voiceLeadingGraph.voiceLeadingCost", "[[60]]").starts_with("error: "));
}

// ---------------------------------------------------------------------------
// The Viterbi search and its scoring terms.

namespace vdp = harmony_core::engine::viterbi_dp;
using harmony_core::engine::style_profiles::MelodicLineConfig;
using harmony_core::engine::style_profiles::VoiceLeadingProfile;
using harmony_core::engine::tier2_types::VoicingNode;

// Carries no creativityLevel, and searches with it are expected to report zero draws.
const std::string kProfile =
    R"({"allowParallelPerfects":false,"parallelPerfectPenalty":-50,"preferStepwise":true,"stepwiseBonus":5,)"
    R"("requireLeapRecovery":false,"leapRecoveryBonus":0,"commonToneBonus":3,"contraryMotionBonus":2})";
// The same weights with a creative end-state choice, which takes one draw.
const std::string kCreativeProfile =
    R"({"allowParallelPerfects":false,"parallelPerfectPenalty":-50,"preferStepwise":true,"stepwiseBonus":5,)"
    R"("requireLeapRecovery":false,"leapRecoveryBonus":0,"commonToneBonus":3,"contraryMotionBonus":2,)"
    R"("creativityLevel":0.8})";

// Builds one voicing as JSON text. The pitches argument is already a bracketed JSON list, highest
// pitch first, and is inserted unquoted. Chord symbol, root, quality and inversion are fixed, so
// nodes differ only in pitches and position.
std::string node(const char* pitches, double position) {
  return std::string(R"({"pitches":)") + pitches + R"(,"chordSymbol":"I","position":)" +
         tsr::json::number_to_string(position) + R"(,"inversion":0,"chordRoot":0,"chordQuality":"major"})";
}

// Two positions of three close C-major voicings under a melody E5 -> G5.
const std::string kGraph = R"({"voicingsByPosition":[[)" + node("[67,60]", 0) + "," + node("[64,55]", 0) + "," +
                           node("[60,52]", 0) + "],[" + node("[67,64]", 1) + "," + node("[64,60]", 1) + "," +
                           node("[60,55]", 1) + R"(]],"edges":[]})";
// One note per position of the graph: 76 at beat 0 and 79 at beat 1. The tension curve in the
// request below likewise has two entries, so these change together if a position is added.
const std::string kMelody = R"([{"pitch":76,"start":0,"duration":1},{"pitch":79,"start":1,"duration":1}])";

// Wraps the request object in a one-element array, the argument tuple the search probes take. A
// non-empty `more` must begin with a comma, since it is pasted between the profile and the seed.
// The seed is text so that values such as 0.9 or 4294967296 arrive exactly as written.
std::string search_request(const std::string& graph, const std::string& profile, const std::string& more,
                           const char* seed) {
  return std::string(R"([{"graph":)") + graph + R"(,"melody":)" + kMelody + R"(,"tensionCurve":[0.2,0.6],"profile":)" +
         profile + more + R"(,"seed":)" + seed + "}]";
}

TEST(ProbeSearch, SeededSearchesReplayFromTheirSeed) {
  const std::string plain = answer("viterbiDP.runViterbi", search_request(kGraph, kProfile, "", "7"));
  EXPECT_TRUE(has(plain, R"("pathFound":true)")) << plain;
  EXPECT_TRUE(has(plain, R"("relaxationLevel":0)")) << plain;
  // Matching at the end of the text pins the draw count as the last member as well as its value.
  EXPECT_TRUE(plain.ends_with(R"(,"draws":0})")) << plain;

  // A creative profile draws once; seeds equal modulo 2^32 replay the same answer.
  const std::string creative = answer("viterbiDP.runViterbi", search_request(kGraph, kCreativeProfile, "", "0"));
  EXPECT_TRUE(creative.ends_with(R"(,"draws":1})")) << creative;
  EXPECT_EQ(answer("viterbiDP.runViterbi", search_request(kGraph, kCreativeProfile, "", "4294967296")), creative);
  // A fractional seed loses its fraction: 0.9 replays seed 0, where rounding would have picked
  // seed 1.
  EXPECT_EQ(answer("viterbiDP.runViterbi", search_request(kGraph, kCreativeProfile, "", "0.9")), creative);

  // Without candidates there is no path, and no level finds one.
  const std::string empty = R"({"voicingsByPosition":[],"edges":[]})";
  EXPECT_TRUE(has(answer("viterbiDP.runViterbi", search_request(empty, kProfile, "", "1")), R"("pathFound":false)"));
  const std::string none = answer("viterbiDP.viterbiWithFallback", search_request(empty, kProfile, R"(,"maxRelaxation":2)", "1"));
  EXPECT_TRUE(has(none, R"("pathFound":false)")) << none;
  // A failed fallback reports the last level it was allowed, here the maxRelaxation of 2, not
  // level 0.
  EXPECT_TRUE(has(none, R"("relaxationLevel":2)")) << none;
}

TEST(ProbeSearch, FallbackLadderDefaultsToFiveAndTheDiverseGateRunsIt) {
  const std::string by_default = answer("viterbiDP.viterbiWithFallback", search_request(kGraph, kCreativeProfile, "", "3"));
  EXPECT_TRUE(has(by_default, R"("pathFound":true)")) << by_default;
  EXPECT_TRUE(by_default.ends_with(R"(,"draws":1})")) << by_default;
  // Null and an explicit 5 must both reproduce the answer given when maxRelaxation is left out.
  for (const char* more : {R"(,"maxRelaxation":null)", R"(,"maxRelaxation":5)"}) {
    EXPECT_EQ(answer("viterbiDP.viterbiWithFallback", search_request(kGraph, kCreativeProfile, more, "3")), by_default)
        << more;
  }
  // With enabled false, nBest and qualityThreshold must have no influence: the answer equals the
  // plain fallback text, draw count included.
  EXPECT_EQ(answer("diverseViterbi.diverseViterbiWithFallback",
                   search_request(kGraph, kCreativeProfile, R"(,"diverseConfig":{"enabled":false,"nBest":9,"qualityThreshold":0.1})", "3")),
            by_default);

  // Any other configuration asks for the n-best selection: refused, not run.
  const std::string refused =
      "error: diverseViterbi.diverseViterbiWithFallback: the n-best diversity selection is not available; "
      "give diverseConfig with enabled false";
  // Absent, null and empty configurations are refused just like enabled true, so only an explicit
  // false selects the plain fallback.
  for (const char* more : {"", R"(,"diverseConfig":null)", R"(,"diverseConfig":{})", R"(,"diverseConfig":{"enabled":true})"}) {
    EXPECT_EQ(answer("diverseViterbi.diverseViterbiWithFallback", search_request(kGraph, kProfile, more, "3")), refused)
        << more;
  }
}

TEST(ProbeSearch, ScoringProbesPassEveryPositionInItsPlace) {
  // Every position holds a value that changes the score, so a swapped or
  // dropped position shows as a different number than the direct call.
  const std::string line = R"({"placement":"below","minMelodySpacing":3})";
  const std::string lookahead = R"({"nextMelodyPitch":74,"tonic":0,"isMinor":false})";
  // Per voice, one probability per pitch class (G and E are 0.7 and 0.4).
  const std::string prediction =
      R"({"voiceProbabilities":[[0,0,0,0,0,0,0,0.7,0,0,0,0],[0,0,0,0,0.4,0,0,0,0,0,0,0]]})";
  const std::string current = node("[67,64]", 2);
  // The JSON order differs from the C++ parameter order: melody pitch 76 and tension 0.8 come
  // before the profile here but after the three flags in the direct call, and the final 3 precedes
  // the lookahead there. The probe has to reorder them.
  const std::string emission_input = "[" + current + ",76,0.8," + kProfile + "," + line + ",true,false,true," +
                                     lookahead + ",0.5,2,6," + prediction + ",3]";
  const auto profile = tsr::json::from_json_text<VoiceLeadingProfile>(kProfile).value();
  const auto voicing = tsr::json::from_json_text<VoicingNode>(current).value();
  const auto config = tsr::json::from_json_text<MelodicLineConfig>(line).value();
  const double emission = vdp::calculate_emission_score(
      voicing, profile, config, true, false, true, 76, 0.8, 0.5, 2, 6, 3,
      tsr::json::from_json_text<vdp::LookaheadContext>(lookahead).value(),
      tsr::json::from_json_text<harmony_core::engine::tier2_types::NeuralVoicingPrediction>(prediction).value());
  // JSON has no spelling for infinity or NaN, so the text comparison below means something only
  // for a finite score.
  ASSERT_TRUE(std::isfinite(emission));
  EXPECT_EQ(answer("viterbiDP.calculateEmissionScore", emission_input), tsr::json::number_to_string(emission));

  // The top voice moves in octaves with the melody, E5 -> G5 over E4 -> G4.
  const std::string previous = node("[64,55]", 1);
  // The order shifts here too: 3 stands before the profile in JSON but after the {2, -1} list in
  // the direct call, and 0.9 and 2 move ahead of the line configuration. The list [null] must
  // arrive as one empty optional, not as an empty list.
  const std::string transition_input = "[" + previous + "," + current + ",3," + kProfile +
                                       ",[2,-1],76,79," + line + ",false,true,0.9,[null],2,[1,0],[50],[48]]";
  const auto expected = vdp::calculate_transition_score(
      tsr::json::from_json_text<VoicingNode>(previous).value(), voicing, profile, std::vector<double>{2, -1}, 3, 76,
      79, 0.9, 2, config, false, true, std::vector<std::optional<vdp::DissonanceType>>{std::nullopt},
      std::vector<double>{1, 0}, std::vector<double>{50}, std::vector<double>{48});
  ASSERT_TRUE(std::isfinite(expected.score));
  // The whole result record is compared, so a difference in any member the codec writes fails the
  // test, not just one in the score.
  EXPECT_EQ(answer("viterbiDP.calculateTransitionScore", transition_input),
            tsr::json::to_string(tsr::json::Codec<vdp::TransitionScoreResult>::write(expected)));
}

TEST(ProbeSearch, OptionalScoringPositionsTakeTheirNeutralValues) {
  const std::string voicing = node("[67,64]", 0);
  // Null flags are false and a null neural weight adds nothing.
  EXPECT_EQ(answer("viterbiDP.calculateEmissionScore",
                   "[" + voicing + ",76,0.5," + kProfile + ",null,null,null,null,null,null,null,null,null,null]"),
            answer("viterbiDP.calculateEmissionScore",
                   "[" + voicing + ",76,0.5," + kProfile + ",null,false,false,false,null,null,null,null,null,0]"));
  // All twelve positions after the profile are null on one side. On the other, the lists are empty
  // and the flags false, so a null list must score like an empty one.
  EXPECT_EQ(answer("viterbiDP.calculateTransitionScore", "[" + node("[64,55]", 0) + "," + voicing + ",2," + kProfile +
                                                             ",null,null,null,null,null,null,null,null,null,null,null,null]"),
            answer("viterbiDP.calculateTransitionScore", "[" + node("[64,55]", 0) + "," + voicing + ",2," + kProfile +
                                                             ",[],null,null,null,false,false,null,[],null,[],[],[]]"));
}

TEST(ProbeSearch, TensionAlignmentByIntervalClass) {
  // The arguments are interval, tension, place in the period, period length and allowed
  // dissonances. -13 must still count as a dissonance despite its sign and extra octave. Interval
  // 1 scores -12 at tension 0.2 and 0 at 0.5, so the middle range neither rewards nor punishes.
  probe_test::run_cases({
      // A consonance late in the period under low tension, and early.
      {"viterbiDP.scoreTensionAlignment", "[7, 0.2, 9, 10, null]", "10", ""},
      {"viterbiDP.scoreTensionAlignment", "[7, 0.2, 1, 10, null]", "0", ""},
      // Dissonances: rewarded under high tension, punished under low, free when allowed.
      {"viterbiDP.scoreTensionAlignment", "[-13, 0.7, 0, 10, null]", "8", ""},
      {"viterbiDP.scoreTensionAlignment", "[1, 0.2, 0, 10, null]", "-12", ""},
      {"viterbiDP.scoreTensionAlignment", "[1, 0.5, 0, 10, null]", "0", ""},
      {"viterbiDP.scoreTensionAlignment", "[1, 0.2, 0, 10, [1]]", "0", ""},
  });
}

TEST(ProbeSearch, ViterbiProbesRefuseMalformedArguments) {
  const std::string request = search_request(kGraph, kProfile, "", "1");
  // Strips the outer brackets to leave the bare request object, so that it can be listed twice to
  // form an array one element too long.
  const std::string inner = request.substr(1, request.size() - 2);
  // A null third entry marks a case that must be refused with the text in the fourth. The last
  // argument of scoreTensionAlignment may be null but not left out: four elements are already an
  // invalid length.
  probe_test::run_cases({
      {"viterbiDP.runViterbi", "[]", nullptr, "invalid length 0, expected a tuple of size 1"},
      {"viterbiDP.runViterbi", "[" + inner + "," + inner + "]", nullptr,
       "invalid length 2, expected fewer elements in array"},
      {"viterbiDP.viterbiWithFallback", R"([{"graph":{"voicingsByPosition":[],"edges":[]}}])", nullptr,
       "missing field `melody`"},
      {"diverseViterbi.diverseViterbiWithFallback", "{}", nullptr,
       "invalid type: map, expected a tuple of size 1"},
      {"viterbiDP.scoreTensionAlignment", "[7, 0.2, 9, 10]", nullptr, "invalid length 4, expected a tuple of size 5"},
      {"viterbiDP.scoreTensionAlignment", R"([7, "0.2", 9, 10, null])", nullptr,
       "invalid type: string \"0.2\", expected f64"},
  });
}

}  // namespace

