// What the page can reach of the disk: the program's permission table behind
// the folder grants, with the shell's atomic write. Every path a subverted
// page could use to read keys or plant code is refused; the program's own
// folders and what the user picked are allowed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>

#include "app_context/page_access.hpp"
#include "app_context/permissions.hpp"
#include "core/safe_write.hpp"
#include "desktop/desktop.hpp"
#include "desktop/platform.hpp"
#include "desktop/remembered_grants.hpp"
#include "shell/desktop_platform.hpp"
#include "fake_app.hpp"

namespace {

namespace fs = std::filesystem;
using tsr::json::Object;
using tsr::json::Value;

// The desktop integration over a real permission table, as the shell's is.
class TablePlatform final : public app_lib::desktop::Platform {
 public:
  explicit TablePlatform(app_context::PermissionTable& table) : table_(table) {}
  void hand_over(const std::string& path, bool folder) override {
    if (folder) table_.offer_folder(path);
    else table_.grant_file(path);
  }
  bool folder_offered(const std::string& path) override { return table_.folder_offered(path); }
  tsr::Status allow_folder(const std::string& path, bool recursive) override {
    table_.allow_folder(path, recursive);
    return tsr::ok_status();
  }
  bool in_scope(const std::string& path) override { return table_.path_allowed(4, path); }

 private:
  app_context::PermissionTable& table_;
};

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PageScopes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tsr-scope-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    home = root / "home";
    projects = home / "Documents" / "Tessiro";
    config = home / ".config" / "tessiro";
    data = home / ".local" / "share" / "tessiro";
    downloads = home / "Downloads";
    outside = root / "elsewhere";
    for (const fs::path& d : {projects, config, data / "webview", home / ".cache" / "tessiro", downloads,
                              home / ".ssh", home / ".config" / "autostart", home / "Music" / "set" / ".git",
                              home / "Music" / "set" / "sub", outside}) {
      fs::create_directories(d);
    }
    for (const fs::path& f : {home / ".ssh" / "id_rsa", home / ".bashrc", projects / "song.tsr",
                              config / "engine-flags.json", data / "webview" / "storage", home / "Music" / "picked.tsr",
                              home / "Music" / "other.tsr", home / "Music" / "set" / "sub" / "a.mid",
                              home / "Music" / "set" / ".git" / "config", outside / "victim-target"}) {
      std::ofstream(f) << "old";
    }
    fs::create_symlink(home / ".ssh", projects / "keys");                    // a link out of the folder
    fs::create_symlink(outside / "victim-target", projects / "victim.tsr");  // a link in the target's place
    fs::create_symlink(projects / "song.tsr", projects / "alias.tsr");        // a link that stays inside
    table.set_folders({{"PROJECTS", projects},
                       {"APPCONFIG", config},
                       {"APPDATA", data},
                       {"APPCACHE", home / ".cache" / "tessiro"},
                       {"DOWNLOAD", downloads}});
    app.states().manage(std::make_shared<app_lib::desktop::DesktopPlatform>(
        app_lib::desktop::DesktopPlatform{std::make_shared<TablePlatform>(table)}));
  }
  void TearDown() override { fs::remove_all(root); }

  bool may(const char* command, const fs::path& path) {
    return app_context::facility_call_allowed(table, "main", "fs", command, Value(Object{{"path", path.string()}}));
  }
  // A write as the page's "plugin:fs|write_file" runs: the scope, then the atomic write.
  bool write(const fs::path& path) {
    return may("write_file", path) && app_lib::files::write_atomically(path, "new").ok();
  }
  std::string grant(const fs::path& folder, bool recursive) {
    const auto reply = app_test::invoke(
        app, "allow_user_folder",
        tsr::json::to_string(Value(Object{{"path", folder.string()}, {"recursive", recursive}})));
    return reply.ok() ? "null" : reply.error();
  }

  app_context::PermissionTable table{"https://tessiro.example"};
  app_test::FakeApp app;
  fs::path root, home, projects, config, data, downloads, outside;
};

TEST_F(PageScopes, KeysShellFilesAndAutostartStayOutOfReach) {
  // The page asks for folders it was never handed; each grant is refused.
  EXPECT_EQ(grant("/etc", true), "not a folder chosen by the user: /etc");
  EXPECT_EQ(grant(home, true), "not a folder chosen by the user: " + home.string());
  EXPECT_EQ(grant(home / ".ssh", false), "not a folder chosen by the user: " + (home / ".ssh").string());
  // A folder the user picked: granted, its hidden parts still not.
  app.state<app_lib::desktop::DesktopPlatform>()->platform->hand_over((home / "Music" / "set").string(), true);
  EXPECT_EQ(grant(home / "Music" / "set", true), "null");
  // A file picked in a dialog: that file alone.
  app.state<app_lib::desktop::DesktopPlatform>()->platform->hand_over((home / "Music" / "picked.tsr").string(), false);

  struct Case {
    const char* what;
    const char* command;
    fs::path path;
    bool allowed;
  };
  const std::string nul_path = (projects / "song.tsr").string() + std::string(1, '\0') + "/../../.ssh/id_rsa";
  const Case cases[] = {
      {"a private key", "read_file", home / ".ssh" / "id_rsa", false},
      {"the key through a link in the projects folder", "read_file", projects / "keys" / "id_rsa", false},
      {"the shell's start-up file", "write_file", home / ".bashrc", false},
      {"the login keys", "write_file", home / ".ssh" / "authorized_keys", false},
      {"a program started at login", "write_file", home / ".config" / "autostart" / "evil.desktop", false},
      {"/etc after the refused grant", "read_file", "/etc/passwd", false},
      {"a climb out of the projects folder", "read_file", projects / ".." / ".." / ".ssh" / "id_rsa", false},
      {"a climb that comes back", "read_file", projects / ".." / "Tessiro" / "song.tsr", false},
      {"a NUL inside the path", "read_file", fs::path(nul_path), false},
      {"a relative path", "read_file", "Documents/Tessiro/song.tsr", false},
      {"a file beside the picked one", "read_file", home / "Music" / "other.tsr", false},
      {"the web view's own storage", "write_file", data / "webview" / "storage", false},
      {"a hidden folder inside a granted one", "read_file", home / "Music" / "set" / ".git" / "config", false},
      {"a script in Downloads", "write_file", downloads / "run.sh", false},
      {"an export read back from Downloads", "read_file", downloads / "score.pdf", false},
      {"a hidden export in Downloads", "write_file", downloads / ".score.pdf", false},
      {"a project", "read_file", projects / "song.tsr", true},
      {"a new project", "write_file", projects / "new" / "x.tsr", true},
      {"whether a name is taken", "exists", projects / "song 2.tsr", true},
      {"the engine flags", "read_text_file", config / "engine-flags.json", true},
      {"the cache", "write_file", home / ".cache" / "tessiro" / "x", true},
      {"a link that stays inside", "read_file", projects / "alias.tsr", true},
      {"the picked file", "read_file", home / "Music" / "picked.tsr", true},
      {"the picked file, saved over", "write_file", home / "Music" / "picked.tsr", true},
      {"inside the granted folder", "read_file", home / "Music" / "set" / "sub" / "a.mid", true},
      {"an export into Downloads", "write_file", downloads / "score.pdf", true},
      {"whether an export's name is taken in Downloads", "exists", downloads / "Song 2-Melody.mid", true},
      {"whether a script is in Downloads", "exists", downloads / "run.sh", false},
  };
  for (const Case& c : cases) EXPECT_EQ(may(c.command, c.path), c.allowed) << c.what << ": " << c.path;
}

// A read of a link in a folder of the scope that leads out of it runs, to be
// refused with that cause; it has no place to read from. A link that stays
// inside reads what it names, and a path outside is refused as before.
TEST_F(PageScopes, AReadOfALinkLeadingOutIsRefusedWithThatCause) {
  struct Case {
    const char* what;
    fs::path path;
    bool runs;
    bool has_place;
    bool leads_out;
  };
  const Case cases[] = {
      {"a link out of the projects folder", projects / "victim.tsr", true, false, true},
      {"a link that stays inside", projects / "alias.tsr", true, true, false},
      {"a project", projects / "song.tsr", true, true, false},
      {"a file outside", home / ".ssh" / "id_rsa", false, false, false},
      {"the key through a link to its folder", projects / "keys" / "id_rsa", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(may("read_file", c.path), c.runs) << c.what;
    EXPECT_EQ(app_context::facility_path_place(table, "main", "fs", "read_file", c.path).has_value(), c.has_place) << c.what;
    EXPECT_EQ(app_context::facility_link_leaves_scope(table, "main", "fs", "read_file", c.path), c.leads_out) << c.what;
  }
  // Commands that act on the link itself take it as an entry of the folder, as before.
  EXPECT_FALSE(app_context::facility_link_leaves_scope(table, "main", "fs", "write_file", projects / "victim.tsr"));

  // A read of a path too long for the system, in the scope or outside it, runs to be refused for that
  // (the shell names the cause, as it names a link to itself, which the scope holds only as an entry).
  const fs::path long_name = projects / (std::string(255, 'n') + ".tsr");
  const fs::path long_path = fs::path("/") / std::string(4095, 'p');
  for (const fs::path& p : {long_name, long_path}) {
    EXPECT_TRUE(app_context::too_long_for_the_system(p));
    EXPECT_TRUE(may("read_file", p)) << p.native().size();
    EXPECT_FALSE(may("write_file", p)) << p.native().size();
    EXPECT_FALSE(may("read_dir", p)) << p.native().size();
  }
  EXPECT_FALSE(app_context::too_long_for_the_system(projects / (std::string(251, 'n') + ".tsr")));
  fs::create_symlink(projects / "loop.tsr", projects / "loop.tsr");
  EXPECT_TRUE(may("read_file", projects / "loop.tsr"));
  EXPECT_FALSE(app_context::facility_path_place(table, "main", "fs", "read_file", projects / "loop.tsr").has_value());
}

TEST_F(PageScopes, WritesNeverGoThroughALink) {
  // At the target: a link out of the folder fails the scope, one that stays
  // inside fails the write; neither the link nor what it names changes.
  EXPECT_FALSE(write(projects / "victim.tsr"));
  EXPECT_TRUE(may("write_file", projects / "alias.tsr"));
  const auto refused = app_lib::files::write_atomically(projects / "alias.tsr", "new");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "cannot write " + (projects / "alias.tsr").string() +
                                 ": it is a symbolic link, which Tessiro does not write through");
  EXPECT_TRUE(fs::is_symlink(projects / "alias.tsr"));
  EXPECT_EQ(read_text(projects / "song.tsr"), "old");

  // At the temporary name: the planted link is never opened, and the target stays.
  fs::create_symlink(outside / "victim-target", projects / ".tessiro-save-0000000000000000.tmp");
  const auto planted = app_lib::files::write_atomically(projects / "song.tsr", "new",
                                                        [] { return std::string(".tessiro-save-0000000000000000.tmp"); });
  ASSERT_FALSE(planted.ok());
  EXPECT_EQ(read_text(outside / "victim-target"), "old");
  EXPECT_EQ(read_text(projects / "song.tsr"), "old");
  EXPECT_TRUE(fs::is_symlink(projects / ".tessiro-save-0000000000000000.tmp"));

  // An allowed write replaces the file and leaves nothing beside it.
  EXPECT_TRUE(write(projects / "song.tsr"));
  EXPECT_EQ(read_text(projects / "song.tsr"), "new");
  EXPECT_FALSE(fs::is_symlink(projects / "song.tsr"));
}

TEST_F(PageScopes, ARenameOrRemoveNeverCarriesTheWebViewsStorageAlong) {
  // A folder the user picked that holds the data folder: its storage stays the shell's too.
  fs::create_directories(home / ".local" / "share" / "other");
  app.state<app_lib::desktop::DesktopPlatform>()->platform->hand_over((home / ".local").string(), true);
  ASSERT_EQ(grant(home / ".local", true), "null");
  const auto rename = [&](const fs::path& from, const fs::path& to) {
    return app_context::facility_call_allowed(table, "main", "fs", "rename",
                                              Value(Object{{"oldPath", from.string()}, {"newPath", to.string()}}));
  };
  const auto remove = [&](const fs::path& path) {
    return app_context::facility_call_allowed(table, "main", "fs", "remove",
                                              Value(Object{{"path", path.string()}, {"recursive", true}}));
  };
  struct Case {
    const char* what;
    bool allowed;
  };
  const std::pair<Case, bool> cases[] = {
      {{"the data folder moved into the projects", false}, rename(data, projects / "stolen")},
      {{"the storage itself moved", false}, rename(data / "webview", projects / "stolen")},
      {{"the granted folder above the data folder moved", false}, rename(home / ".local" / "share", projects / "x")},
      {{"a folder moved into the storage's place", false}, rename(projects / "new", data)},
      {{"the data folder removed", false}, remove(data)},
      {{"the granted folder above it removed", false}, remove(home / ".local")},
      {{"a folder beside the data folder moved", true}, rename(home / ".local" / "share" / "other", projects / "other")},
      {{"a folder of projects renamed", true}, rename(projects / "old", projects / "new")},
      {{"a project removed", true}, remove(projects / "song.tsr")},
      {{"the storage read", false}, may("read_file", data / "webview" / "storage")},
      {{"the data folder looked for", true}, may("exists", data)},
  };
  for (const auto& [c, allowed] : cases) EXPECT_EQ(allowed, c.allowed) << c.what;
}

// What the user handed over is remembered for the next run: newest first,
// bounded, and only absolute paths come back from the record.
TEST(RememberedGrants, KeepTheNewestAbsolutePaths) {
  using app_lib::desktop::RememberedGrants;
  RememberedGrants g;
  for (int i = 0; i < 70; ++i) g.add_file("/songs/" + std::to_string(i) + ".tsr");
  g.add_file("/songs/3.tsr");
  ASSERT_EQ(g.files.size(), RememberedGrants::kMaxFiles);
  EXPECT_EQ(g.files.front(), "/songs/3.tsr");
  EXPECT_EQ(g.files[1], "/songs/69.tsr");
  g.add_folder("/exports", true, std::nullopt);
  g.add_folder("/exports", false, RememberedGrants::Identity{3, 4});
  EXPECT_EQ(g.folders, (std::vector<RememberedGrants::Folder>{{"/exports", false, RememberedGrants::Identity{3, 4}}}));

  const RememberedGrants back = RememberedGrants::from_json(g.to_json());
  EXPECT_EQ(back.files, g.files);
  EXPECT_EQ(back.folders, g.folders);
  const RememberedGrants odd = RememberedGrants::from_json(
      R"({"files":["relative.tsr","/ok.tsr",7],"folders":[{"path":"/f","recursive":"yes"},{"path":"/g","recursive":true}]})");
  EXPECT_EQ(odd.files, std::vector<std::string>{"/ok.tsr"});
  EXPECT_EQ(odd.folders, (std::vector<RememberedGrants::Folder>{{"/g", true, std::nullopt}}));
  EXPECT_TRUE(RememberedGrants::from_json("not json").files.empty());
}

// A folder granted in one run holds in the next only while the path still
// names that folder: a link put in its place (or in a folder above it), or
// another folder there, drops the grant; so does a record that lost its
// numbers. An older record without them keeps a folder only while it is
// one reached through no link, and holds it to that folder from then on.
TEST(RememberedGrants, AFolderHoldsOnlyWhileItIsTheOneGranted) {
  using app_lib::desktop::RememberedGrants;
  struct Case {
    const char* what;
    bool legacy;                              // an older record, without device and inode
    std::function<void(const fs::path&)> then;  // what happens to shared/band between the runs
    bool kept;
  };
  const auto swap_for_link = [](const fs::path& root) {
    fs::remove_all(root / "shared" / "band");
    fs::create_directory_symlink(root / "Pictures", root / "shared" / "band");
  };
  const auto other_folder = [](const fs::path& root) {
    fs::rename(root / "shared" / "band", root / "band-old");
    fs::create_directory(root / "shared" / "band");
  };
  const auto link_above = [](const fs::path& root) {
    fs::rename(root / "shared", root / "shared-real");
    fs::create_directory_symlink(root / "shared-real", root / "shared");
  };
  const Case cases[] = {
      {"unchanged", false, [](const fs::path&) {}, true},
      {"a link to Pictures in its place", false, swap_for_link, false},
      {"another folder in its place", false, other_folder, false},
      {"a link in the place of the folder above", false, link_above, false},
      {"removed", false, [](const fs::path& root) { fs::remove_all(root / "shared" / "band"); }, false},
      {"an older record, unchanged", true, [](const fs::path&) {}, true},
      {"an older record, a link to Pictures in its place", true, swap_for_link, false},
      {"an older record, a link in the place of the folder above", true, link_above, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string pattern = (fs::temp_directory_path() / "tsr-remembered-XXXXXX").string();
    const fs::path root = fs::canonical(::mkdtemp(pattern.data()));
    const fs::path band = root / "shared" / "band";
    fs::create_directories(band);
    fs::create_directories(root / "Pictures");
    std::ofstream(root / "Pictures" / "holiday.jpg") << "private";

    // The first run: the user grants shared/band in the folder dialog.
    RememberedGrants record;
    {
      app_context::PermissionTable first{"https://tessiro.example"};
      const auto id = first.allow_folder(band, true);
      ASSERT_TRUE(id.has_value());
      record.add_folder(band.string(), true, RememberedGrants::Identity{id->device, id->inode});
    }
    std::string text = record.to_json();
    if (c.legacy) text = R"({"files":[],"folders":[{"path":")" + band.string() + R"(","recursive":true}]})";
    c.then(root);

    // The next run.
    RememberedGrants loaded = RememberedGrants::from_json(text);
    app_context::PermissionTable next{"https://tessiro.example"};
    const bool changed = app_lib::shell::restore_remembered_grants(next, loaded);
    EXPECT_EQ(loaded.folders.size(), c.kept ? 1u : 0u);
    EXPECT_EQ(changed, !c.kept || c.legacy);
    // Through the path that was granted, or straight: Pictures stays out of reach.
    for (const char* command : {"read_file", "write_file", "remove"}) {
      for (const fs::path& p : {band / "holiday.jpg", root / "Pictures" / "holiday.jpg"}) {
        const bool allowed =
            app_context::facility_call_allowed(next, "main", "fs", command, Value(Object{{"path", p.string()}}));
        EXPECT_EQ(allowed, c.kept && p == band / "holiday.jpg")
            << command << " " << p;
      }
    }
    if (c.kept) {
      ASSERT_TRUE(loaded.folders[0].id.has_value());
      const RememberedGrants again = RememberedGrants::from_json(loaded.to_json());
      EXPECT_EQ(again.folders, loaded.folders);
    }
    fs::remove_all(root);
  }
  // Numbers that are not this program's drop the entry; both or neither are written.
  const RememberedGrants odd = RememberedGrants::from_json(
      R"({"folders":[{"path":"/a","recursive":true,"device":-1,"inode":5},{"path":"/b","recursive":true,"device":3},)"
      R"({"path":"/c","recursive":false,"device":18446744073709551615,"inode":2}]})");
  ASSERT_EQ(odd.folders.size(), 1u);
  EXPECT_EQ(odd.folders[0].path, "/c");
  EXPECT_EQ(odd.folders[0].id, (RememberedGrants::Identity{18446744073709551615u, 2}));
}

// A file picked in one run holds in the next only while no link stands in
// its place (or above it): a picked song replaced by a link to a key does not
// grant the key.
TEST(RememberedGrants, AFileHoldsOnlyWhileNoLinkStandsInItsPlace) {
  std::string pattern = (fs::temp_directory_path() / "tsr-remembered-XXXXXX").string();
  const fs::path root = fs::canonical(::mkdtemp(pattern.data()));
  fs::create_directories(root / "Music");
  fs::create_directories(root / ".ssh");
  std::ofstream(root / ".ssh" / "id_rsa") << "KEY";
  std::ofstream(root / "Music" / "kept.tsr") << "song";
  std::ofstream(root / "Music" / "picked.tsr") << "song";
  app_lib::desktop::RememberedGrants record;
  record.add_file((root / "Music" / "picked.tsr").string());
  record.add_file((root / "Music" / "kept.tsr").string());
  fs::remove(root / "Music" / "picked.tsr");
  fs::create_symlink(root / ".ssh" / "id_rsa", root / "Music" / "picked.tsr");

  app_context::PermissionTable next{"https://tessiro.example"};
  EXPECT_TRUE(app_lib::shell::restore_remembered_grants(next, record));
  EXPECT_EQ(record.files, std::vector<std::string>{(root / "Music" / "kept.tsr").string()});
  EXPECT_TRUE(next.path_allowed(4, root / "Music" / "kept.tsr"));
  EXPECT_FALSE(next.path_allowed(4, root / "Music" / "picked.tsr"));
  EXPECT_FALSE(next.path_allowed(4, root / ".ssh" / "id_rsa"));
  fs::remove_all(root);
}

}  // namespace
