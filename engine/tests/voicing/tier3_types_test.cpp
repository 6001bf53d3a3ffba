/*
 * Checks that the tier 3 voicing records survive a trip through JSON text and that malformed text
 * is refused with an exact message. Three JSON strings, the last built from the other two, serve
 * both as input and as expected output, so they pin key order and number spelling as well as
 * values. The error cases go through a small helper that turns a read into plain text, which lets
 * one table hold refusals next to an accepted input.
 */
#include "voicing/tier3_types.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tessiro/json/record.hpp"

namespace t3 = harmony_core::engine::tier3_types;
using tsr::json::from_json_text;
using tsr::json::to_json_text;

namespace {

// The last three keys, from phraseArcScore on, are optional: a default record writes the eight
// before them and leaves these out. Numbers are spelled as the writer spells them (1, not 1.0),
// because the text is later compared as a whole.
const std::string kMetrics =
    R"({"contraryMotionRatio":0.25,"stepwiseMotionRatio":0.5,"commonToneRetention":0.75,"spacingQuality":1,)"
    R"("parallelPerfectViolations":0,"voiceCrossingViolations":2,"leapRecoveryRate":0.5,"overallScore":87.5,)"
    R"("phraseArcScore":0.6,"avgBuildQuality":0.7,"avgResolutionQuality":0.8})";

const std::string kMetadata =
    R"({"tier3Time":0,"converged":true,"repairIterations":3,"relaxationLevel":1,"constraintsRelaxed":["leaps"],)"
    R"("fallbackUsed":false,"initialDefectCount":5,"finalDefectCount":1,"initialHardViolations":2,)"
    R"("finalHardViolations":0,"resolvedRoute":"hybrid-multi-voice","tier3Mode":"repair-only",)"
    R"("tier3Role":"tier3a-deterministic-repair","configuredMaxIterations":10,"plannerMode":"greedy-local-fill",)"
    R"("phraseDetectionMethod":"recorded","phraseModelLoaded":true,"phraseDetectionConfidence":0.95,)"
    R"("plannerDiagnostics":{"cadenceCount":1,"nested":[true,null,"x"]},"openThirdsOrientation":"above"})";

// Must stay below the two strings it concatenates. Within one source file such globals are
// initialised in order of definition, so moving it up would read them before they are constructed.
const std::string kTier3Output =
    R"({"voices":[{"notes":[{"pitch":64,"start":0,"duration":1,"isChordTone":true},)"
    R"({"pitch":65,"start":1,"duration":1,"isChordTone":false}],"voiceIndex":0,"range":{"min":60,"max":79}}],)"
    R"("chordStates":[{"position":0,"chord":"I","voicing":[48,64],"inversion":0}],"refinementIterations":4,)"
    R"("qualityScore":)" + kMetrics + R"(,"metadata":)" + kMetadata + R"(,"augmentedScalePitchClasses":[0,2,4,6]})";

// Reduces a read to one string: the error message on failure, or the marker "<read>" on success. A
// case that is refused when it should be accepted therefore shows its message in the test output.
template <class T>
std::string read_error(const std::string& text) {
  auto r = from_json_text<T>(text);
  return r.ok() ? std::string("<read>") : r.error();
}

}  // namespace

TEST(Tier3Records, FullOutputRoundTripsThroughItsWrittenForm) {
  auto read = from_json_text<t3::Tier3Output>(kTier3Output);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->metadata.tier3Role, "tier3a-deterministic-repair");
  ASSERT_TRUE(read->metadata.plannerDiagnostics.has_value());
  EXPECT_TRUE(read->metadata.plannerDiagnostics->is_object());
  // Comparing text catches a reordered key or a changed number format, which the record comparison
  // below would miss.
  EXPECT_EQ(to_json_text(*read), kTier3Output);
  auto again = from_json_text<t3::Tier3Output>(to_json_text(*read));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *read);

  // Any JSON value passes through as planner diagnostics.
  auto scalar = from_json_text<t3::Tier3Metadata>(
      R"({"tier3Time":1,"converged":false,"repairIterations":0,"relaxationLevel":0,"constraintsRelaxed":[],)"
      R"("fallbackUsed":true,"plannerDiagnostics":"raw"})");
  ASSERT_TRUE(scalar.ok()) << scalar.error();
  EXPECT_EQ(*scalar->plannerDiagnostics, tsr::json::Value("raw"));
}

TEST(Tier3Records, AbsentOptionalsAreLeftOutAndNonFiniteNumbersWrittenAsNull) {
  t3::Tier3Output out;
  out.metadata.resolvedRoute = "counterpoint";
  // NaN has no JSON spelling, so this required field is still written, with null as its value. An
  // unset optional field differs: its key disappears altogether.
  out.qualityScore.overallScore = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(to_json_text(out),
            R"({"voices":[],"chordStates":[],"refinementIterations":0,"qualityScore":{"contraryMotionRatio":0,)"
            R"("stepwiseMotionRatio":0,"commonToneRetention":0,"spacingQuality":0,"parallelPerfectViolations":0,)"
            R"("voiceCrossingViolations":0,"leapRecoveryRate":0,"overallScore":null},"metadata":{"tier3Time":0,)"
            R"("converged":false,"repairIterations":0,"relaxationLevel":0,"constraintsRelaxed":[],"fallbackUsed":false,)"
            R"("resolvedRoute":"counterpoint"}})");
}

TEST(Tier3Records, RefinementConfigsAndReadErrors) {
  auto full = from_json_text<t3::RefinementConfig>(
      R"({"maxIterations":10,"initialBlockSize":4,"annealingRate":0.95,"convergenceThreshold":0.001,"x":1})");
  ASSERT_TRUE(full.ok()) << full.error();
  // The unknown key "x" is accepted and dropped, so it is missing from the rewritten text too.
  EXPECT_EQ(*full, (t3::RefinementConfig{10, 4, 0.95, 0.001}));
  EXPECT_EQ(to_json_text(*full),
            R"({"maxIterations":10,"initialBlockSize":4,"annealingRate":0.95,"convergenceThreshold":0.001})");

  // A null optional reads as absent, so annealingRate is not written back as null but left out.
  auto partial = from_json_text<t3::PartialRefinementConfig>(R"({"maxIterations":3,"annealingRate":null})");
  ASSERT_TRUE(partial.ok()) << partial.error();
  EXPECT_EQ(*partial, (t3::PartialRefinementConfig{3.0, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(to_json_text(*partial), R"({"maxIterations":3})");

  struct Case {
    std::string got;
    const char* message;
  };
  // Records may also be read from arrays, one element per field in order, and then the length must
  // match: 3 elements fail for 4 fields, and QualityMetrics wants 11, its optional fields
  // included. A duplicate key or a wrong type is reported ahead of fields that are missing as
  // well, as the second and third cases show.
  const Case cases[] = {
      {read_error<t3::RefinementConfig>(R"({"maxIterations":10,"annealingRate":0.9,"convergenceThreshold":0})"),
       "missing field `initialBlockSize`"},
      {read_error<t3::RefinementConfig>(R"({"maxIterations":1,"maxIterations":2})"), "duplicate field `maxIterations`"},
      {read_error<t3::RefinementConfig>(R"({"maxIterations":"10"})"), "invalid type: string \"10\", expected f64"},
      {read_error<t3::RefinementConfig>("[1,2,3]"), "invalid length 3, expected struct RefinementConfig with 4 elements"},
      {read_error<t3::PartialRefinementConfig>("[null,null,null,null]"), "<read>"},
      {read_error<t3::PartialRefinementConfig>("0"), "invalid type: integer `0`, expected struct PartialRefinementConfig"},
      {read_error<t3::QualityMetrics>(R"({"contraryMotionRatio":0})"), "missing field `stepwiseMotionRatio`"},
      {read_error<t3::Tier3Metadata>(
           R"({"tier3Time":1,"converged":false,"repairIterations":0,"relaxationLevel":0,"fallbackUsed":true})"),
       "missing field `constraintsRelaxed`"},
      {read_error<t3::Tier3Output>(R"({"voices":[],"chordStates":[],"refinementIterations":0,"qualityScore":[]})"),
       "invalid length 0, expected struct QualityMetrics with 11 elements"},
      {read_error<t3::Tier3Output>("null"), "invalid type: null, expected struct Tier3Output"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.message);

  // An unknown key in the metadata is read as if it were absent.
  auto metadata = from_json_text<t3::Tier3Metadata>(
      R"({"tier3Time":1,"converged":false,"repairIterations":0,"relaxationLevel":0,"constraintsRelaxed":[],)"
      R"("fallbackUsed":true,"tier3Extra":{"a":1}})");
  ASSERT_TRUE(metadata.ok()) << metadata.error();
  t3::Tier3Metadata expected;
  expected.tier3Time = 1;
  expected.fallbackUsed = true;
  EXPECT_EQ(*metadata, expected);
}
