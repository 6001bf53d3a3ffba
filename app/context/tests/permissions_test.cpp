#include "app_context/permissions.hpp"
#include "app_context/page_access.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {
using namespace app_context;
namespace fs = std::filesystem;

const CallOrigin kMain{"main", "main", true};
const CallOrigin kKeyboard{"keyboard", "keyboard", true};

TEST(Permissions, CommandsByWindow) {
  PermissionTable table("https://tessiro.example");
  EXPECT_EQ(table.command_count(), 112u);
  struct Case {
    const char* command;
    CallOrigin origin;
    bool granted;
  };
  const Case cases[] = {
      {"plugin:dialog|open", kMain, true},
      {"plugin:dialog|open", kKeyboard, false},
      {"plugin:dialog|open", {"main", "main", false}, false},  // a remote page
      {"plugin:fs|write_file", kMain, true},
      {"plugin:fs|exists", kMain, false},
      {"plugin:fs|read_dir", kMain, false},
      {"plugin:fs|read_text_file", kMain, false},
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
  EXPECT_EQ(table.check("plugin:fs|read_file", kMain)->front().scope, 4);
  EXPECT_EQ(table.check("plugin:opener|open_url", kMain)->front().scope, 1);
}

TEST(Permissions, KeyboardCapabilityAddsEventCommands) {
  PermissionTable table("https://tessiro.example");
  EXPECT_FALSE(table.add_capability("x", "keyboard", "core:event:nothing"));
  EXPECT_FALSE(table.check("plugin:event|emit_to", kKeyboard));
  ASSERT_TRUE(table.add_capability("score-keyboard-window", "keyboard", "core:event:default"));
  for (const char* c : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
                        "plugin:event|emit_to"}) {
    EXPECT_TRUE(table.check(c, kKeyboard)) << c;
  }
  EXPECT_FALSE(table.check("plugin:dialog|open", kKeyboard));
  EXPECT_EQ(table.capabilities(), std::vector<std::string>{"score-keyboard-window"});
}

TEST(Permissions, UrlScope) {
  PermissionTable table("https://tessiro.example");
  EXPECT_TRUE(table.url_allowed(1, "https://tessiro.example/help/start"));
  EXPECT_TRUE(table.url_allowed(1, "https://tessiro.example/"));
  for (const char* bad : {"https://tessiro.example", "https://tessiro.example.evil.com/",
                          "http://tessiro.example/x", "https://tessiro.example@evil.com/",
                          "https://evil.com/https://tessiro.example/", "file:///etc/passwd"}) {
    EXPECT_FALSE(table.url_allowed(1, bad)) << bad;
  }
  EXPECT_FALSE(table.url_allowed(2, "https://tessiro.example/x"));
}

class PathScopes : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("tsr-perm-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    home = root / "home" / "ana";
    other = root / "volume";
    fs::create_directories(home / "Documents" / "Tessiro");
    fs::create_directories(other / "inner");
    for (const fs::path& f : {home / "Documents" / "song.pdf", home / "score.musicxml",
                              home / "run.sh", home / "take.MID", other / "inner" / "x.mid",
                              other / "y.pdf"}) {
      std::ofstream(f) << "x";
    }
    fs::create_directory_symlink(other, home / "link-out");
    fs::create_directory(home / "looks.pdf");
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root, home, other;
};

TEST_F(PathScopes, HomeScopeOnCanonicalPaths) {
  PermissionTable table("https://tessiro.example");
  struct Case {
    fs::path path;
    bool allowed;
  };
  const Case cases[] = {
      {home / "Documents" / "song.pdf", true},
      {home / "Documents" / "new-file.tsr", true},           // not there yet
      {home / "Documents" / "Tessiro" / "a" / "b.tsr", true},
      {home, false},                                         // the folder itself
      {home / ".." / "bob" / "x", false},
      {home / "Documents" / ".." / ".." / "bob" / "x", false},
      {home / "nope" / ".." / ".." / "bob", false},
      {home / "link-out" / "y.pdf", false},                  // symlink leaving home
      {other / "y.pdf", false},
      {"relative/path.tsr", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table.path_allowed(3, c.path, home), c.allowed) << c.path;
  }
  // A granted folder widens the home scopes.
  table.allow_folder(other, false);
  EXPECT_TRUE(table.path_allowed(4, other / "y.pdf", home));
  EXPECT_FALSE(table.path_allowed(4, other / "inner" / "x.mid", home));
  table.allow_folder(other, true);
  EXPECT_TRUE(table.path_allowed(4, other / "inner" / "x.mid", home));
  EXPECT_TRUE(table.path_allowed(4, home / "link-out" / "y.pdf", home));
  EXPECT_FALSE(table.path_allowed(1, other / "y.pdf", home));  // the address scope
}

TEST_F(PathScopes, OpenerOpensOnlyDocuments) {
  PermissionTable table("https://tessiro.example");
  EXPECT_TRUE(table.open_path_allowed(home / "Documents" / "song.pdf", home));
  EXPECT_TRUE(table.open_path_allowed(home / "score.musicxml", home));
  EXPECT_TRUE(table.open_path_allowed(home / "take.MID", home));
  EXPECT_FALSE(table.open_path_allowed(home / "run.sh", home));
  EXPECT_FALSE(table.open_path_allowed(home / "looks.pdf", home));  // a folder
  EXPECT_FALSE(table.open_path_allowed(home / "missing.pdf", home));
  EXPECT_FALSE(table.open_path_allowed(other / "y.pdf", home));
}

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
  PermissionTable table("https://tessiro.example");
  const std::string in = (home / "Documents" / "song.pdf").string();
  const std::string out = (other / "y.pdf").string();
  const std::string escape = (home / "Documents" / ".." / ".." / "bob" / "x.tsr").string();
  struct Case {
    const char* window;
    const char* facility;
    const char* command;
    Value args;
    bool allowed;
  };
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
      {"main", "fs", "exists", Value(Object{{"path", in}}), false},
      {"main", "opener", "open_url", Value(Object{{"url", "https://tessiro.example/help"}}), true},
      {"main", "opener", "open_url", Value(Object{{"url", "https://evil.example/"}}), false},
      {"main", "opener", "open_path", Value(Object{{"path", in}}), true},
      {"main", "opener", "open_path", Value(Object{{"path", (home / "run.sh").string()}}), false},
      {"keyboard", "fs", "write_file", Value(Object{{"path", in}}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(facility_call_allowed(table, c.window, c.facility, c.command, c.args, home), c.allowed)
        << c.window << " " << c.facility << "|" << c.command;
  }
  table.allow_folder(other, false);
  EXPECT_TRUE(facility_call_allowed(table, "main", "fs", "write_file", Value(Object{{"path", out}}), home));
}

}  // namespace facility_calls
