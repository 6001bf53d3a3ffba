// The LV2 bundle in the tools of the LV2 world: lv2info describes it, and
// jalv runs it as a JACK client on a private dummy server until SIGINT.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jack_test_client.hpp"

namespace {

const std::string kUri = TSR_PLUGIN_LV2_URI;

// A child process with LV2_PATH on the built bundle and a scratch HOME; its
// standard input is a pipe held open, its output goes to files.
struct Child {
  pid_t pid = -1;
  int input = -1;
  std::string outPath, errPath;

  explicit Child(const std::vector<std::string>& argv, const std::string& name) {
    const std::string dir = ::testing::TempDir();
    outPath = dir + name + ".out";
    errPath = dir + name + ".err";
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(pipeFds[0], 0);
      close(pipeFds[1]);
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(err, 2);
      setenv("LV2_PATH", TSR_PLUGIN_LV2_DIR, 1);
      setenv("HOME", dir.c_str(), 1);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(pipeFds[0]);
    input = pipeFds[1];
  }

  ~Child() {
    if (pid > 0 && !finished) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (input >= 0) close(input);
  }

  // Waits for the exit; the exit status, or -1 when it did not end in time.
  int wait(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (running() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return finished ? exitCode : -1;
  }

  // Ends its standard input: jalv's command loop then ends it.
  void closeInput() {
    if (input >= 0) close(input);
    input = -1;
  }

  // False once it ended (its exit status is kept).
  bool running() {
    if (finished) return false;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) return true;
    finished = true;
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }

  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string out() const { return read(outPath); }
  std::string err() const { return read(errPath); }

  bool finished = false;
  // The exit status, or 128 and the signal that ended it.
  int exitCode = -1;
};

}  // namespace

TEST(Lv2Tools, Lv2infoDescribesTheBundle) {
  Child info({"lv2info", kUri}, "lv2info");
  ASSERT_GT(info.pid, 0);
  EXPECT_EQ(info.wait(std::chrono::seconds(60)), 0) << info.err();
  const std::string out = info.out();
  EXPECT_NE(out.find(kUri), std::string::npos) << out;
  EXPECT_NE(out.find("Name:              Tessiro"), std::string::npos) << out;
  EXPECT_NE(out.find("Binary:"), std::string::npos) << out;
  EXPECT_EQ(info.err().find("error"), std::string::npos) << info.err();
}

TEST(Lv2Tools, JalvRunsOnAJackDummyServerUntilInterrupted) {
  tsr_test::JackServer server;
  ASSERT_TRUE(server.start());
  Child jalv({"jalv", kUri}, "jalv");
  ASSERT_GT(jalv.pid, 0);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_TRUE(jalv.running()) << jalv.out() << jalv.err();
  kill(jalv.pid, SIGINT);
  EXPECT_EQ(jalv.wait(std::chrono::seconds(20)), 0) << jalv.out() << jalv.err();
}

// jalv loads an instance's saved state that a damaged project gives it (its
// "StateString" text: lengths JUCE cannot allocate, the text cut in half,
// random characters of its alphabet) and runs on until interrupted.
TEST(Lv2Tools, JalvRunsOnWithADamagedState) {
  tsr_test::JackServer server;
  ASSERT_TRUE(server.start());
  tsr_test::JackTestClient watcher("watcher");
  ASSERT_TRUE(watcher.ok());
  // A song's state text as JUCE's wrapper stores it: "<length>.<characters>".
  std::string characters;
  const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
  for (int i = 0; i < 4000; ++i) characters += alphabet[(i * 37 + i / 7) % 64];
  const std::string whole = "3000." + characters;
  const std::string cases[] = {"-1." + characters, "2147483648." + characters, "4000000000." + characters,
                               "4294967295." + characters, whole.substr(0, whole.size() / 2), characters};
  int index = 0;
  for (const std::string& text : cases) {
    const std::string dir = ::testing::TempDir() + "jalv-state-" + std::to_string(index++);
    mkdir(dir.c_str(), 0755);
    std::ofstream(dir + "/manifest.ttl")
        << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "<state.ttl> a pset:Preset ; lv2:appliesTo <" << kUri << "> ; rdfs:seeAlso <state.ttl> .\n";
    std::ofstream(dir + "/state.ttl")
        << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
           "<> a pset:Preset ; lv2:appliesTo <" << kUri << "> ; state:state [ <" << kUri << ":StateString> \""
        << text << "\" ] .\n";
    Child jalv({"jalv", "-l", dir, kUri}, "jalv-damaged");
    ASSERT_GT(jalv.pid, 0);
    // Its JACK client runs; once the state is in, its command loop reads the
    // end of its input and it ends as it should.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (jalv.running() && watcher.ports("^Tessiro:").empty() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    jalv.closeInput();
    EXPECT_EQ(jalv.wait(std::chrono::seconds(20)), 0) << text.substr(0, 20) << ": " << jalv.out() << jalv.err();
  }
}
