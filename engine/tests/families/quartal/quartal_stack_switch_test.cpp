// The open-stack switch is read once per process, so its effect is seen by
// running the engine tool twice: once as is, once with the switch set.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "harmony_core/api.hpp"
#include "support/api_requests.hpp"
#include "support/engine_tool_support.hpp"
#include "tessiro/json/record.hpp"

namespace {

using api_requests::note;
using engine_tool_support::run_tool;

TEST(QuartalStackSwitch, TurningTheOpenStackOffChangesThreeVoicesAbove) {
  static const double kPitches[] = {64, 64, 65, 67, 67, 65, 64, 62, 60, 60, 62, 64, 64, 62, 62,
                                    64, 64, 65, 67, 67, 65, 64, 62, 60, 60, 62, 64, 62, 60, 60};
  std::vector<harmony_core::types::Note> melody;
  for (std::size_t i = 0; i < 30; ++i) melody.push_back(note(kPitches[i], static_cast<double>(i)));
  const auto request = api_requests::request("quartal-voicings", 3, melody, "above");
  const std::string base = "quartal_stack_switch_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
  const std::string request_path = base + ".json";
  {
    std::ofstream out(request_path);
    out << tsr::json::to_json_text(request);
  }
  const std::string on = run_tool("env -u QV_NO_QUARTAL_3V_ABOVE_STACK", request_path, base + "_on.txt");
  const std::string off = run_tool("env QV_NO_QUARTAL_3V_ABOVE_STACK=1", request_path, base + "_off.txt");
  const std::string other = run_tool("env QV_NO_QUARTAL_3V_ABOVE_STACK=0", request_path, base + "_other.txt");
  EXPECT_NE(on.find("\"voices\""), std::string::npos) << on;
  EXPECT_NE(on, off);
  EXPECT_EQ(on, other);  // only exactly "1" turns it off
  std::remove(request_path.c_str());
  for (const char* s : {"_on.txt", "_off.txt", "_other.txt"}) std::remove((base + s).c_str());
}

}  // namespace
