// The third rule of the one-above, two-below final pass is read once per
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

TEST(CloseHarmonyRehollowSwitch, OnlyExactlyOneTurnsTheThirdRuleOff) {
  // A line on which the switch shows once the other both-sides passes have run.
  static const double kPitches[] = {64, 62, 55, 59, 65, 67, 67, 53, 55, 59, 55, 62, 55, 62, 57};
  std::vector<harmony_core::types::Note> melody;
  for (std::size_t i = 0; i < 30; ++i) melody.push_back(api_requests::note(kPitches[i % 15], static_cast<double>(i)));
  const auto request = api_requests::request("close-harmony", 3, melody, "both");
  const std::string base = "close_rehollow_switch_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
  const std::string request_path = base + ".json";
  {
    std::ofstream out(request_path);
    out << tsr::json::to_json_text(request);
  }
  const std::string on = run_tool("env -u QV_NO_CLOSE_ADAPTER_REHOLLOW", request_path, base + "_on.txt");
  const std::string off = run_tool("env QV_NO_CLOSE_ADAPTER_REHOLLOW=1", request_path, base + "_off.txt");
  const std::string other = run_tool("env QV_NO_CLOSE_ADAPTER_REHOLLOW=0", request_path, base + "_other.txt");
  const std::string blank = run_tool("env 'QV_NO_CLOSE_ADAPTER_REHOLLOW= 1'", request_path, base + "_blank.txt");
  EXPECT_NE(on.find("\"voices\""), std::string::npos) << on;
  EXPECT_NE(on, off);
  EXPECT_EQ(on, other);
  EXPECT_EQ(on, blank);
  std::remove(request_path.c_str());
  for (const char* s : {"_on.txt", "_off.txt", "_other.txt", "_blank.txt"}) std::remove((base + s).c_str());
}

}  // namespace
