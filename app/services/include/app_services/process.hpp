#pragma once
// Child processes of the desktop application: started from an argument
// vector (never through a shell), standard input and standard error on
// /dev/null, standard output captured.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tessiro/result.hpp"

namespace app_lib {

struct ProcessOutput {
  bool exited_normally = false;  // ended by exit, not by a signal
  int exit_status = 0;           // meaningful when exited_normally
  std::string out;               // standard output, as bytes

  // Exited normally with status 0.
  bool succeeded() const { return exited_normally && exit_status == 0; }
};

// Runs argv[0] (an absolute path; no search of PATH) with the arguments
// argv[1..], waits for it to exit and gives its output. A child that is still
// running after `limit` is killed and counts as not exited normally; output
// beyond 64 MiB is read and dropped. The error is the system's text when the
// program cannot be started (for example "No such file or directory").
tsr::Result<ProcessOutput> run_captured(const std::vector<std::string>& argv,
                                        std::chrono::milliseconds limit = std::chrono::seconds(30));

// The way the checks start their tools; tests put fixtures in its place.
using ToolRunner = std::function<tsr::Result<ProcessOutput>(const std::vector<std::string>& argv)>;

// A runner that calls run_captured.
ToolRunner system_tool_runner();

}  // namespace app_lib
