/*
 * Checks how the API records are read from and written to JSON. Requests are built as text around
 * one shared valid input, so each case varies only the members under test. Parsing is checked
 * through both the result and the exact error text, and writing through the compact text and the
 * order of its keys.
 */
#include <gtest/gtest.h>

#include <string>

#include "harmony_core/api.hpp"

namespace api = harmony_core::api;
using tsr::json::from_json_text;
using tsr::json::to_json_text;

namespace {

const std::string kInput =
    R"({"melodyNotes":[],"melodyPitches":[],"voiceCount":2,"scalePitchClasses":[0,2,4,5,7,9,11],"tonic":0,)"
    R"("isMinor":false,"style":"pop","styleProfile":{"id":"basic-triads","name":"B","voiceLeading":{)"
    R"("allowParallelPerfects":false,"parallelPerfectPenalty":-40,"preferStepwise":true,"stepwiseBonus":3,)"
    R"("requireLeapRecovery":true,"leapRecoveryBonus":1,"commonToneBonus":2,"contraryMotionBonus":1},)"
    R"("spacing":null,"tension":null},"preset":"basic-triads","scaleLock":false,"durationMode":"normal",)"
    R"("humanizeLevel":"off","tempo":100,"skeletonMode":"melody-aligned"})";
const std::string kDetection = R"({"method":"rules","confidence":0.5,"modelLoaded":false})";

// `more` is pasted just before the closing brace, so it has to be empty or start with a comma.
std::string pipeline_request(const std::string& more) {
  return R"({"input":)" + kInput + R"(,"phrases":[],"phraseDetection":)" + kDetection + more + "}";
}

}  // namespace

TEST(ApiRecords, PipelineRequestOptionalAndDefaultedMembers) {
  // A key the record does not know is skipped rather than rejected.
  auto plain = from_json_text<api::PlanPipelineRequest>(pipeline_request(R"(,"unknown":{"x":1})"));
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_FALSE(plain->seed.has_value());
  EXPECT_TRUE(plain->pinnedChords.empty());

  // An explicit null seed reads the same as an absent one; `pinnedChords` has no such allowance,
  // as the error cases below show.
  auto null_seed = from_json_text<api::PlanPipelineRequest>(pipeline_request(R"(,"seed":null)"));
  ASSERT_TRUE(null_seed.ok()) << null_seed.error();
  EXPECT_FALSE(null_seed->seed.has_value());

  auto pinned = from_json_text<api::PlanPipelineRequest>(
      pipeline_request(R"(,"seed":7,"pinnedChords":[{"chord":"IV","position":2}])"));
  ASSERT_TRUE(pinned.ok()) << pinned.error();
  EXPECT_EQ(pinned->seed, 7.0);
  ASSERT_EQ(pinned->pinnedChords.size(), 1u);
  EXPECT_EQ(pinned->pinnedChords[0].chord, "IV");

  // A record may also be an array, filled by position: the fourth element, 12, becomes the seed,
  // and the fifth, `pinnedChords`, may be left off.
  auto array = from_json_text<api::PlanPipelineRequest>("[" + kInput + ",[]," + kDetection + ",12]");
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array->seed, 12.0);
}

TEST(ApiRecords, PipelineRequestErrors) {
  struct Case {
    std::string text;
    const char* message;
  };
  // Leaving off array elements works only for trailing optional ones: two elements stop before the
  // required `phraseDetection`, so the length is reported instead of a missing field.
  const Case cases[] = {
      {pipeline_request(R"(,"pinnedChords":null)"), "invalid type: null, expected a sequence"},
      {R"({"input":)" + kInput + R"(,"phrases":[]})", "missing field `phraseDetection`"},
      {pipeline_request(R"(,"seed":1,"seed":2)"), "duplicate field `seed`"},
      {"[" + kInput + ",[]]", "invalid length 2, expected struct PlanPipelineRequest with 5 elements"},
      {"3", "invalid type: integer `3`, expected struct PlanPipelineRequest"},
  };
  for (const auto& c : cases) {
    auto r = from_json_text<api::PlanPipelineRequest>(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
  EXPECT_EQ(from_json_text<api::PlanSkeletonRequest>("null").error(),
            "invalid type: null, expected struct PlanSkeletonRequest");
}

TEST(ApiRecords, ResponsesWriteTheirKeysInOrder) {
  api::PlanGenerateResponse generated;
  generated.route = "shell-fill";
  generated.draws = 12;
  const std::string text = to_json_text(generated);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind(R"({"output":{)", 0), 0u) << text;
  EXPECT_NE(text.find(R"(},"route":"shell-fill","draws":12})"), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);

  // Unset members are left out entirely, not written as null, and the double 2.0 is written as 2.
  EXPECT_EQ(to_json_text(api::SoftRedistributionSummary{}), "{}");
  EXPECT_EQ(to_json_text(api::SoftRedistributionSummary{2.0, std::string("both")}),
            R"({"aboveVoiceCount":2,"placement":"both"})");
  const std::string pipeline = to_json_text(api::PlanPipelineResponse{});
  EXPECT_LT(pipeline.find("tier3Output"), pipeline.find("softRedistribution"));
  // The quotes keep the search from stopping at a longer word that contains route.
  EXPECT_LT(pipeline.find("softRedistribution"), pipeline.find("\"route\""));
  EXPECT_EQ(to_json_text(api::Info{}), R"({"crate":"rovedaz-odor","version":"0.3.0","protocol":1})");
}
