/*
 * Checks the tier 2 records as JSON and the calculation of pitch ranges for harmony voices. The
 * record tests share reference texts built from nested pieces, which are read, written and
 * compared, followed by checks on omitted values and error messages. The range test is one table
 * in which each row adjusts a default voice-leading profile and gives melody bounds, placement and
 * voice counts. Its rows also settle which rule wins when several settings are present.
 */
#include "voicing/tier2_types.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tessiro/json/record.hpp"

namespace t2 = harmony_core::engine::tier2_types;
namespace sp = harmony_core::engine::style_profiles;
using harmony_core::engine::input_adapter::OracleInput;
using harmony_core::engine::tier1_types::MelodyRangeAnalysis;
using tsr::json::from_json_text;
using tsr::json::to_json_text;

namespace {

template <class T>
std::string read_error(const std::string& text) {
  // A successful read yields a marker text instead of an error, so a case that is meant to be
  // accepted can sit in the same table as the failures.
  auto r = from_json_text<T>(text);
  return r.ok() ? std::string("<read>") : r.error();
}

// Nested records in the writer's form (the style profile writes its members
// in key order).
const std::string kProfile =
    R"({"id":"basic-triads","name":"Basic","spacing":{"minVoiceSpacing":3},"tension":null,)"
    R"("voiceLeading":{"allowParallelPerfects":false,"commonToneBonus":1,"contraryMotionBonus":2,)"
    R"("leapRecoveryBonus":2,"parallelPerfectPenalty":-50,"preferStepwise":true,"requireLeapRecovery":true,)"
    R"("stepwiseBonus":3,"voiceRangeStrategy":"melody-relative"}})";
// The larger texts below are concatenated from these strings during static initialisation, which
// runs in definition order within a translation unit. The pieces must therefore stay above the
// texts that use them.
const std::string kSkeleton =
    R"({"skeleton":[{"position":0,"chord":"I","function":"tonic","isLocked":true,"melodyFit":1,)"
    R"("melodyChordTone":"root"}],"harmonicRhythm":2,"isMinor":false,"tonic":0})";
const std::string kCadences =
    R"({"cadences":[{"position":4,"type":"HC","preparationStart":2,"requiredChords":["IV","V"]}],"isMinor":false,"tonic":0})";
// The alpha and model keys are not fields of their own; they are kept in the prediction's extra
// map and must come back after voiceProbabilities, in this order and with nested values intact.
const std::string kPrediction = R"({"voiceProbabilities":[[0.25,0.75],[]],"alpha":{"b":[1,null]},"model":"v2"})";

// All fourteen keys are present. The first melody note carries velocity and id while the second
// omits both, and an aboveVoiceCount of 0 must still be written, since zero differs from absent.
const std::string kTier2Input =
    R"({"melody":[{"pitch":60,"start":0,"duration":1,"velocity":0.8,"id":"n1"},{"pitch":62.5,"start":1,"duration":0.5}],)"
    R"("skeleton":)" + kSkeleton + R"(,"cadences":)" + kCadences +
    R"(,"tensionCurve":[0.2,0.4],"phrases":[{"noteIndex":1,"position":1.5,"type":"strong"}],)"
    R"("registerZones":[{"startBeat":0,"endBeat":1.5,"zone":"middle","melodyMedian":61.25}],"voiceCount":2,)"
    R"("styleProfile":)" + kProfile + R"(,"voiceRanges":[{"min":48,"max":67},{"min":40,"max":60}],)"
    R"("scalePitchClasses":[0,2,4,5,7,9,11],"durationMode":"legato","neuralVoicingPredictions":[)" + kPrediction +
    R"(],"placement":"below","aboveVoiceCount":0})";

// This node fills all eight fields, whereas the bare one below has just the four required ones, so
// an edge between them covers both forms.
const std::string kNode =
    R"({"pitches":[55,64],"chordSymbol":"V/ii","position":2,"inversion":1,"chordRoot":9,"chordQuality":"major",)"
    R"("source":"substitution","originalChord":"vi"})";
const std::string kBareNode = R"({"pitches":[],"chordSymbol":"I","position":0,"inversion":0})";

const std::string kTier2Output =
    R"({"voices":[{"notes":[{"pitch":55,"start":0,"duration":2,"isChordTone":true}],"voiceIndex":0,)"
    R"("range":{"min":48,"max":67}}],"chordStates":[{"position":0,"chord":"I","voicing":[48,55,64],"inversion":0}],)"
    R"("constraintViolations":[{"type":"parallel_fifth","voices":[0,1],"position":3,"severity":"hard"},)"
    R"({"type":"unrecovered_leap","voices":[1],"position":4,"severity":"soft"}],)"
    R"("relaxationLevel":2,"psychoacousticScore":-1.5,"metadata":{"relaxationLevel":2,)"
    R"("constraintsRelaxed":["parallels"],"fallbackUsed":false,"processingTimeMs":12.5,"phrasePositions":[0,4]}})";

// Nulls inside motivicMatches stand for positions and have to be kept, unlike an absent optional
// field, which is left out of the text.
const std::string kMelodicLineContext =
    R"({"checkpointByPosition":[true,false],"phraseEndByPosition":[false,true],"strongBeatByPosition":[true,true],)"
    R"("melodicLineConfig":{"beatsPerMeasure":3,"placement":"below"},)"
    R"("melodyLookaheadContext":{"tonic":9,"isMinor":true},"phrasePositions":[1],)"
    R"("motivicMatches":[null,{"originalPosIdx":0,"similarity":0.9}],)"
    R"("existingVoicePitchesByPosition":[[60,64],[]],"neuralVoicingPredictions":[)" + kPrediction +
    R"(],"neuralVoicingWeight":0.5,"closeHarmonyThirdReward":3})";

template <class T>
void expect_round_trip(const std::string& text) {
  auto read = from_json_text<T>(text);
  // A fatal assertion leaves just this helper, so the calling test carries on with its next
  // record.
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(to_json_text(*read), text);
  auto again = from_json_text<T>(to_json_text(*read));
  ASSERT_TRUE(again.ok()) << again.error();
  // Equal text alone could hide a value the writer drops, if such a value did not appear in the
  // reference; comparing the two records checks the values that were read as well.
  EXPECT_EQ(*again, *read);
}

}  // namespace

TEST(Tier2Records, FullRecordsRoundTripThroughTheirWrittenForm) {
  expect_round_trip<t2::Tier2Input>(kTier2Input);
  expect_round_trip<t2::Tier2Output>(kTier2Output);
  expect_round_trip<t2::MelodicLineContext>(kMelodicLineContext);
  expect_round_trip<t2::VoiceLeadingGraph>(R"({"voicingsByPosition":[[)" + kNode + "," + kBareNode +
                                           R"(],[]],"edges":[{"from":)" + kNode + R"(,"to":)" + kBareNode +
                                           R"(,"cost":-3.25}]})");

  auto input = from_json_text<t2::Tier2Input>(kTier2Input);
  ASSERT_TRUE(input.ok());
  // Round trips would also pass if reader and writer agreed on the wrong member, so a few values
  // are looked up directly.
  EXPECT_EQ(input->styleProfile.voiceLeading.voiceRangeStrategy, "melody-relative");
  const auto& prediction = input->neuralVoicingPredictions->at(0);
  EXPECT_EQ(prediction.extra.size(), 2u);
  EXPECT_EQ(prediction.extra.at("model"), tsr::json::Value("v2"));

  auto output = from_json_text<t2::Tier2Output>(kTier2Output);
  ASSERT_TRUE(output.ok());
  EXPECT_EQ(output->constraintViolations.at(1).type, t2::ViolationType::UnrecoveredLeap);

  auto context = from_json_text<t2::MelodicLineContext>(kMelodicLineContext);
  ASSERT_TRUE(context.ok());
  // The null element keeps its slot as an empty optional, which leaves the real match at index 1.
  EXPECT_FALSE(context->motivicMatches->at(0).has_value());
  EXPECT_EQ(context->motivicMatches->at(1)->similarity, 0.9);
}

TEST(Tier2Records, AbsentOptionalsAreLeftOutAndNonFiniteNumbersWrittenAsNull) {
  t2::VoicingNode node;
  node.chordSymbol = "I";
  node.source = "triad";
  EXPECT_EQ(to_json_text(node), R"({"pitches":[],"chordSymbol":"I","position":0,"inversion":0,"source":"triad"})");

  t2::Tier2Metadata metadata;
  // JSON has no infinity. The key is still written, with null, because the field is required,
  // while the unset phrasePositions disappears along with its key.
  metadata.processingTimeMs = std::numeric_limits<double>::infinity();
  EXPECT_EQ(to_json_text(metadata),
            R"({"relaxationLevel":0,"constraintsRelaxed":[],"fallbackUsed":false,"processingTimeMs":null})");
  EXPECT_EQ(to_json_text(t2::MelodicLineContext{}), "{}");

  // Null optionals, integers for floats and unknown keys.
  auto input = from_json_text<t2::Tier2Input>(
      R"({"melody":[],"skeleton":)" + kSkeleton + R"(,"cadences":)" + kCadences +
      R"(,"tensionCurve":[],"phrases":[],"registerZones":null,"voiceCount":3,"styleProfile":)" + kProfile +
      R"(,"scalePitchClasses":[0],"placement":null,"somethingElse":{"a":1}})");
  ASSERT_TRUE(input.ok()) << input.error();
  EXPECT_EQ(input->voiceCount, 3.0);
  EXPECT_FALSE(input->registerZones.has_value());
  const std::string text = to_json_text(*input);
  // A null is read as absent and so is not written back. The unknown key is ignored on reading, in
  // contrast to a prediction, which stores its extra keys.
  EXPECT_EQ(text.find("registerZones"), std::string::npos);
  EXPECT_EQ(text.find("placement"), std::string::npos);
  EXPECT_EQ(text.find("somethingElse"), std::string::npos);
}

TEST(Tier2Records, ReadErrorsNameTheKeyTheRecordOrTheKnownViolationTypes) {
  struct Case {
    std::string got;
    const char* message;
  };
  // Records such as Violation may also be given as an array in field order, hence the one case
  // that reads. The array must match the full field count, optionals included: three elements fail
  // against the eight of VoicingNode. A prediction refuses the array form, having open-ended keys.
  // When several fields are missing, the one named is the earliest in the record, as with pitches
  // before inversion.
  const Case cases[] = {
      {read_error<t2::Violation>(R"({"type":"parallel_fifths","voices":[],"position":0,"severity":"x"})"),
       "unknown variant `parallel_fifths`, expected one of `parallel_fifth`, `parallel_octave`, `voice_crossing`, "
       "`spacing`, `range`, `unrecovered_leap`"},
      {read_error<t2::Violation>(R"({"type":3,"voices":[],"position":0,"severity":"x"})"),
       "invalid type: integer `3`, expected enum ViolationType"},
      {read_error<t2::Violation>(R"(["range",[2],1,"hard"])"), "<read>"},
      {read_error<t2::VoicingNode>(R"({"chordSymbol":"I","position":0})"), "missing field `pitches`"},
      {read_error<t2::VoicingNode>(R"({"pitches":[],"chordSymbol":"I","position":0})"), "missing field `inversion`"},
      {read_error<t2::VoicingNode>(R"({"pitches":[],"pitches":[1]})"), "duplicate field `pitches`"},
      {read_error<t2::VoicingNode>(R"([[60],"I",0])"), "invalid length 3, expected struct VoicingNode with 8 elements"},
      {read_error<t2::VoiceRange>("60"), "invalid type: integer `60`, expected struct VoiceRange"},
      {read_error<t2::HarmonyVoice>(R"({"notes":[{"pitch":1,"start":0,"duration":1}],"voiceIndex":0})"),
       "missing field `isChordTone`"},
      {read_error<t2::Tier2Metadata>(R"({"relaxationLevel":0,"constraintsRelaxed":[1]})"),
       "invalid type: integer `1`, expected a string"},
      {read_error<t2::Tier2Input>(R"({"melody":[],"tensionCurve":[]})"), "missing field `skeleton`"},
      {read_error<t2::Tier2Input>("[]"), "invalid length 0, expected struct Tier2Input with 14 elements"},
      {read_error<t2::NeuralVoicingPrediction>(R"([[[1]]])"),
       "invalid type: sequence, expected struct NeuralVoicingPrediction"},
      {read_error<t2::NeuralVoicingPrediction>(R"({"extra":1})"), "missing field `voiceProbabilities`"},
      {read_error<t2::MelodicLineContext>(R"({"motivicMatches":[{"originalPosIdx":0}]})"),
       "missing field `similarity`"},
      {read_error<t2::MelodicLineContext>(R"({"checkpointByPosition":[1]})"),
       "invalid type: integer `1`, expected a boolean"},
      {read_error<t2::MelodicLineContext>(R"("ctx")"), "invalid type: string \"ctx\", expected struct MelodicLineContext"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.message);
}

namespace {

using Profile = std::function<void(sp::VoiceLeadingProfile&)>;

// The profile function edits a default voice-leading profile. Voice counts are doubles because
// fractional, negative and NaN counts have defined results, and an absent above count differs from
// a given one.
struct RangeCase {
  const char* name;
  Profile profile;
  double min;
  double max;
  std::optional<std::string> placement;
  std::optional<double> above;
  double voices;
  std::vector<t2::VoiceRange> expected;
};

const Profile kNoStrategies = [](sp::VoiceLeadingProfile&) {};
// Ranges run from the melody minimum plus offset minus padding to the maximum plus offset plus
// padding. The expected values fit offsets of -2, -7 and -11 below, mirrored above, with padding
// 5: for 60 to 64 below, 60 - 2 - 5 = 53 and 64 - 2 + 5 = 67.
const Profile kMelodyRelative = [](sp::VoiceLeadingProfile& s) { s.voiceRangeStrategy = "melody-relative"; };
// One-sided placement stacks further voices five semitones apart and then clamps to 40 and 84.
// Above a melody of 60 to 67 the lower bounds are 59, 64 and 69, while the third upper bound, 88,
// becomes 84. An absent target gives the same range as 2.
const Profile kDiatonic2 = [](sp::VoiceLeadingProfile& s) {
  s.candidateStrategy = "diatonic-interval";
  s.targetDiatonicInterval = 2;
};

}  // namespace

TEST(CalculateDynamicVoiceRanges, FollowsTheFirstRuleThatApplies) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The fixed table is used in voice order and does not look at the melody. It also caps the
  // number of voices at its own length.
  const std::vector<t2::VoiceRange> six = {{60, 79}, {55, 74}, {48, 67}, {40, 60}, {36, 55}, {33, 52}};
  // Above placement starts one semitone under the melody minimum and ends 13 over its maximum,
  // rising by five per voice with a ceiling of 84: 62 to 74 gives 61 to 84, as 87 is cut. It
  // counts while the index is below the voice count, so 1.5 yields two ranges, whereas the table
  // truncates 2.9 to two. With both sides and no above count, the rows fit half the voices rounded
  // down: one of three, none of one. Melody-relative ranges narrower than 14 are widened,
  // downwards for above: 75 to 84 becomes 70 to 84.
  const RangeCase cases[] = {
      {"table, whatever the melody", kNoStrategies, 20, 110, std::nullopt, std::nullopt, 3, {six[0], six[1], six[2]}},
      {"table capped at six", kNoStrategies, 60, 72, std::nullopt, std::nullopt, 7, six},
      {"table counted back", kNoStrategies, 60, 72, "below", std::nullopt, -1, {six[0], six[1], six[2], six[3], six[4]}},
      {"table truncated", kNoStrategies, 60, 72, "below", std::nullopt, 2.9, {six[0], six[1]}},
      {"no voices", kNoStrategies, 60, 72, std::nullopt, std::nullopt, 0, {}},
      {"NaN voices", kNoStrategies, 60, 72, std::nullopt, std::nullopt, nan, {}},
      {"other placement text", kNoStrategies, 60, 72, "Above", std::nullopt, 1, {six[0]}},
      {"three-entry table", [](sp::VoiceLeadingProfile& s) { s.candidateStrategy = "melody-interval"; }, 60, 72,
       std::nullopt, std::nullopt, 4, {{55, 69}, {50, 64}, {47, 62}}},
      {"above follows the melody", kNoStrategies, 62, 74, "above", std::nullopt, 3, {{61, 84}, {66, 84}, {71, 84}}},
      {"above with a fractional count", kNoStrategies, 50, 55, "above", std::nullopt, 1.5, {{49, 68}, {54, 73}}},
      {"above, negative count", kNoStrategies, 62, 74, "above", std::nullopt, -1, {}},
      {"clamp leaves crossed bounds", kNoStrategies, 90, 95, "above", std::nullopt, 1, {{89, 84}}},
      {"both, above count absent", kNoStrategies, 62, 74, "both", std::nullopt, 3, {{61, 84}, six[0], six[1]}},
      {"both, two above", kNoStrategies, 62, 74, "both", 2.0, 3, {{61, 84}, {66, 84}, six[0]}},
      {"both with one voice", kNoStrategies, 62, 74, "both", std::nullopt, 1, {six[0]}},
      {"melody-relative below", kMelodyRelative, 60, 64, "below", std::nullopt, 3, {{53, 67}, {48, 62}, {44, 58}}},
      {"melody-relative above", kMelodyRelative, 60, 64, "above", std::nullopt, 3, {{57, 71}, {62, 76}, {66, 80}}},
      {"melody-relative widened down", kMelodyRelative, 78, 82, "above", std::nullopt, 1, {{70, 84}}},
      {"melody-relative widened up to the ceiling", kMelodyRelative, 80, 81, "below", std::nullopt, 1, {{73, 84}}},
      {"melody-relative widened down to the floor", kMelodyRelative, 30, 32, "above", std::nullopt, 1, {{40, 39}}},
      {"melody-relative counted back", kMelodyRelative, 60, 64, "below", std::nullopt, -2, {{53, 67}}},
      {"melody-relative own offsets and padding",
       [](sp::VoiceLeadingProfile& s) {
         // Melody-relative wins although a diatonic candidate strategy is set too. Offsets of the
         // profile replace the defaults and limit the count, so five voices get two ranges. The
         // first is 60 - 5 - 10 = 45 to 64 - 5 + 10 = 69; the second would start at 30 and is
         // raised to 40.
         s.voiceRangeStrategy = "melody-relative";
         s.voiceOffsets = std::vector<double>{-5, -20};
         s.voiceRangePadding = 10;
         s.candidateStrategy = "diatonic-interval";
       },
       60, 64, std::nullopt, std::nullopt, 5, {{45, 69}, {40, 54}}},
      {"one-sided interval above", kDiatonic2, 60, 67, "above", std::nullopt, 3, {{59, 78}, {64, 83}, {69, 84}}},
      {"one-sided interval below", kDiatonic2, 60, 67, std::nullopt, std::nullopt, 3, {{49, 68}, {44, 63}, {40, 58}}},
      {"one-sided interval, default base",
       [](sp::VoiceLeadingProfile& s) { s.candidateStrategy = "diatonic-interval"; }, 60, 67, "below", std::nullopt,
       1.9, {{49, 68}}},
      {"two-sided interval",
       [](sp::VoiceLeadingProfile& s) {
         // With both sides, this strategy and an interval list, each voice takes its interval by
         // its index over the whole voicing. One voice goes above with interval 2; the next goes
         // below with 3, giving 47 to 66; the third has no entry and falls back to 2, giving 49 to
         // 68. There is no five-semitone stacking here.
         s.candidateStrategy = "diatonic-interval";
         s.voiceIntervals = std::vector<double>{2, 3};
       },
       60, 67, "both", std::nullopt, 3, {{59, 78}, {47, 66}, {49, 68}}},
      {"two-sided interval, target beyond the list",
       [](sp::VoiceLeadingProfile& s) {
         s.candidateStrategy = "diatonic-interval";
         // An empty list still counts as present and selects the two-sided rule, so both voices
         // fall back to the target of 4. Two diatonic steps more than 2 shift a range by four
         // semitones: 59 to 78 becomes 63 to 82 above, and 49 to 68 becomes 45 to 64 below.
         s.voiceIntervals = std::vector<double>{};
         s.targetDiatonicInterval = 4;
       },
       60, 67, "both", 1.0, 2, {{63, 82}, {45, 64}}},
      {"both, diatonic without intervals splits", kDiatonic2, 60, 67, "both", std::nullopt, 2, {{59, 78}, {49, 68}}},
      {"both, intervals without diatonic split",
       [](sp::VoiceLeadingProfile& s) { s.voiceIntervals = std::vector<double>{2}; }, 62, 74, "both", std::nullopt,
       2, {{61, 84}, six[0]}},
  };
  for (const auto& c : cases) {
    // A fresh input for each row keeps one profile's settings from leaking into the next.
    OracleInput input;
    c.profile(input.styleProfile.voiceLeading);
    // The fourth value is derived from the bounds so the analysis stays consistent, and the third
    // and fifth are the same in each row, leaving the bounds as the varying part.
    const MelodyRangeAnalysis range{c.min, c.max, 0, c.max - c.min, 4};
    EXPECT_EQ(t2::calculate_dynamic_voice_ranges(range, input, c.placement, c.above, c.voices), c.expected)
        << c.name;
  }
}
