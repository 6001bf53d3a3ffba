// The shell's whole-file write: a save cut short leaves the old file, its
// temporary file is removed by the next write into the folder, or at the next
// start when the folder was recorded while the save ran, and a temporary file
// a live writer holds is left alone.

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
#include "core/save_journal.hpp"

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

// A save in the child, killed inside its write (SIGXFSZ, as a kill -9 would);
// with a journal, while it records that save and one into `also_recorded`.
void save_killed_in_its_write(const fs::path& folder, const fs::path& record = {}, const fs::path& also_recorded = {}) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    app_lib::files::SaveJournal journal;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int other = record.empty() ? -1 : ::open(also_recorded.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!record.empty()) journal.open(record, std::time(nullptr));
    const auto waiting = journal.begin(other, also_recorded);
    const auto save = journal.begin(dir, folder);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    (void)app_lib::files::write_atomically_at(dir, "Song.tsr", folder / "Song.tsr", std::string(1 << 20, 'n'));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
}

TEST(SafeWrite, ASaveCutShortLeavesNothingPastTheNextStart) {
  Folder dir;
  const fs::path record = dir.path / "state" / "saves-in-progress.json";
  const fs::path songs = dir.path / "songs", replaced = dir.path / "replaced", elsewhere = dir.path / "elsewhere";
  for (const fs::path& f : {songs, replaced, elsewhere}) {
    fs::create_directories(f);
    ASSERT_TRUE(write_atomically(f / "Song.tsr", "old").ok());
  }
  // The remains of saves the journal never heard of, one in a folder it records.
  save_killed_in_its_write(elsewhere);
  save_killed_in_its_write(replaced);
  save_killed_in_its_write(songs, record, replaced);
  // Another folder stands in for the recorded one, with what it held.
  fs::rename(replaced, dir.path / "moved");
  fs::create_directory(replaced);
  for (const std::string& name : names_in(dir.path / "moved")) fs::rename(dir.path / "moved" / name, replaced / name);
  for (const fs::path& f : {songs, replaced, elsewhere}) ASSERT_EQ(names_in(f).size(), 2u) << f;

  // The next start sweeps the folders its record names, and only while each is the folder it was.
  app_lib::files::SaveJournal next;
  next.open(record, std::time(nullptr));
  EXPECT_EQ(names_in(songs), std::vector<std::string>{"Song.tsr"});
  EXPECT_EQ(read_text(songs / "Song.tsr"), "old");
  EXPECT_EQ(names_in(replaced).size(), 2u);
  EXPECT_EQ(names_in(elsewhere).size(), 2u);
  // A finished save leaves the record empty.
  const int fd = ::open(songs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  {
    const auto save = next.begin(fd, songs);
    ASSERT_TRUE(app_lib::files::write_atomically_at(fd, "Song.tsr", songs / "Song.tsr", "new").ok());
  }
  ::close(fd);
  EXPECT_EQ(read_text(record), "[]");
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

// A new file only: whatever has the name, or takes it while the bytes are
// written, keeps it, and nothing is left beside it; a free name gets the file.
TEST(SafeWrite, ANewFileOnlyNeverReplacesWhatHasItsName) {
  Folder dir;
  std::ofstream(dir.path / "Song.mid") << "song A";
  fs::create_directory(dir.path / "folder.mid");
  std::ofstream(dir.path / "elsewhere.txt") << "linked";
  fs::create_symlink(dir.path / "elsewhere.txt", dir.path / "link.mid");
  app_lib::files::ReplaceOptions only_new;
  only_new.keep_existing = true;
  for (const char* taken : {"Song.mid", "folder.mid", "link.mid"}) {
    EXPECT_EQ(app_lib::files::replace_file(dir.path / taken, "song B", only_new).error(), "File exists (os error 17)") << taken;
  }
  // The name is taken between the first look and the move (as the temporary file is named).
  app_lib::files::ReplaceOptions raced = only_new;
  raced.temp_name = [&] {
    std::ofstream(dir.path / "Late.mid") << "came first";
    return app_lib::files::random_temp_name();
  };
  EXPECT_EQ(app_lib::files::replace_file(dir.path / "Late.mid", "song B", raced).error(), "File exists (os error 17)");
  ASSERT_TRUE(app_lib::files::replace_file(dir.path / "Song 2.mid", "song B", only_new).ok());
  EXPECT_EQ(read_text(dir.path / "Song.mid"), "song A");
  EXPECT_EQ(read_text(dir.path / "elsewhere.txt"), "linked");
  EXPECT_TRUE(fs::is_symlink(dir.path / "link.mid"));
  EXPECT_EQ(read_text(dir.path / "Late.mid"), "came first");
  EXPECT_EQ(read_text(dir.path / "Song 2.mid"), "song B");
  EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"Late.mid", "Song 2.mid", "Song.mid", "elsewhere.txt",
                                                           "folder.mid", "link.mid"}));
}

}  // namespace
