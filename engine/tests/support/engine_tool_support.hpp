#pragma once
// Running the engine tool as a process, for the switches that are read once
// per process. The including test source defines TSR_ENGINE_TOOL, the tool's
// path.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace engine_tool_support {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `generate` on the request file under the environment prefix `env`
// (an `env ...` command) and returns what the tool printed.
inline std::string run_tool(const std::string& env, const std::string& request_path, const std::string& out_path) {
  const std::string command = env + " '" TSR_ENGINE_TOOL "' generate '" + request_path + "' > '" + out_path + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return read_file(out_path);
}

}  // namespace engine_tool_support
