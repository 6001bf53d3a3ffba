/*
 * Looks up api probes by name, passes them parsed JSON and compares the answer as text. The shared
 * request has an empty melody, so the plans take the "empty-melody" route and report no draws.
 * Failures pass through the same helper, which lets error texts be pinned like results.
 */
#include <gtest/gtest.h>

#include <string>

#include "api/probes/registry.hpp"
#include "tessiro/json/parse.hpp"

using harmony_core::api::probe_registry;

namespace {

const std::string kInput =
    R"({"melodyNotes":[],"melodyPitches":[],"voiceCount":2,"scalePitchClasses":[0,2,4,5,7,9,11],"tonic":0,)"
    R"("isMinor":false,"style":"pop","styleProfile":{"id":"basic-triads","name":"B","voiceLeading":{)"
    R"("allowParallelPerfects":false,"parallelPerfectPenalty":-40,"preferStepwise":true,"stepwiseBonus":3,)"
    R"("requireLeapRecovery":true,"leapRecoveryBonus":1,"commonToneBonus":2,"contraryMotionBonus":1},)"
    R"("spacing":null,"tension":null},"preset":"basic-triads","scaleLock":false,"durationMode":"normal",)"
    R"("humanizeLevel":"off","tempo":100,"skeletonMode":"melody-aligned","placement":"below"})";
const std::string kRequest =
    R"([{"input":)" + kInput + R"(,"phrases":[],"phraseDetection":{"method":"rules","confidence":1,"modelLoaded":false}}])";

// Folds a failure into the returned string behind "error: ", so one comparison covers both
// outcomes. An unknown probe name fails the test and yields an empty string instead of
// dereferencing an empty lookup.
std::string answer(const char* probe, const std::string& input) {
  const auto fn = probe_registry(probe);
  EXPECT_TRUE(fn.has_value()) << probe;
  if (!fn) return "";
  auto r = (*fn)(tsr::json::parse(input).value());
  return r.ok() ? tsr::json::to_string(r.value()) : "error: " + r.error();
}

}  // namespace

TEST(ApiProbes, RunTheEngineOperationsOnTheirRecord) {
  const std::string pipeline = answer("api.planPipeline", kRequest);
  // Matches only the tail of the answer, so the fields before softRedistribution are not pinned
  // here.
  EXPECT_NE(pipeline.find(R"("softRedistribution":{"placement":"below"},"route":"empty-melody","draws":0})"),
            std::string::npos)
      << pipeline;
  EXPECT_EQ(answer("api.planGenerate", kRequest),
            R"({"output":{"voices":[],"qualityScore":100},"route":"empty-melody","draws":0})");
  EXPECT_EQ(answer("api.planSonorityReport", kRequest), R"({"assessments":[],"route":"empty-melody"})");
  // The refusal depends on two fields together: the mode is melody-aligned while skeletonConfig is
  // empty.
  EXPECT_EQ(answer("api.planTier1Skeleton",
                   R"([{"melodyNotes":[],"phrases":[],"scalePitchClasses":[0],"skeletonMode":"melody-aligned",)"
                   R"("skeletonConfig":{}}])"),
            "error: melody-aligned route requires melodyAlignedConfig");
}

TEST(ApiProbes, ReportReaderErrorsOfTheirArgument) {
  EXPECT_EQ(answer("api.planPipeline", "[]"), "error: invalid length 0, expected a tuple of size 1");
  EXPECT_EQ(answer("api.planGenerate", R"([{"phrases":[]}])"), "error: missing field `input`");
}
