// Probes of the counterpoint policy evaluator and the counterpoint repair.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

#include "probe_test_support.hpp"

namespace {

using probe_test::run_cases;

// Runs one registered probe on JSON text. A refusal is recorded as a test failure and a default
// Value is returned, so the caller can go on to its own comparisons.
tsr::json::Value call(const char* probe, const std::string& input) {
  auto parsed = tsr::json::parse(input);
  EXPECT_TRUE(parsed.ok()) << input;
  auto r = (*harmony_core::api::probe_registry(probe))(std::move(parsed).value());
  EXPECT_TRUE(r.ok()) << probe << " " << input << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(r).value() : tsr::json::Value();
}

// In the second beat the harmony note 75 lies above the melody note 74 and, as pitch class 75 mod
// 12 = 3, outside kScale. The shared line therefore has something for validation and repair to
// look at.
const std::string kMelody = R"([{"pitch":72,"start":0,"duration":1},{"pitch":74,"start":1,"duration":1}])";
const std::string kLine = R"([{"pitch":67,"start":0,"duration":1},{"pitch":75,"start":1,"duration":1}])";
const std::string kScale = "[0,2,4,5,7,9,11]";

// One weak-beat vertical: melody 62, harmony 57 (a D-minor fifth), no pairs.
std::string analysis(const std::string& close_count) {
  // close_count is pasted in as raw JSON, which lets a test put 1.5 or -1 where a count belongs.
  // The other numbers must agree with each other: 62 - 57 gives the gap 5, (57 - 62) mod 12 gives
  // the interval 7, and 57 mod 12 gives pitch class 9.
  return R"({"melodyPitch":62,"melodyPitchClass":2,"melodyInScale":true,"scalePitchClasses":[0,2,4,5,7,9,11],)"
         R"("isMinorKeyContext":false,"chordPitchClasses":[2,5,9],"intendedChordRootPc":2,)"
         R"("intendedChordQuality":"minor","harmonyTones":[{"voiceIndex":0,"role":"harmony","pitch":57,)"
         R"("pitchClass":9,"intervalFromMelody":7,"gapFromMelody":5,"isBelowMelody":true,"isChordTone":true,)"
         R"("isScaleTone":true,"isDissonantAgainstMelody":false,"isUnsupportedDissonance":false,)"
         R"("isCloseUnderMelody":true}],"stackTones":[],"pairAnalyses":[],"stackPitchClasses":[2,9],)"
         R"("unsupportedDissonantCount":0,"unsupportedCloseCount":)" +
         close_count + R"(,"secondLikePairCount":0,"severePairCount":0,"lowRegisterMudPairCount":0})";
}

// The chord is D, F, A, but the vertical holds just D and A, so the third that would make it minor
// is not sounding.
TEST(ProbeCounterpoint, PolicyEvaluatorProbes) {
  const tsr::json::Value eval = call("counterpointPolicyEvaluator.evaluatePresetVerticalSonority",
                                     "[" + analysis("0") +
                                         R"(,{"preset":"counterpoint","voices":1,"placement":"below","isStrongBeat":false}])");
  ASSERT_TRUE(eval.is_object());
  EXPECT_NE(tsr::json::to_string(eval).find("minor_restatement_below"), std::string::npos);
  const tsr::json::Value identity =
      call("counterpointPolicyEvaluator.analyzeCounterpoint1vBelowChordIdentity", "[" + analysis("0") + "]");
  EXPECT_EQ(tsr::json::to_string(identity), R"({"missingChordIdentitySupport":false,"wrongChordImplication":false})");
  // A null expected answer marks a row that must fail with the given text. The count has two kinds
  // of refusal: 1.5 has the wrong type, while -1 is an integer with an unusable value.
  run_cases({
      {"counterpointPolicyEvaluator.evaluateCounterpoint2vAboveGuideRail", "[" + analysis("1.5") + ", true]", nullptr,
       "invalid type: floating point `1.5`, expected u64"},
      {"counterpointPolicyEvaluator.evaluateCounterpoint2vAboveGuideRail", "[" + analysis("-1") + ", true]", nullptr,
       "invalid value: integer `-1`, expected u64"},
      {"counterpointPolicyEvaluator.analyzeCounterpoint1vBelowChordIdentity", R"([{"melodyPitch":60}])", nullptr,
       "missing field `melodyPitchClass`"},
  });
  // The analysis is the valid one used above, so the refusal comes from the flag: the number 1 is
  // not taken for true.
  const auto flag = (*harmony_core::api::probe_registry("counterpointPolicyEvaluator.evaluateCounterpoint2vAboveGuideRail"))(
      tsr::json::parse("[" + analysis("0") + ", 1]").value());
  EXPECT_FALSE(flag.ok());
}

// Null arguments are checked by comparing two calls, which pins the default without fixing the
// output itself: a null placement must act like "below".
TEST(ProbeCounterpoint, RepairProbes) {
  const std::string head = "[" + kMelody + "," + kLine + "," + kScale + ",";
  EXPECT_EQ(tsr::json::to_string(call("counterpointRepair.validateCounterpointOutput", head + "null,null]")),
            tsr::json::to_string(call("counterpointRepair.validateCounterpointOutput", head + R"(null,"below"])")));
  using Notes = std::vector<harmony_core::types::Note>;
  // With 0 as the fifth argument the line comes back as given, even with its second note above the
  // melody. The notes are compared after decoding, so text layout plays no part.
  const auto untouched =
      tsr::json::Codec<Notes>::read(call("counterpointRepair.repairCounterpoint", head + R"({"low":48,"high":80},0,null,null])"));
  ASSERT_TRUE(untouched.ok());
  EXPECT_EQ(untouched.value(), tsr::json::Codec<Notes>::read(tsr::json::parse(kLine).value()).value());
  // A null fifth argument stands for 3, and a null last one for "below".
  EXPECT_EQ(tsr::json::to_string(call("counterpointRepair.repairCounterpoint", head + R"({"low":48,"high":80},null,null,null])")),
            tsr::json::to_string(call("counterpointRepair.repairCounterpoint", head + R"({"low":48,"high":80},3,null,"below"])")));
  // `head` brings three arguments and this adds three more. Defaults apply to null, not to a
  // missing argument, so 6 of 7 is refused.
  run_cases({{"counterpointRepair.repairCounterpoint", head + R"({"low":48,"high":80},null,null])", nullptr,
              "invalid length 6, expected a tuple of size 7"}});
}

}  // namespace
