// The plug-in usage check: the tool-output readers, the known-application
// table and the whole check on fixture tools and on a real lsof run.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "app_services/plugin_usage.hpp"
#include "test_support.hpp"

// POSIX leaves this declaration to the program; the last test hands it to posix_spawn as the
// child's environment.
extern char** environ;

namespace {

using namespace app_lib::update_installer;
using app_lib::ProcessOutput;
using app_lib::ToolRunner;
using app_services_test::TempDir;

using Pairs = std::vector<std::pair<std::int32_t, std::string>>;

// An empty display marks a name that must not be recognised.
TEST(DawDisplayName, KnownApplicationTable) {
  struct Case {
    const char* name;
    std::optional<std::string_view> display;
  };
  // Many rows are near misses that fix the limits of a match. "Live" counts only as the whole
  // name, so "Live 12" gives nothing, while "Logic Pro 11" is accepted and "Logic Pro Beta" is
  // not. "Reason12" passes but "Reasonable" does not, and the trailing space in "Logic Pro " is
  // enough to refuse it.
  const Case cases[] = {
      {"Ableton Live 12 Suite", "Ableton Live"}, {"live", "Ableton Live"}, {"Live", "Ableton Live"}, {"Live 12", std::nullopt},
      {"Logic Pro X", "Logic Pro"}, {"LOGIC PRO", "Logic Pro"}, {"Logic Pro 11", "Logic Pro"},
      {"Logic Pro Beta", std::nullopt}, {"logicpro", std::nullopt}, {"Logic Pro ", std::nullopt},
      {"GarageBand 10", "GarageBand"}, {"MainStage", "MainStage"}, {"reaper", "REAPER"}, {"Cubase 13", "Cubase"},
      {"Nuendo", "Nuendo"}, {"Image-Line FL Studio", "FL Studio"}, {"FLStudio", "FL Studio"},
      {"PreSonus Studio One 6", "Studio One"}, {"Pro Tools", "Pro Tools"}, {"ProTools", "Pro Tools"},
      {"bitwig-studio", "Bitwig Studio"}, {"Digital Performer 11", "Digital Performer"}, {"ardour-8.4", "Ardour"},
      {"Mixbus32C", "Mixbus"}, {"Reason 12", "Reason"}, {"reason", "Reason"}, {"Reason12", "Reason"},
      {"Reasonable", std::nullopt}, {"Waveform 13", "Waveform"}, {"Tracktion Waveform", "Waveform"},
      {"My Waveform", std::nullopt}, {"Dorico 5", "Dorico"}, {"Sibelius", "Sibelius"}, {"Finale", "Finale"},
      {"LUNA", "LUNA"}, {"Luna Studio", std::nullopt}, {"", std::nullopt}, {"sleep", std::nullopt},
      // Only ASCII letters are lower-cased.
      {"\xC3\x84rdour", std::nullopt},
  };
  // The name is streamed into the failure message because all rows share this one assertion.
  for (const Case& c : cases) EXPECT_EQ(daw_display_name(c.name), c.display) << c.name;
}

TEST(PluginUsageParsers, BundleNameFromExecutablePath) {
  struct Case {
    const char* path;
    std::optional<std::string> bundle;
  };
  // The first path component ending in ".app" decides, so the nested bundle yields "Outer" and not
  // "Inner". What stands before the suffix must be a real name: an empty one, or the ".." left
  // from "...app", gives none. An invalid byte such as FF comes back as the three bytes of U+FFFD.
  const Case cases[] = {
      {"/Applications/Logic Pro X.app/Contents/MacOS/Logic Pro X", "Logic Pro X"},
      {"/Applications/Audio/REAPER.app/Contents/Plug-Ins/helper", "REAPER"},
      {"Foo.app/", "Foo"},
      {"/Applications//./Bar.app/x", "Bar"},
      {"/a/Outer.app/Contents/Inner.app/x", "Outer"},
      {"/Applications/Logic Pro X", std::nullopt},
      {".app/Contents/MacOS/x", std::nullopt},
      {"/.app/x", std::nullopt},
      {"/a/...app/x", std::nullopt},
      {"./.app/x", std::nullopt},
      {"/usr/bin/sleep", std::nullopt},
      {"/Apps/Bad\xFF.app/x", "Bad\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(app_name_from_executable_path(c.path), c.bundle) << c.path;
}

TEST(PluginUsageParsers, FileListingGivesEachProcessOnce) {
  struct Case {
    const char* output;
    Pairs pairs;
  };
  // In this lsof format the first letter of a line names its field: p for the process id, c for
  // the command, n for a file name. A command with no valid id before it is dropped, as with
  // "cOrphan" and the one after "p12a". 2147483648 is one more than a 32-bit signed id can hold,
  // so "cbig" is dropped too and does not replace the name of process 43.
  const Case cases[] = {
      {"p123\ncLogic Pro X\nn/Library/x\np123\ncLogic Pro X\n", {{123, "Logic Pro X"}}},
      {"cOrphan\np7\ncseven\n", {{7, "seven"}}},
      {"p12a\ncbad\np-3\nc minus \n", {{-3, "minus"}}},
      {"p+9\r\nc nine\r\n\r\nf4\r\n", {{9, "nine"}}},
      {"p 42 \nc\t name \t\nn/x\np43\ncother\np2147483648\ncbig\n", {{42, "name"}, {43, "other"}}},
      {"", {}},
      {"p5\ncna\xFFme\n", {{5, "na\xEF\xBF\xBDme"}}},
  };
  // Vector equality also checks the order, which is that of first appearance in the listing.
  for (const Case& c : cases) EXPECT_EQ(parse_lsof_processes(c.output), c.pairs) << c.output;
}

TEST(PluginUsageParsers, ProcessTableGivesRunningKnownApplications) {
  const std::string table =
      "    1 /sbin/launchd\n"
      "  310 /Applications/Logic Pro X.app/Contents/MacOS/Logic Pro X\n"
      "  311 /Applications/Logic Pro X.app/Contents/MacOS/Helpers/Logic Helper\n"
      "  312 /Applications/Logic Pro.app/Contents/MacOS/Logic Pro\n"
      "  320 /Applications/Safari.app/Contents/MacOS/Safari\n"
      "  330 /Applications/REAPER.app/Contents/Plug-Ins/reaper_host\n"
      "  331 /Applications/REAPER.app/Contents/MacOS/\n"
      "  abc /Applications/Dorico 5.app/Contents/MacOS/Dorico 5\n"
      "  340\n"
      "\n"
      "  350 /Applications/GarageBand.app/Contents/MacOS/GarageBand\r\n";
  const std::vector<RunningApp> apps = parse_running_apps(table);
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].bundle, "Logic Pro X");
  EXPECT_EQ(apps[0].display, "Logic Pro");
  EXPECT_EQ(apps[0].pid, 310);
  EXPECT_EQ(apps[1].bundle, "GarageBand");
  EXPECT_EQ(apps[1].pid, 350);
}

// Tools answering from fixtures, keyed by the joined argument vector; every
// call recorded. A missing key is a tool that cannot be started.
struct FixtureTools {
  std::map<std::string, std::string> answers;
  std::vector<std::string> calls;
  // The returned function refers to this object, so the object must outlive it. Answers added
  // later are seen by the same or any further runner.
  ToolRunner runner() {
    return [this](const std::vector<std::string>& argv) -> tsr::Result<ProcessOutput> {
      std::string key;
      for (const std::string& a : argv) key += (key.empty() ? "" : " ") + a;
      // Recorded before the lookup, so a tool that fails to start still counts as a call.
      calls.push_back(key);
      // The whole argument vector has to match, in order: one extra or missing argument makes the
      // tool look absent.
      const auto it = answers.find(key);
      if (it == answers.end()) return tsr::error("No such file or directory");
      // Each fixture answer counts as a normal exit with status 0.
      return ProcessOutput{true, 0, it->second};
    };
  }
};

class PluginUsage : public ::testing::Test {
 protected:
  // Also fills vst3_ and lv2_, so a test has to call it before using those paths. It creates no
  // files: a candidate is installed only once the test writes it, and the middle one never is.
  PluginUsageSettings settings() {
    PluginUsageSettings s;
    vst3_ = (dir_.path() / "vst3/Tessiro.vst3/Contents/x86_64-linux/Tessiro.so").string();
    lv2_ = (dir_.path() / "lv2/Tessiro.lv2/Tessiro.so").string();
    s.candidates = {vst3_, (dir_.path() / "missing/Tessiro.so").string(), lv2_};
    s.lsof_path = "/fixture/lsof";
    s.ps_path = "/fixture/ps";
    s.own_pid = 1000;
    return s;
  }
  TempDir dir_;
  std::string vst3_;
  std::string lv2_;
};

TEST_F(PluginUsage, NothingInstalledStartsNoTool) {
  FixtureTools tools;
  // None of the candidate files exists yet, so the check must end before it runs even lsof.
  EXPECT_TRUE(plugins_in_use(settings(), tools.runner()).empty());
  EXPECT_TRUE(tools.calls.empty());
}

TEST_F(PluginUsage, HoldersAndRunningApplications) {
  const PluginUsageSettings s = settings();
  app_services_test::write_file(vst3_, "so");
  app_services_test::write_file(lv2_, "so");
  FixtureTools tools;
  // Only the two files written above are expected, in candidate order; the missing candidate must
  // not reach the command line.
  const std::string lsof = "/fixture/lsof -Fpcn -- " + vst3_ + " " + lv2_;
  // Process 1000 is own_pid from settings(), so it must be left out although it holds the plug-in.
  // Process 123 appears twice, once for each file, and must be reported once.
  tools.answers[lsof] =
      "p1000\ncTessiro\nn" + vst3_ + "\n"
      "p201\ncAUHostingServiceXPC_arrow\nn" + vst3_ + "\n"
      "p202\ncAudioComponentRegistrar\n"
      "p123\ncLogic Pro X\nn" + vst3_ + "\np123\ncLogic Pro X\nn" + lv2_ + "\n"
      "p300\ncplugin-helper\n"
      "p400\ncreaper\n"
      "p500\ncstrange\n";
  // Logic's own process names its bundle; the helper lies under Bitwig two levels up;
  // reaper is outside any bundle; "strange" walks 8 parents without finding one.
  tools.answers["/fixture/ps -o ppid=,comm= -p 123"] = "    1 /Applications/Logic Pro X.app/Contents/MacOS/Logic Pro X\n";
  // Each answer gives the parent's id and then the command, so the walk goes from 300 to 299 to
  // 298, where the path names the Bitwig bundle.
  tools.answers["/fixture/ps -o ppid=,comm= -p 300"] = "  299 /opt/helpers/plugin-helper\n";
  tools.answers["/fixture/ps -o ppid=,comm= -p 299"] = "  298 /opt/helpers/host\n";
  tools.answers["/fixture/ps -o ppid=,comm= -p 298"] = "    1 /Applications/Bitwig Studio.app/Contents/MacOS/BitwigStudio\n";
  tools.answers["/fixture/ps -o ppid=,comm= -p 400"] = "    1 reaper\n";
  // Answers exist for ten levels, 500 down to 491. That is more than the walk may ask for, so it
  // is the limit that ends it and not a missing answer.
  for (int pid = 500; pid > 490; --pid)
    tools.answers["/fixture/ps -o ppid=,comm= -p " + std::to_string(pid)] = "  " + std::to_string(pid - 1) + " /usr/bin/strange\n";
  // Of these only GarageBand is new: 123 is already a holder, 1000 is own_pid, and 601 shows as
  // "Logic Pro", which 123 has already given.
  tools.answers["/fixture/ps -axo pid=,comm="] =
      "  123 /Applications/Logic Pro X.app/Contents/MacOS/Logic Pro X\n"
      " 1000 /Applications/Sibelius.app/Contents/MacOS/Sibelius\n"
      "  600 /Applications/GarageBand.app/Contents/MacOS/GarageBand\n"
      "  601 /Applications/Logic Pro.app/Contents/MacOS/Logic Pro\n";

  const std::vector<PluginHolder> holders = plugins_in_use(s, tools.runner());
  // Comparing the JSON text checks field names, null for an unknown application and the order:
  // holders as lsof lists them, then the running applications.
  EXPECT_EQ(tsr::json::to_json_text(holders),
            "[{\"process\":\"AUHostingServiceXPC_arrow\",\"app\":\"an Audio Unit host such as Logic Pro or GarageBand\",\"pid\":201},"
            "{\"process\":\"AudioComponentRegistrar\",\"app\":\"the macOS Audio Unit scanner\",\"pid\":202},"
            "{\"process\":\"Logic Pro X\",\"app\":\"Logic Pro\",\"pid\":123},"
            "{\"process\":\"plugin-helper\",\"app\":\"Bitwig Studio\",\"pid\":300},"
            "{\"process\":\"reaper\",\"app\":\"REAPER\",\"pid\":400},"
            "{\"process\":\"strange\",\"app\":null,\"pid\":500},"
            "{\"process\":\"GarageBand\",\"app\":\"GarageBand\",\"pid\":600}]");
  // lsof once with every installed executable; the walk for "strange" stops after 8 ps runs.
  EXPECT_EQ(std::count(tools.calls.begin(), tools.calls.end(), lsof), 1);
  // The two prefixes match ids 49x and 50x. A walk of eight steps from 500 asks for 500 down to
  // 493, which is one match for "50" and seven for "49".
  EXPECT_EQ(std::count_if(tools.calls.begin(), tools.calls.end(),
                          [](const std::string& c) { return c.rfind("/fixture/ps -o ppid=,comm= -p 49", 0) == 0 ||
                                                            c.rfind("/fixture/ps -o ppid=,comm= -p 50", 0) == 0; }),
            8);
  EXPECT_EQ(std::count(tools.calls.begin(), tools.calls.end(), "/fixture/ps -axo pid=,comm="), 1);
}

TEST_F(PluginUsage, MissingToolsGiveFewerHolders) {
  const PluginUsageSettings s = settings();
  app_services_test::write_file(lv2_, "so");
  app_services_test::CapturedLog log(app_lib::log::Level::Debug);
  FixtureTools tools;
  EXPECT_TRUE(plugins_in_use(s, tools.runner()).empty());
  // The single call is lsof: when it cannot start, the check gives up without trying ps.
  EXPECT_EQ(tools.calls.size(), 1u);

  // lsof answers but ps cannot start: the holders of the listing only.
  tools.answers["/fixture/lsof -Fpcn -- " + lv2_] = "p77\ncardour-8.4\n";
  // The c in "cardour-8.4" is the field letter, so the command is "ardour-8.4", which the table
  // knows without help from ps.
  const auto holders = plugins_in_use(s, tools.runner());
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].app, "Ardour");

  const auto records = log.records();
  // One record for each run: the first from the missing lsof, the second from the missing ps.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].target, "app_lib::update_installer");
  EXPECT_EQ(records[0].level, app_lib::log::Level::Debug);
  EXPECT_EQ(records[0].text, "[update] lsof unavailable, assuming no plugins in use: No such file or directory");
  EXPECT_EQ(records[1].text, "[update] ps unavailable, cannot check for running DAWs: No such file or directory");
}

TEST(PluginUsageSettingsDefaults, TableUnderTheRootsAndHome) {
  const char* old_home = std::getenv("HOME");
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved = old_home != nullptr ? old_home : "";
  ::setenv("HOME", "/home/musician", 1);
  PluginUsageSettings s = default_plugin_usage_settings();
  EXPECT_EQ(s.candidates, (std::vector<std::string>{
                              "/usr/lib/vst3/Tessiro.vst3/Contents/x86_64-linux/Tessiro.so",
                              "/home/musician/.vst3/Tessiro.vst3/Contents/x86_64-linux/Tessiro.so",
                              "/usr/lib/lv2/Tessiro.lv2/Tessiro.so",
                              "/home/musician/.lv2/Tessiro.lv2/Tessiro.so",
                          }));
  EXPECT_EQ(s.lsof_path, "/usr/bin/lsof");
  EXPECT_EQ(s.ps_path, "/bin/ps");
  EXPECT_EQ(s.own_pid, ::getpid());
  ::unsetenv("HOME");
  s = default_plugin_usage_settings();
  // Without HOME the two per-user entries drop out and the two under /usr/lib remain.
  EXPECT_EQ(s.candidates.size(), 2u);
  // A HOME that was unset at the start simply stays unset.
  if (old_home != nullptr) ::setenv("HOME", saved.c_str(), 1);
}

TEST(PluginUsageReal, LsofFindsTheChildHoldingThePlugin) {
  TempDir dir;
  const std::string plugin = (dir.path() / "vst3/Tessiro.vst3/Contents/x86_64-linux/Tessiro.so").string();
  app_services_test::write_file(plugin, "not really a plug-in");

  // A child with the plug-in open on descriptor 3.
  posix_spawn_file_actions_t actions;
  ASSERT_EQ(posix_spawn_file_actions_init(&actions), 0);
  // The open happens in the child, and the descriptor stays open across exec because O_CLOEXEC is
  // not given.
  ASSERT_EQ(posix_spawn_file_actions_addopen(&actions, 3, plugin.c_str(), O_RDONLY, 0), 0);
  std::string program = "/bin/sleep";
  // Long enough to outlast the polling below, yet the child ends by itself if the test is cut
  // short.
  std::string seconds = "30";
  char* argv[] = {program.data(), seconds.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // The tool paths keep their defaults here, so the real lsof and ps are run.
  PluginUsageSettings s;
  s.candidates = {plugin};
  s.own_pid = ::getpid();
  std::vector<PluginHolder> holders;
  // The child opens the file just after it starts.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // An empty result may only mean that the child has not opened the file yet, so the check is
    // repeated up to 100 times, 20 ms apart.
    holders = plugins_in_use(s, app_lib::system_tool_runner());
    if (!holders.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);

  // Asserted only after the child is killed and reaped, because a failing ASSERT leaves the test
  // at once.
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].pid, child);
  EXPECT_EQ(holders[0].process, "sleep");
  EXPECT_EQ(holders[0].app, std::nullopt);
}

}  // namespace
