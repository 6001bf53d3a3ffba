/*
 * Checks how the tier-1 planning records turn into JSON text and back, and how a meter string
 * becomes a bar length in quarter notes. The tests read text with from_json_text, look at the
 * resulting struct and write it again with to_json_text, so reader and writer are held to the same
 * key order, null handling and number format. Refusals go through read_error, which reduces a read
 * to its error text for exact comparison. The tests share nothing but constants, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "planning/cadence_detector.hpp"
#include "planning/harmonic_skeleton.hpp"
#include "planning/tier1_orchestrator.hpp"
#include "planning/tier1_types.hpp"
#include "tessiro/json/record.hpp"

namespace cd = harmony_core::engine::cadence_detector;
namespace hs = harmony_core::engine::harmonic_skeleton;
namespace t1 = harmony_core::engine::tier1_orchestrator;
namespace t1t = harmony_core::engine::tier1_types;
using tsr::json::from_json_text;
using tsr::json::to_json_text;

namespace {

// A full tier-1 result in the writer's form: members in declaration order,
// the planner diagnostics in key order.
const std::string kTier1Result =
    R"({"phrases":[{"noteIndex":3,"position":4,"type":"strong"},{"noteIndex":7,"position":8.5,"type":"weak"}],)"
    R"("cadences":{"cadences":[{"position":8.5,"type":"PAC","preparationStart":4.5,)"
    R"("requiredChords":["ii°","V","i"]}],"isMinor":true,"tonic":9},)"
    R"("harmonicSkeleton":{"skeleton":[)"
    R"({"position":0,"chord":"i","function":"tonic","isLocked":false,"melodyFit":0.75,)"
    R"("melodyChordTone":"third","melodyNoteDuration":1.5},)"
    R"({"position":2,"chord":"V7","function":"dominant","isLocked":true,"melodyFit":1,"melodyChordTone":"root"}],)"
    R"("harmonicRhythm":2,"isMinor":true,"tonic":9},)"
    R"("tensionCurve":[0.2,0.35,0.5],)"
    R"("registerZones":[{"startBeat":0,"endBeat":4,"zone":"middle","melodyMedian":62.5},)"
    R"({"startBeat":4,"endBeat":9,"zone":"veryLow","melodyMedian":40}],)"
    R"("chromaticRatio":0.25,)"
    R"("melodyRange":{"min":40,"max":67,"median":61,"span":27,"centerOctave":4},)"
    R"("planning":{"plannerMode":"greedy-local-fill","phraseDetectionMethod":"recorded",)"
    R"("phraseModelLoaded":false,"phraseDetectionConfidence":0.9,)"
    R"("plannerDiagnostics":{"cadenceCount":1,"phraseCount":2,"skeletonChordCount":2,"tensionPointCount":3,)"
    R"("usedMelodyAlignedSkeleton":false,"usedNeuralProposals":false}}})";

// A read that succeeds gives the marker <read>, so a case that ought to fail shows up as a text
// mismatch, and error() is not asked of a result that holds a value.
template <class T>
std::string read_error(const std::string& text) {
  auto r = from_json_text<T>(text);
  return r.ok() ? std::string("<read>") : r.error();
}

}  // namespace

// The text is compared byte for byte, so moving a member of these records, or adding one that is
// written, means changing kTier1Result too. Whole doubles are written without a fraction, as
// position 4 and span 27 show, while 8.5 keeps its own.
TEST(Tier1Records, ResultRoundTripsThroughItsWrittenForm) {
  auto read = from_json_text<t1::Tier1Result>(kTier1Result);
  ASSERT_TRUE(read.ok()) << read.error();
  const t1::Tier1Result& r = *read;
  // The degree sign is the two UTF-8 bytes C2 B0. Spelling them out shows that non-ASCII text
  // reaches the member unchanged, given that the raw literal above is stored as UTF-8.
  EXPECT_EQ(r.cadences.cadences.at(0).requiredChords.at(0), "ii\xC2\xB0");
  EXPECT_EQ(r.harmonicSkeleton.skeleton.at(0).melodyNoteDuration, 1.5);
  // The second chord leaves the duration out, which must stay distinct from a duration of 0: the
  // member is empty, and the write below omits the key again.
  EXPECT_FALSE(r.harmonicSkeleton.skeleton.at(1).melodyNoteDuration.has_value());
  EXPECT_EQ(r.registerZones.at(1).zone, "veryLow");
  EXPECT_EQ(r.melodyRange.span, 27.0);
  // Diagnostics are a map from key to JSON value, so counts and flags can sit side by side and a
  // number has to be asked for with as_double.
  EXPECT_EQ(r.planning.plannerDiagnostics.at("tensionPointCount").as_double(), 3.0);
  EXPECT_EQ(to_json_text(r), kTier1Result);

  // Key order carries no meaning on reading, unknown keys are skipped and a
  // null optional is absent.
  auto shuffled = from_json_text<t1::Tier1Result>(
      R"({"planning":)" + to_json_text(r.planning) + R"(,"extra":[1,2],"melodyRange":)" +
      to_json_text(r.melodyRange) + R"(,"chromaticRatio":0.25,"registerZones":)" + to_json_text(r.registerZones) +
      R"(,"tensionCurve":[0.2,0.35,0.5],"harmonicSkeleton":)" + to_json_text(r.harmonicSkeleton) +
      R"(,"cadences":{"tonic":9,"isMinor":true,"cadences":)" + to_json_text(r.cadences.cadences) +
      R"(,"more":null},"phrases":[{"type":"strong","position":4,"noteIndex":3},)"
      R"({"noteIndex":7,"position":8.5,"type":"weak","x":true}]})");
  ASSERT_TRUE(shuffled.ok()) << shuffled.error();
  // Comparing whole records shows that the skipped keys `extra`, `more` and `x` left no trace,
  // neither at the top level nor in the nested objects.
  EXPECT_EQ(*shuffled, r);

  // A cadence plan of an empty scale has no tonic and is written without it.
  auto no_tonic = from_json_text<cd::CadencePlanResult>(R"({"cadences":[],"isMinor":false,"tonic":null})");
  ASSERT_TRUE(no_tonic.ok()) << no_tonic.error();
  EXPECT_FALSE(no_tonic->tonic.has_value());
  // Null and a missing key read alike, so the text goes in with one and comes out with the other.
  EXPECT_EQ(to_json_text(*no_tonic), R"({"cadences":[],"isMinor":false})");
}

// JSON has no NaN or infinity. Writing still succeeds, with null in their place, but the text
// cannot be read back, so for such a record the trip is one way.
TEST(Tier1Records, NonFiniteNumbersAreWrittenAsNullAndRefusedOnReading) {
  hs::HarmonicSkeletonResult skeleton;
  skeleton.harmonicRhythm = 2;
  skeleton.tonic = std::numeric_limits<double>::quiet_NaN();
  // Initialised by position, so the member order of SkeletonChord matters: the infinity lands in
  // melodyFit and the nullopt in melodyNoteDuration, which is why the first is written as null and
  // the second is left out.
  hs::SkeletonChord chord{0, "I", "tonic", true, std::numeric_limits<double>::infinity(), "root", std::nullopt};
  skeleton.skeleton.push_back(chord);
  const std::string text = to_json_text(skeleton);
  EXPECT_EQ(text,
            R"({"skeleton":[{"position":0,"chord":"I","function":"tonic","isLocked":true,"melodyFit":null,)"
            R"("melodyChordTone":"root"}],"harmonicRhythm":2,"isMinor":false,"tonic":null})");
  // melodyFit and tonic are plain numbers here, so null is refused. In CadencePlanResult tonic is
  // optional, and the same null reads as absent.
  EXPECT_EQ(read_error<hs::HarmonicSkeletonResult>(text), "invalid type: null, expected f64");
}

// Messages are matched in full, so rewording one or renaming a struct breaks this test. A wrong
// kind of value names what was expected; a missing or repeated key names the key.
TEST(Tier1Records, ReadErrorsNameTheKeyOrTheRecord) {
  // `got` is filled while the table is built, so the reads are done before the loop starts
  // comparing.
  struct Case {
    std::string got;
    const char* message;
  };
  // With several keys missing, the first in declaration order is named: {"position":1} lacks
  // noteIndex and type, and noteIndex is reported. A cadences object without tonic raises no
  // error, so the complaint moves on to harmonicSkeleton. Arrays depend on the type:
  // PhraseBoundary refuses them outright, while PinnedSkeletonChord takes one but wants 2
  // elements. A proposal is a pair, and its two length errors differ: 1 element expects a tuple of
  // size 2, 3 elements expect fewer.
  const Case cases[] = {
      {read_error<t1::Tier1Result>("[]"), "invalid type: sequence, expected struct Tier1Result"},
      {read_error<t1::Tier1PlanningTelemetry>(R"("x")"),
       "invalid type: string \"x\", expected struct Tier1PlanningTelemetry"},
      {read_error<t1::Tier1PlanningTelemetry>(
           R"({"plannerMode":"a","phraseDetectionMethod":"b","phraseModelLoaded":true,)"
           R"("phraseDetectionConfidence":1,"plannerDiagnostics":[]})"),
       "invalid type: sequence, expected a map"},
      {read_error<t1::Tier1Result>(R"({"phrases":[],"cadences":{"cadences":[],"isMinor":false}})"),
       "missing field `harmonicSkeleton`"},
      {read_error<cd::PhraseBoundary>(R"({"position":1})"), "missing field `noteIndex`"},
      {read_error<cd::PhraseBoundary>(R"([0,1,"strong"])"), "invalid type: sequence, expected struct PhraseBoundary"},
      {read_error<cd::CadencePlan>(R"({"position":1,"type":"HC","position":2})"), "duplicate field `position`"},
      {read_error<cd::CadencePlan>("1"), "invalid type: integer `1`, expected struct CadencePlan"},
      {read_error<cd::CadencePlanResult>("null"), "invalid type: null, expected struct CadencePlanResult"},
      {read_error<hs::SkeletonChord>(
           R"({"position":0,"chord":"I","function":"tonic","isLocked":"no","melodyFit":1,"melodyChordTone":"root"})"),
       "invalid type: string \"no\", expected a boolean"},
      {read_error<hs::SkeletonChord>(R"({"position":0,"chord":"I","function":"tonic","isLocked":true})"),
       "missing field `melodyFit`"},
      {read_error<hs::PinnedSkeletonChord>(R"({"chord":"V","chord":"IV","position":1})"), "duplicate field `chord`"},
      {read_error<hs::PinnedSkeletonChord>("5"), "invalid type: integer `5`, expected struct PinnedSkeletonChord"},
      {read_error<hs::PinnedSkeletonChord>(R"(["V"])"),
       "invalid length 1, expected struct PinnedSkeletonChord with 2 elements"},
      {read_error<hs::HarmonicSkeletonResult>(R"("s")"),
       "invalid type: string \"s\", expected struct HarmonicSkeletonResult"},
      {read_error<hs::SkeletonGenerationConfig>("true"),
       "invalid type: boolean `true`, expected struct SkeletonGenerationConfig"},
      {read_error<hs::SkeletonGenerationConfig>(R"({"beatsPerChord":"2"})"),
       "invalid type: string \"2\", expected f64"},
      {read_error<hs::SkeletonGenerationConfig>(R"({"phrases":{}})"), "invalid type: map, expected a sequence"},
      {read_error<hs::SkeletonGenerationConfig>(R"({"neural":{"enabled":null}})"),
       "invalid type: null, expected a boolean"},
      {read_error<hs::SkeletonGenerationConfig>(R"({"neural":"on"})"),
       "invalid type: string \"on\", expected struct NeuralSkeletonConfig"},
      {read_error<hs::SkeletonGenerationConfig>(R"({"neural":{"proposals":[[1]]}})"),
       "invalid length 1, expected a tuple of size 2"},
      {read_error<hs::SkeletonGenerationConfig>(R"({"neural":{"proposals":[[1,[],2]]}})"),
       "invalid length 3, expected fewer elements in array"},
      {read_error<hs::SkeletonGenerationConfig>(R"({"neural":{"proposals":[{"position":1}]}})"),
       "invalid type: map, expected a tuple of size 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.message);
}

// Unset and false must not be confused: picardyThird and comeHome are given as false and written
// as false, whereas unset members vanish from the text.
TEST(Tier1Records, SkeletonGenerationConfigKeepsExactlyWhatIsPresent) {
  const std::string full =
      R"({"density":"sparse","beatsPerChord":4,"meter":"6/8","useExtensions":true,"picardyThird":false,)"
      R"("neural":{"enabled":true,"blendWeight":1.5,"proposals":[[2,[{"chord":"V","probability":0.5},7]]]},)"
      R"("plannerMode":"phrase-sequence-planner","allowChromaticChordTargets":false,)"
      R"("penalizeAlternateRootImplication":true,"useRealizationAwareSubstitutions":true,)"
      R"("realizationAwareSubstitutionIntensity":"adventurous","heldChordRhythm":true,"harmonicPace":"held",)"
      R"("comeHome":false,"finalNoteChord":true,"phrases":[{"noteIndex":0,"position":0,"type":"strong"}],)"
      R"("metricalOnsetGuard":true,"appliedDominants":false})";
  auto config = from_json_text<hs::SkeletonGenerationConfig>(full);
  ASSERT_TRUE(config.ok()) << config.error();
  // ASSERT stops the test here because the lines below dereference neural, which is undefined on
  // an empty optional.
  ASSERT_TRUE(config->neural.has_value());
  ASSERT_EQ(config->neural->proposals->size(), 1u);
  // A proposal is the pair [position, values]. The values stay raw JSON, so an object and the bare
  // number 7 can share one list.
  EXPECT_EQ(config->neural->proposals->at(0).position, 2.0);
  EXPECT_EQ(config->neural->proposals->at(0).values.at(1).as_double(), 7.0);
  EXPECT_EQ(to_json_text(*config), full);

  // Nothing is filled in; null is absent; a neural block without `enabled`
  // reads as disabled and writes it.
  auto sparse = from_json_text<hs::SkeletonGenerationConfig>(
      R"({"density":null,"unknown":1,"neural":{"blendWeight":null,"proposals":null}})");
  ASSERT_TRUE(sparse.ok()) << sparse.error();
  EXPECT_FALSE(sparse->density.has_value());
  EXPECT_FALSE(sparse->neural->enabled);
  EXPECT_EQ(to_json_text(*sparse), R"({"neural":{"enabled":false}})");
  // A default-built config has no member set. Giving a member a default value would make its key
  // appear here and in texts that never mentioned it.
  EXPECT_EQ(to_json_text(hs::SkeletonGenerationConfig{}), "{}");

  // The array form lists the values in key order; the neural block too.
  auto from_array = from_json_text<hs::SkeletonGenerationConfig>(
      R"(["dense",1,null,null,null,[false,2.5,[]],null,null,null,null,null,null,null,null,null,null,null,true])");
  // The array has 18 slots in the order of the keys in `full`: neural is the 6th and
  // appliedDominants the 18th, with null for a slot left unset. Inserting a member in the middle
  // would shift the later slots and change what an existing array means.
  ASSERT_TRUE(from_array.ok()) << from_array.error();
  EXPECT_EQ(from_array->density, "dense");
  EXPECT_EQ(from_array->neural->blendWeight, 2.5);
  EXPECT_EQ(from_array->appliedDominants, true);
}

// Both shapes are accepted on reading, but the zone read from an array is written as an object.
TEST(Tier1Records, MelodyAnalysisRecordsReadFromObjectsAndArrays) {
  auto zone = from_json_text<t1t::RegisterZone>(R"([0,4,"high",74])");
  ASSERT_TRUE(zone.ok()) << zone.error();
  EXPECT_EQ(to_json_text(*zone), R"({"startBeat":0,"endBeat":4,"zone":"high","melodyMedian":74})");
  EXPECT_EQ(read_error<t1t::RegisterZone>(R"({"startBeat":0,"endBeat":4,"melodyMedian":74})"),
            "missing field `zone`");
  // The array form has no way to say which value is absent, so a length of 4 instead of 5 is
  // refused as a whole.
  EXPECT_EQ(read_error<t1t::MelodyRangeAnalysis>("[60,72,66,12]"),
            "invalid length 4, expected struct MelodyRangeAnalysis with 5 elements");
  auto range = from_json_text<t1t::MelodyRangeAnalysis>(R"({"centerOctave":4,"span":12,"median":66,"max":72,"min":60})");
  ASSERT_TRUE(range.ok()) << range.error();
  // The keys arrive in reverse and still land in min, max, median, span, centerOctave, the order
  // the brace list relies on.
  EXPECT_EQ(*range, (t1t::MelodyRangeAnalysis{60, 72, 66, 12, 4}));
}

// The result is numerator times 4 over denominator: 6/8 gives 6 * 4 / 8 = 3, 7/8 gives 3.5 and
// 5/16 gives 1.25. These values are exact in binary, so plain equality serves.
TEST(MeterToBeatsPerBar, CountsQuarterNotesAndFallsBackToFour) {
  struct Case {
    const char* meter;
    double beats;
  };
  // Blanks around a number and leading zeros are accepted; a sign, a fraction, a blank inside a
  // number, a second slash, a missing part or a zero on either side gives 4. Rows such as 4/4 and
  // 2/2 come to 4 either way, so 3/4 or 7/8 are the ones that tell a parse from the fallback. The
  // twenty-digit numerator exceeds a 64-bit integer and must still come through as a double.
  const Case cases[] = {
      {"4/4", 4},    {"3/4", 3},     {"6/8", 3},    {"12/8", 6},     {"2/2", 4},     {"7/8", 3.5},
      {" 3 / 4 ", 3}, {"\t03/4\n", 3}, {"", 4},       {"4", 4},        {"C", 4},       {"3/0", 4},
      {"0/4", 4},    {"3.5/4", 4},   {"-3/4", 4},   {"+3/4", 4},     {"3/4/4", 4},   {"/4", 4},
      {"3/", 4},     {"3 4/4", 4},   {"5/16", 1.25}, {"99999999999999999999/4", 99999999999999999999.0},
  };
  // The quotes in the failure text make the empty meter and the ones with blanks visible.
  for (const auto& c : cases) EXPECT_EQ(hs::meter_to_beats_per_bar(c.meter), c.beats) << '"' << c.meter << '"';
}
