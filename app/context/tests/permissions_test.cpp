/*
 * Checks the permission table at three levels: which window may call which command, which
 * addresses and paths a scope admits, and the joint decision of facility_call_allowed, which looks
 * at the window, the command and its arguments together. The tests that need a table build their
 * own, so a capability or folder granted in one test never reaches another. The path tests share a
 * fixture that lays out a temporary tree with one folder the table knows and one it does not, and
 * then grants the second to see what changes.
 */
#include "app_context/permissions.hpp"
#include "app_context/page_access.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {
using namespace app_context;
namespace fs = std::filesystem;

// The last field tells a local page from a remote one; the same window with false there is refused
// below.
const CallOrigin kMain{"main", "main", true};
const CallOrigin kKeyboard{"keyboard", "keyboard", true};

TEST(Permissions, CommandsByWindow) {
  PermissionTable table("https://tessiro.example");
  // An exact count, so adding a command to the built-in table or dropping one fails here until the
  // number is changed as well.
  EXPECT_EQ(table.command_count(), 114u);
  struct Case {
    const char* command;
    CallOrigin origin;
    bool granted;
  };
  // Refusals matter as much as grants here. A plugin is not granted as a whole (fs has exists but
  // not read_dir), a window label must match to its end ("mainly" is not "main"), and the command
  // name is case-sensitive ("plugin:Dialog|open").
  const Case cases[] = {
      {"plugin:dialog|open", kMain, true},
      {"plugin:dialog|open", kKeyboard, false},
      {"plugin:dialog|open", {"main", "main", false}, false},  // a remote page
      {"plugin:fs|write_file", kMain, true},
      {"plugin:fs|exists", kMain, true},
      {"plugin:fs|read_dir", kMain, false},
      {"plugin:fs|read_text_file", kMain, true},
      {"plugin:window|set_title", kMain, false},
      {"plugin:window|set_theme", kMain, true},
      {"plugin:webview|set_webview_zoom", kMain, true},
      {"plugin:opener|reveal_item_in_dir", kMain, false},
      {"plugin:event|listen", kKeyboard, false},
      {"plugin:event|listen", {"mainly", "x", true}, false},
      {"plugin:Dialog|open", kMain, false},
      {"plan_generate_full", kMain, false},  // own commands are not in the table
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table.check(c.command, c.origin).has_value(), c.granted)
        << c.command << " from " << c.origin.window;
  }
  // A granted command yields entries whose scope number says what its argument is checked against.
  // Scope 1, given for open_url, is the number that the UrlScope test passes to url_allowed.
  EXPECT_EQ(table.check("plugin:fs|read_file", kMain)->front().scope, 4);
  EXPECT_EQ(table.check("plugin:fs|exists", kMain)->front().scope, 3);
  EXPECT_EQ(table.check("plugin:opener|open_url", kMain)->front().scope, 1);
}

TEST(Permissions, KeyboardCapabilityAddsEventCommands) {
  PermissionTable table("https://tessiro.example");
  // An unknown permission name makes add_capability return false and leaves nothing behind: "x" is
  // absent from the list of capabilities at the end of this test.
  EXPECT_FALSE(table.add_capability("x", "keyboard", "core:event:nothing"));
  EXPECT_FALSE(table.check("plugin:event|emit_to", kKeyboard));
  ASSERT_TRUE(table.add_capability("score-keyboard-window", "keyboard", "core:event:default"));
  // The one name "core:event:default" stands for a set, and each of these four commands must come
  // with it.
  for (const char* c : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
                        "plugin:event|emit_to"}) {
    EXPECT_TRUE(table.check(c, kKeyboard)) << c;
  }
  // The new capability adds event commands only; the keyboard window gains nothing else from it.
  EXPECT_FALSE(table.check("plugin:dialog|open", kKeyboard));
  EXPECT_EQ(table.capabilities(), std::vector<std::string>{"score-keyboard-window"});
}

TEST(Permissions, UrlScope) {
  PermissionTable table("https://tessiro.example");
  EXPECT_TRUE(table.url_allowed(1, "https://tessiro.example/help/start"));
  EXPECT_TRUE(table.url_allowed(1, "https://tessiro.example/"));
  // Each address fails for its own reason: no slash after the host, a longer host that merely
  // starts the same, another scheme, the expected host placed before an @ where it is only user
  // information, the expected address inside another one's path, and a file address. A plain
  // prefix test without the closing slash would let the second and fourth through.
  for (const char* bad : {"https://tessiro.example", "https://tessiro.example.evil.com/",
                          "http://tessiro.example/x", "https://tessiro.example@evil.com/",
                          "https://evil.com/https://tessiro.example/", "file:///etc/passwd"}) {
    EXPECT_FALSE(table.url_allowed(1, bad)) << bad;
  }
  // The address belongs to scope 1, so asking under another scope number must refuse it.
  EXPECT_FALSE(table.url_allowed(2, "https://tessiro.example/x"));
}

// Builds a real folder tree for each test, because the checks depend on what exists on disk and on
// whether it is a file or a folder. GoogleTest makes a fresh fixture object per test, so the table
// starts without the grants of earlier tests.
class PathScopes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the folder name, so two tests of this fixture do not work in the
    // same tree.
    root = fs::temp_directory_path() /
           ("tsr-perm-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run may have left behind if it ended before TearDown.
    fs::remove_all(root);
    home = root / "home" / "ana";
    projects = home / "Documents" / "Tessiro";
    other = root / "volume";
    fs::create_directories(projects);
    fs::create_directories(other / "inner");
    // The upper-case take.MID tests that the extension is compared without regard to case, and
    // run.sh is a file in the right folder with a refused extension.
    for (const fs::path& f : {projects / "song.pdf", projects / "score.musicxml", projects / "run.sh",
                              projects / "take.MID", other / "inner" / "x.mid", other / "y.pdf"}) {
      std::ofstream(f) << "x";
    }
    // A folder with a document's extension: the name alone must not be enough to open it.
    fs::create_directory(projects / "looks.pdf");
    // Only the projects folder is made known here; the volume folder stays outside until a test
    // calls allow_folder.
    table.set_folders({{"PROJECTS", projects}});
  }
  void TearDown() override { fs::remove_all(root); }
  PermissionTable table{"https://tessiro.example"};
  fs::path root, home, projects, other;
};

TEST_F(PathScopes, OpenerOpensOnlyDocuments) {
  EXPECT_TRUE(table.open_path_allowed(projects / "song.pdf"));
  EXPECT_TRUE(table.open_path_allowed(projects / "score.musicxml"));
  EXPECT_TRUE(table.open_path_allowed(projects / "take.MID"));
  EXPECT_FALSE(table.open_path_allowed(projects / "run.sh"));
  EXPECT_FALSE(table.open_path_allowed(projects / "looks.pdf"));  // a folder
  EXPECT_FALSE(table.open_path_allowed(projects / "missing.pdf"));
  // This file exists and has an accepted extension, so its folder is the only ground for refusal;
  // the grant below turns the same question into a yes.
  EXPECT_FALSE(table.open_path_allowed(other / "y.pdf"));
  // A granted folder widens the opener's scope too; the address scope never takes paths.
  table.allow_folder(other, false);
  EXPECT_TRUE(table.open_path_allowed(other / "y.pdf"));
  // The false passed to allow_folder limits the grant to files directly in the folder, so one
  // level deeper is still refused.
  EXPECT_FALSE(table.open_path_allowed(other / "inner" / "x.mid"));
  EXPECT_FALSE(table.path_allowed(1, other / "y.pdf"));
}

// A pattern must cover the whole text, "*" stands for a run of characters and "?" for one, and an
// empty pattern does not match a non-empty label.
TEST(Permissions, GlobPatterns) {
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_TRUE(glob_match("key*", "keyboard"));
  EXPECT_TRUE(glob_match("k?y", "key"));
  EXPECT_FALSE(glob_match("", "main"));
}

}  // namespace

namespace facility_calls {
using namespace app_context;
using tsr::json::Object;
using tsr::json::Value;

TEST_F(PathScopes, FacilityCallsCheckTheirPathsAndAddresses) {
  const std::string in = (projects / "song.pdf").string();
  const std::string out = (other / "y.pdf").string();
  // Begins with the projects folder as text but leaves it once resolved: the two ".." steps climb
  // from home/ana/Documents/Tessiro to home/ana, giving home/ana/bob/x.tsr. A check on the
  // unresolved text would accept it.
  const std::string escape = (projects / ".." / ".." / "bob" / "x.tsr").string();
  struct Case {
    const char* window;
    const char* facility;
    const char* command;
    Value args;
    bool allowed;
  };
  // A missing path or one that is not a string is refused rather than skipped. A rename needs both
  // of its paths allowed, and the new one need not exist yet. The last row has a good path but the
  // wrong window, so a valid argument cannot make up for a missing grant.
  const Case cases[] = {
      {"main", "event", "listen", Value(Object{{"event", "x"}}), true},
      {"keyboard", "event", "listen", Value(Object{{"event", "x"}}), false},
      {"main", "fs", "write_file", Value(Object{{"path", in}}), true},
      {"main", "fs", "write_file", Value(Object{{"path", out}}), false},
      {"main", "fs", "write_file", Value(Object{{"path", escape}}), false},
      {"main", "fs", "write_file", Value(Object{}), false},  // no path at all
      {"main", "fs", "read_file", Value(Object{{"path", 7}}), false},
      {"main", "fs", "rename", Value(Object{{"oldPath", in}, {"newPath", in + ".bak"}}), true},
      {"main", "fs", "rename", Value(Object{{"oldPath", in}, {"newPath", out}}), false},
      {"main", "fs", "exists", Value(Object{{"path", in}}), true},
      {"main", "fs", "exists", Value(Object{{"path", out}}), false},
      {"main", "opener", "open_url", Value(Object{{"url", "https://tessiro.example/help"}}), true},
      {"main", "opener", "open_url", Value(Object{{"url", "https://evil.example/"}}), false},
      {"main", "opener", "open_path", Value(Object{{"path", in}}), true},
      {"main", "opener", "open_path", Value(Object{{"path", (projects / "run.sh").string()}}), false},
      {"keyboard", "fs", "write_file", Value(Object{{"path", in}}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(facility_call_allowed(table, c.window, c.facility, c.command, c.args), c.allowed)
        << c.window << " " << c.facility << "|" << c.command;
  }
  // The same write to the outside folder that was refused above passes once the folder is granted,
  // with no new table needed.
  table.allow_folder(other, false);
  EXPECT_TRUE(facility_call_allowed(table, "main", "fs", "write_file", Value(Object{{"path", out}})));
}

}  // namespace facility_calls
