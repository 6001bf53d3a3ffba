// The missing-third rule of the one-above, two-below cleanup is read once per
// process, so its switch is seen by running the engine tool as a process.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "harmony_core/api.hpp"
#include "support/api_requests.hpp"
#include "support/engine_tool_support.hpp"
#include "tessiro/json/record.hpp"

namespace {

using engine_tool_support::run_tool;

TEST(CloseHarmonyBothThirdSwitch, OnlyExactlyZeroTurnsTheRuleOff) {
  // A line whose stacks the rule reaches (found by trying lines, not by design).
  static const double kPitches[] = {71, 74, 69, 76, 69, 72, 67, 77, 74, 76, 79, 60, 71, 79, 74};
  std::vector<harmony_core::types::Note> melody;
  for (std::size_t i = 0; i < 30; ++i) melody.push_back(api_requests::note(kPitches[i % 15], static_cast<double>(i)));
  const auto request = api_requests::request("close-harmony", 3, melody, "both");
  const std::string base = "close_both_third_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
  const std::string request_path = base + ".json";
  {
    std::ofstream out(request_path);
    out << tsr::json::to_json_text(request);
  }
  const std::string on = run_tool("env -u QV_CLOSE_3V_THIRD", request_path, base + "_on.txt");
  const std::string off = run_tool("env QV_CLOSE_3V_THIRD=0", request_path, base + "_off.txt");
  const std::string one = run_tool("env QV_CLOSE_3V_THIRD=1", request_path, base + "_one.txt");
  const std::string spaced = run_tool("env 'QV_CLOSE_3V_THIRD= 0'", request_path, base + "_spaced.txt");
  EXPECT_NE(on.find("\"voices\""), std::string::npos) << on;
  EXPECT_NE(on, off);
  EXPECT_EQ(on, one);
  EXPECT_EQ(on, spaced);
  std::remove(request_path.c_str());
  for (const char* s : {"_on.txt", "_off.txt", "_one.txt", "_spaced.txt"}) std::remove((base + s).c_str());
}

}  // namespace
