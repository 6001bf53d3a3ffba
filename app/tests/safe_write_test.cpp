// The shell's whole-file write: a save cut short leaves the old file, its
// temporary file is removed by the next write into the folder, and a
// temporary file a live writer holds is left alone.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/safe_write.hpp"

namespace {

namespace fs = std::filesystem;
using app_lib::files::is_temp_name;
using app_lib::files::write_atomically;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

struct Folder {
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "tsr-write-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~Folder() { fs::remove_all(path); }
  fs::path path;
};

TEST(SafeWrite, ReplacesTheFileKeepingItsModeAndLeavesNothingBeside) {
  Folder dir;
  const fs::path target = dir.path / "Song.tsr";
  ASSERT_TRUE(write_atomically(target, "first").ok());
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(write_atomically(target, "second").ok());
  EXPECT_EQ(read_text(target), "second");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"Song.tsr"});
  // A folder, a pipe and a missing folder are refused with the system's words.
  fs::create_directory(dir.path / "folder.tsr");
  ASSERT_EQ(::mkfifo((dir.path / "pipe.tsr").c_str(), 0600), 0);
  EXPECT_NE(write_atomically(dir.path / "folder.tsr", "x").error().find("(os error 21)"), std::string::npos);
  EXPECT_NE(write_atomically(dir.path / "pipe.tsr", "x").error().find("not a regular file"), std::string::npos);
  EXPECT_NE(write_atomically(dir.path / "gone" / "x.tsr", "x").error().find("(os error 2)"), std::string::npos);
  EXPECT_TRUE(is_temp_name(app_lib::files::random_temp_name()));
  EXPECT_NE(app_lib::files::random_temp_name(), app_lib::files::random_temp_name());
}

TEST(SafeWrite, ASaveCutShortKeepsTheOldFileAndTheNextSaveClearsItsRemains) {
  Folder dir;
  const fs::path target = dir.path / "Song.tsr";
  ASSERT_TRUE(write_atomically(target, "old").ok());
  // The child's save dies half way: a file-size limit below the new bytes
  // kills it (SIGXFSZ) inside its write, as a kill -9 would.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    (void)write_atomically(target, std::string(1 << 20, 'n'));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(read_text(target), "old");
  const auto left = names_in(dir.path);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(is_temp_name(left[0])) << left[0];

  ASSERT_TRUE(write_atomically(target, "new").ok());
  EXPECT_EQ(read_text(target), "new");
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"Song.tsr"});
}

TEST(SafeWrite, OnlyTemporaryFilesNobodyHoldsAreCleared) {
  Folder dir;
  // A writer still at work holds its file; another save beside it leaves it.
  const fs::path held = dir.path / ".tessiro-save-00000000000000aa.tmp";
  const int fd = ::open(held.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // Earlier versions' temporary files go once they are a day old.
  const std::time_t now = std::time(nullptr);
  const auto aged = [&](const fs::path& p, std::time_t age) {
    std::ofstream(p) << "x";
    const timespec times[2] = {{now - age, 0}, {now - age, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  };
  aged(dir.path / "a.tsr.tessiro-write", 2 * 86400);
  aged(dir.path / "b.tsr.ts-save-1700000000000-3.tmp", 2 * 86400);
  aged(dir.path / "c.tsr.tessiro-write", 600);
  aged(dir.path / "notes.tmp", 2 * 86400);  // not one of this program's
  ASSERT_TRUE(write_atomically(dir.path / "Song.tsr", "x").ok());
  EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{".tessiro-save-00000000000000aa.tmp", "Song.tsr",
                                                           "c.tsr.tessiro-write", "notes.tmp"}));
  ::close(fd);
  ASSERT_TRUE(write_atomically(dir.path / "Song.tsr", "y").ok());
  EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"Song.tsr", "c.tsr.tessiro-write", "notes.tmp"}));
}

}  // namespace
