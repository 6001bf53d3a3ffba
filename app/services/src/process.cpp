/*
 * Runs a tool under a time limit and captures its standard output; its input and error output go
 * to /dev/null. run_captured spawns the child with a pipe, reads until end of file, a read failure
 * or the deadline, then collects the child or kills it. Errors are given only for what fails up to
 * the spawn. A tool that was killed still gives its output so far, without exited_normally set.
 */
#include "app_services/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <array>
#include <cerrno>
#include <thread>

#include "fd.hpp"
#include "system_error.hpp"

extern char** environ;

namespace app_lib {

namespace {

constexpr std::size_t kMaxCaptured = std::size_t{64} << 20;

// Owns the spawn file actions and destroys them only if their setup succeeded. Copying is barred
// because two owners would destroy the same object.
class SpawnActions {
 public:
  SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

// Waits for the child until the deadline, then kills it; gives its wait
// status, or nothing when it had to be killed.
std::optional<int> wait_until(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  for (;;) {
    // Tried at least once even after the deadline, so a child that has already ended still gives
    // its status.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  // The killed child must still be collected, or it would stay as a zombie.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return std::nullopt;
}

}  // namespace

tsr::Result<ProcessOutput> run_captured(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  if (argv.empty()) return tsr::error(system_error_text(EINVAL));
  std::array<int, 2> pipe_fds{-1, -1};
  // Close-on-exec keeps both ends out of other programs started meanwhile; the duplicate on
  // descriptor 1 doesn't inherit the flag.
  if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) return tsr::error(system_error_text(errno));
  Fd read_end(pipe_fds[0]);
  Fd write_end(pipe_fds[1]);

  SpawnActions actions;
  if (!actions.ok()) return tsr::error(system_error_text(ENOMEM));
  int rc = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1);
  if (rc == 0) rc = ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  // Nothing else of this process leaks into the tool.
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  if (rc != 0) return tsr::error(system_error_text(rc));

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  // argv[0] must be a path, as PATH is not searched.
  rc = ::posix_spawn(&pid, argv[0].c_str(), actions.get(), nullptr, args.data(), environ);
  if (rc != 0) return tsr::error(system_error_text(rc));
  // While this process held a write end, the read loop would never see end of file.
  write_end.reset();

  ProcessOutput output;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::array<char, 65536> chunk{};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{read_end.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::read(read_end.get(), chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (n == 0) break;
    const auto count = static_cast<std::size_t>(n);
    // Past the limit, bytes are still read but dropped, so the tool doesn't block on a full pipe.
    if (output.out.size() < kMaxCaptured)
      output.out.append(chunk.data(), std::min(count, kMaxCaptured - output.out.size()));
  }
  // Closed before the wait, so a tool that still writes gets a broken pipe instead of blocking.
  read_end.reset();
  if (const auto status = wait_until(pid, deadline); status && WIFEXITED(*status)) {
    output.exited_normally = true;
    output.exit_status = WEXITSTATUS(*status);
  }
  return output;
}

ToolRunner system_tool_runner() {
  return [](const std::vector<std::string>& argv) { return run_captured(argv); };
}

}  // namespace app_lib
