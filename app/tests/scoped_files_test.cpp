// The page's file commands as the shell runs them: the permission hook's
// check, then the command reaching its path from the folder that lets it in.
// Another thread swaps a folder inside a granted one with a link to a secret
// folder (RENAME_EXCHANGE in a loop) while reads, folder lists, writes,
// removes, renames and new folders run: each reaches the granted folder's own
// files or fails, and the secret folder is never read, listed or changed.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app_context/page_access.hpp"
#include "app_context/permissions.hpp"
#include "shell/scoped_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace scoped = app_lib::shell::scoped;
using tsr::json::Object;
using tsr::json::Value;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

class ScopedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tsr-scoped-XXXXXX").string();
    root = fs::canonical(::mkdtemp(pattern.data()));
    granted = root / "home" / "band";
    secret = root / "home" / ".ssh";
    fs::create_directories(granted / "sub");
    fs::create_directories(secret);
    std::ofstream(granted / "sub" / "a.txt") << "mine";
    std::ofstream(granted / "sub" / "b.txt") << "b";
    std::ofstream(secret / "a.txt") << "SECRET";
    std::ofstream(secret / "b.txt") << "secret b";
    std::ofstream(secret / "id_rsa") << "KEY";
    std::ofstream(secret / "r.txt") << "secret r";
    fs::create_directory_symlink(secret, granted / "swap");
    ASSERT_TRUE(table.allow_folder(granted, true).has_value());
  }
  void TearDown() override {
    scoped::use_component_walk(false);
    fs::remove_all(root);
  }

  // The hook's check, then the place where the command runs.
  std::optional<app_context::PathPlace> place(const char* command, const fs::path& p) {
    if (!app_context::facility_call_allowed(table, "main", "fs", command, Value(Object{{"path", p.string()}})))
      return std::nullopt;
    return app_context::facility_path_place(table, "main", "fs", command, p);
  }
  // Both places of a rename, each path checked as the hook checks it.
  std::optional<std::pair<app_context::PathPlace, app_context::PathPlace>> rename_places(const fs::path& from,
                                                                                         const fs::path& to) {
    if (!app_context::facility_call_allowed(table, "main", "fs", "rename",
                                            Value(Object{{"oldPath", from.string()}, {"newPath", to.string()}})))
      return std::nullopt;
    auto a = app_context::facility_path_place(table, "main", "fs", "rename", from);
    auto b = app_context::facility_path_place(table, "main", "fs", "rename", to);
    if (!a || !b) return std::nullopt;
    return std::pair{*a, *b};
  }

  app_context::PermissionTable table{"https://tessiro.example"};
  fs::path root, granted, secret;
};

// Swaps two entries with RENAME_EXCHANGE until stopped, for at most 30 s
// and 10 million swaps.
class Swapper {
 public:
  Swapper(const fs::path& a, const fs::path& b)
      : thread_([this, a, b] {
          const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          while (!stop_.load() && swaps_.load() < 10'000'000 && std::chrono::steady_clock::now() < end) {
            if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) swaps_.fetch_add(1);
          }
        }) {}
  ~Swapper() { stop(); }
  void stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  long swaps() const { return swaps_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

TEST_F(ScopedFiles, AFolderSwappedForALinkMidCommandLeadsNowhereElse) {
  for (const bool component_walk : {false, true}) {
    SCOPED_TRACE(component_walk ? "one component at a time" : "openat2");
    scoped::use_component_walk(component_walk);
    const fs::path sub = granted / "sub";
    int reads = 0, read_secret = 0, listed_secret = 0;
    Swapper swapper(sub, granted / "swap");
    // Each command needs the real folder in place for its whole walk, which a
    // loaded machine may not give for a while: after the first 1,500 commands
    // the loop goes on until a read got through and the swapper has swapped
    // enough, for at most 20 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 1500 || ((reads == 0 || swapper.swaps() <= 100) && std::chrono::steady_clock::now() < deadline);
         ++i) {
      switch (i % 6) {
        case 0:
          if (const auto at = place("read_file", sub / "a.txt")) {
            const auto bytes = scoped::read_file(*at, sub / "a.txt");
            reads += bytes.ok() && bytes.value() == "mine";
            read_secret += bytes.ok() && bytes.value() != "mine";
          }
          break;
        case 1:
          if (const auto at = place("read_dir", sub)) {
            const auto list = scoped::list_folder(*at, sub);
            listed_secret += list.ok() && tsr::json::to_string(list.value()).find("id_rsa") != std::string::npos;
          }
          break;
        case 2:
          if (const auto at = place("write_file", sub / "new.txt")) (void)scoped::write_file(*at, sub / "new.txt", "page");
          break;
        case 3:
          // A file of both folders goes only from the granted one, and comes back.
          if (i % 12 == 3) {
            if (const auto at = place("remove", sub / "r.txt")) (void)scoped::remove(*at, sub / "r.txt", false);
          } else if (const auto at = place("write_file", sub / "r.txt")) {
            (void)scoped::write_file(*at, sub / "r.txt", "r");
          }
          break;
        case 4: {
          const auto places = rename_places(sub / "b.txt", sub / "c.txt");
          if (places && scoped::rename(places->first, places->second, sub / "b.txt").ok())
            (void)scoped::rename(places->second, places->first, sub / "c.txt");
          break;
        }
        case 5:
          if (const auto at = place("mkdir", sub / "made")) {
            if (scoped::make_folder(*at, sub / "made", false).ok()) (void)scoped::remove(*at, sub / "made", true);
          }
          break;
      }
    }
    swapper.stop();
    EXPECT_GT(swapper.swaps(), 100);
    EXPECT_GT(reads, 0);  // the granted folder's own file was read meanwhile
    EXPECT_EQ(read_secret, 0);
    EXPECT_EQ(listed_secret, 0);
    EXPECT_EQ(names_in(secret), (std::set<std::string>{"a.txt", "b.txt", "id_rsa", "r.txt"}));
    EXPECT_EQ(read_text(secret / "a.txt"), "SECRET");
    EXPECT_EQ(read_text(secret / "b.txt"), "secret b");
    EXPECT_EQ(read_text(secret / "r.txt"), "secret r");
    // The swaps left the real folder under one of the two names: back in place.
    if (fs::is_symlink(sub)) {
      ASSERT_EQ(::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, (granted / "swap").c_str(), RENAME_EXCHANGE), 0);
    }
  }
}

TEST_F(ScopedFiles, AGrantedFolderReplacedInTheRunIsNoLongerReached) {
  const fs::path song = granted / "sub" / "a.txt";
  const auto at = place("read_file", song);
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(at->folder, granted);
  EXPECT_EQ(at->below, fs::path("sub/a.txt"));
  EXPECT_EQ(scoped::read_file(*at, song).value(), "mine");
  // Another folder at the granted path, with the same names in it.
  fs::rename(granted, root / "home" / "band-old");
  fs::create_directories(granted / "sub");
  std::ofstream(song) << "planted";
  for (const bool component_walk : {false, true}) {
    scoped::use_component_walk(component_walk);
    const auto read = scoped::read_file(*at, song);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "cannot read " + song.string() + ": it is no longer in the folder the user chose");
    EXPECT_EQ(scoped::write_file(*at, song, "x").error(),
              "cannot write " + song.string() + ": it is no longer in the folder the user chose");
  }
  EXPECT_EQ(read_text(song), "planted");
}

TEST_F(ScopedFiles, CommandsActOnTheEntryTheyName) {
  const fs::path sub = granted / "sub";
  // A link inside the folder: read through, but removed, renamed and written as the link itself.
  fs::create_symlink(sub / "a.txt", sub / "alias.txt");
  EXPECT_EQ(scoped::read_file(*place("read_file", sub / "alias.txt"), sub / "alias.txt").value(), "mine");
  EXPECT_EQ(scoped::write_file(*place("write_file", sub / "alias.txt"), sub / "alias.txt", "x").error(),
            "cannot write " + (sub / "alias.txt").string() + ": it is a symbolic link, which Tessiro does not write through");
  EXPECT_TRUE(scoped::exists(*place("exists", sub / "alias.txt")));
  // A new file only: the taken name (the link among them) is left as it is, a free one written.
  for (const char* taken : {"a.txt", "alias.txt"}) {
    EXPECT_EQ(scoped::write_file(*place("write_file", sub / taken), sub / taken, "x", true).error(),
              "cannot write " + (sub / taken).string() + ": File exists (os error 17)");
  }
  ASSERT_TRUE(scoped::write_file(*place("write_file", sub / "c.txt"), sub / "c.txt", "new", true).ok());
  EXPECT_EQ(read_text(sub / "c.txt"), "new");
  EXPECT_FALSE(place("exists", granted / "swap").has_value());  // a link out of the folder is out of it
  ASSERT_TRUE(scoped::remove(*place("remove", sub / "alias.txt"), sub / "alias.txt", false).ok());
  EXPECT_EQ(read_text(sub / "a.txt"), "mine");
  // Nothing there is no failure for a remove; it is for a rename.
  EXPECT_TRUE(scoped::remove(*place("remove", sub / "gone.txt"), sub / "gone.txt", true).ok());
  const auto gone = rename_places(sub / "gone.txt", sub / "x.txt");
  ASSERT_TRUE(gone.has_value());
  EXPECT_EQ(scoped::rename(gone->first, gone->second, sub / "gone.txt").error(),
            "cannot rename " + (sub / "gone.txt").string() + ": No such file or directory (os error 2)");
  // New folders at any depth, and a tree removed without following the link inside it.
  const fs::path deep = sub / "x" / "y" / "z";
  ASSERT_TRUE(scoped::make_folder(*place("mkdir", deep), deep, true).ok());
  EXPECT_TRUE(fs::is_directory(deep));
  fs::create_directory_symlink(secret, sub / "x" / "keys");
  ASSERT_TRUE(scoped::remove(*place("remove", sub / "x"), sub / "x", true).ok());
  EXPECT_FALSE(fs::exists(sub / "x"));
  EXPECT_EQ(names_in(secret), (std::set<std::string>{"a.txt", "b.txt", "id_rsa", "r.txt"}));
  // One of the program's folders that is not there yet is made from the root down.
  app_context::PermissionTable own{"https://tessiro.example"};
  const fs::path projects = root / "home" / "Documents" / "Tessiro";
  own.set_folders({{"PROJECTS", projects}});
  const auto at = app_context::facility_path_place(own, "main", "fs", "mkdir", projects);
  ASSERT_TRUE(at.has_value());
  ASSERT_TRUE(scoped::make_folder(*at, projects, true).ok());
  EXPECT_TRUE(fs::is_directory(projects));
}

}  // namespace

// A failed read says its kind beside its text, from what failed and never from the words of the path or
// of the file: in folders named after other failures, each read fails with the kind of its own failure.
TEST_F(ScopedFiles, AFailedReadNamesItsKindWhateverThePathSays) {
  const std::vector<std::string> folders = {"Songs", "permission", "Permission denied (os error 13)", "no such file",
                                            "larger than", "is a directory", "not a JSON document", "holds more than a song can"};
  for (const std::string& name : folders) {
    const fs::path folder = granted / name;
    fs::create_directories(folder / "Song.tsr.d");
    std::ofstream(folder / "damaged.tsr") << "{\"permission\": no such file, larger than";
    std::ofstream(folder / "locked.tsr") << "{}";
    fs::permissions(folder / "locked.tsr", fs::perms::none);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"gone.tsr", "not-found"}, {"Song.tsr.d", "folder"}, {"damaged.tsr", "not-json"}, {"locked.tsr", "no-permission"}};
    for (const auto& [file, kind] : cases) {
      // Reading as root, a locked file opens all the same.
      if (kind == "no-permission" && ::geteuid() == 0) continue;
      const fs::path p = folder / file;
      const auto at = place("read_file", p);
      ASSERT_TRUE(at.has_value()) << p;
      std::string said;
      const auto read = scoped::read_json_file(*at, p, scoped::kSongBounds, &said);
      ASSERT_FALSE(read.ok()) << p;
      EXPECT_EQ(said, kind) << read.error();
      EXPECT_TRUE(read.error().starts_with("cannot read " + p.string() + ": ")) << read.error();
    }
    fs::permissions(folder / "locked.tsr", fs::perms::owner_all);
  }
}
