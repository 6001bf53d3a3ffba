#pragma once
// Runs `tessiro-engine generate` on a request as a separate process, twice,
// and hands back the answer when both runs gave the same bytes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harmony_core/api.hpp"
#include "tessiro/json/record.hpp"

namespace engine_tool {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The generation's answer, or none when a run failed or the two runs differ.
inline std::optional<harmony_core::api::PlanGenerateResponse> generate_twice(
    const std::string& tool, const harmony_core::api::PlanPipelineRequest& request, const std::string& name) {
  const std::string base = name + "_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
  const std::string request_path = base + ".json";
  std::ofstream(request_path) << tsr::json::to_json_text(request);
  std::vector<std::string> outs;
  for (const char* run : {"_1.txt", "_2.txt"}) {
    const std::string out_path = base + run;
    const std::string command = "'" + tool + "' generate '" + request_path + "' > '" + out_path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    outs.push_back(read_file(out_path));
    std::remove(out_path.c_str());
  }
  std::remove(request_path.c_str());
  EXPECT_EQ(outs[0], outs[1]) << name << ": two runs differ";
  if (outs[0] != outs[1]) return std::nullopt;
  auto parsed = tsr::json::parse(outs[0]);
  if (!parsed.ok()) {
    ADD_FAILURE() << name << ": " << outs[0];
    return std::nullopt;
  }
  auto response = tsr::json::Codec<harmony_core::api::PlanGenerateResponse>::read(parsed.value());
  if (!response.ok()) {
    ADD_FAILURE() << name << ": " << response.error() << " in " << outs[0];
    return std::nullopt;
  }
  return std::move(response).value();
}

}  // namespace engine_tool
