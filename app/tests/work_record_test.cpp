// The program's record of the page's unsaved work: pieces and a head naming
// them, read back as one document; a later head keeps the pieces it names
// and removes the others; what a record may not hold is refused and leaves
// the last whole record.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/work_record.hpp"
#include "tessiro/json/song_file.hpp"

namespace {

namespace fs = std::filesystem;
namespace wr = app_lib::work_record;

class WorkRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tessiro-work-record-" + std::to_string(::getpid())) / "unsaved-work";
    fs::remove_all(folder_.parent_path());
  }
  void TearDown() override { fs::remove_all(folder_.parent_path()); }

  std::optional<std::string> read() {
    auto r = wr::read(folder_);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : std::nullopt;
  }
  std::vector<std::string> pieces_on_disk() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder_)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("piece-")) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path folder_;
};

TEST_F(WorkRecord, AHeadNamesItsPiecesInOrderAndALaterHeadKeepsOnlyThoseItNames) {
  EXPECT_EQ(read(), std::nullopt);  // no record yet
  ASSERT_TRUE(wr::write_piece(folder_, "a-1", R"({"id": "melody", "notes": [1, 2]})").ok());
  ASSERT_TRUE(wr::write_piece(folder_, "a-2", R"({"id":"harmony-1"})").ok());
  ASSERT_TRUE(wr::write_head(folder_, R"({"version": 1, "layout": [2]})", {"a-1", "a-2", "a-1"}).ok());
  EXPECT_EQ(read(), R"({"head":{"version":1,"layout":[2]},"pieces":[{"id":"melody","notes":[1,2]},{"id":"harmony-1"},{"id":"melody","notes":[1,2]}]})");

  // The next record sends only its new piece; the one it no longer names goes.
  ASSERT_TRUE(wr::write_piece(folder_, "a-3", "[3]").ok());
  ASSERT_TRUE(wr::write_head(folder_, R"({"version":1})", {"a-3", "a-1"}).ok());
  EXPECT_EQ(read(), R"({"head":{"version":1},"pieces":[[3],{"id":"melody","notes":[1,2]}]})");
  EXPECT_EQ(pieces_on_disk(), (std::vector<std::string>{"piece-a-1.json", "piece-a-3.json"}));

  wr::remove(folder_);
  EXPECT_EQ(read(), std::nullopt);
}

TEST_F(WorkRecord, WhatARecordMayNotHoldIsRefusedAndTheLastWholeRecordStays) {
  ASSERT_TRUE(wr::write_piece(folder_, "p", "[1]").ok());
  ASSERT_TRUE(wr::write_head(folder_, "{}", {"p"}).ok());
  const std::string kept = R"({"head":{},"pieces":[[1]]})";
  struct Case {
    const char* what;
    tsr::Status status;
    const char* error;
  };
  const Case cases[] = {
      {"a path for an id", wr::write_piece(folder_, "../escape", "[]"), "not a piece id: ../escape"},
      {"an id with a capital", wr::write_piece(folder_, "A", "[]"), "not a piece id: A"},
      {"an id past its length", wr::write_piece(folder_, std::string(wr::kMaxIdLength + 1, 'a'), "[]"), "not a piece id: "},
      {"a head naming a piece never written", wr::write_head(folder_, "{}", {"p", "missing"}),
       "the record names a piece it does not hold: missing"},
      {"a head that is no JSON", wr::write_head(folder_, "{", {"p"}), "the record's head is not one the page reads: "},
      {"a head naming a path", wr::write_head(folder_, "{}", {"p", "../p"}), "not a piece id: ../p"},
      {"too many pieces", wr::write_head(folder_, "{}", std::vector<std::string>(wr::kMaxPieces + 1, "p")),
       "the record holds more than 1000 pieces"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.status.ok());
    EXPECT_TRUE(c.status.error().starts_with(c.error)) << c.status.error();
    EXPECT_EQ(read(), kept);
  }
  EXPECT_FALSE(fs::exists(folder_.parent_path() / "escape.json"));
}

// Every file of the folder with its bytes, for a look at what a step left as it was.
std::map<std::string, std::string> files_in(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[fs::relative(e.path(), folder).string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Each kind of damage a record may meet on disk (a write cut short cannot make them: every file goes in
// through a rename; a disk's fault or a hand can), and the document reading gives: what reads, with null
// for what does not; the record's files stay as they were.
TEST_F(WorkRecord, ADamagedRecordIsReadAsFarAsItReadsAndLeftAsItIs) {
  const std::string melody = R"({"id":"melody","notes":[1]})";
  const std::string harmony = R"({"id":"harmony-1","notes":[2]})";
  const std::string head_gone = R"({"damaged":true,"head":null,"pieces":[]})";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
    std::string document;
  };
  const Case cases[] = {
      {"the head cut in its line of ids", [](const fs::path& f) { write_file(f / "head.json", "m h"); }, head_gone},
      {"the head cut in its text", [](const fs::path& f) { write_file(f / "head.json", "m h\n{\"version\":"); }, head_gone},
      {"the head garbage", [](const fs::path& f) { write_file(f / "head.json", std::string("\x00\xff\x13 garbage", 12)); }, head_gone},
      {"the head empty", [](const fs::path& f) { write_file(f / "head.json", ""); }, head_gone},
      {"the head naming a path", [](const fs::path& f) { write_file(f / "head.json", "../m h\n{}"); }, head_gone},
      {"a piece missing", [](const fs::path& f) { fs::remove(f / "piece-m.json"); },
       R"({"damaged":true,"head":{"version":1},"pieces":[null,{"id":"harmony-1","notes":[2]}]})"},
      {"a piece cut", [](const fs::path& f) { write_file(f / "piece-h.json", R"({"id":"harmony-1","no)"); },
       R"({"damaged":true,"head":{"version":1},"pieces":[{"id":"melody","notes":[1]},null]})"},
      {"a piece garbage", [](const fs::path& f) { write_file(f / "piece-m.json", "\x01\x02zz"); },
       R"({"damaged":true,"head":{"version":1},"pieces":[null,{"id":"harmony-1","notes":[2]}]})"},
      {"a piece empty", [](const fs::path& f) { write_file(f / "piece-h.json", ""); },
       R"({"damaged":true,"head":{"version":1},"pieces":[{"id":"melody","notes":[1]},null]})"},
      // JSON, though no track: the page tells what a piece must be.
      {"the melody piece JSON of another kind", [](const fs::path& f) { write_file(f / "piece-m.json", "[1, 2]"); },
       R"({"head":{"version":1},"pieces":[[1,2],{"id":"harmony-1","notes":[2]}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    ASSERT_TRUE(wr::write_piece(folder_, "m", melody).ok());
    ASSERT_TRUE(wr::write_piece(folder_, "h", harmony).ok());
    ASSERT_TRUE(wr::write_head(folder_, R"({"version": 1})", {"m", "h"}).ok());
    c.damage(folder_);
    const auto before = files_in(folder_);
    EXPECT_EQ(read(), c.document);
    EXPECT_EQ(files_in(folder_), before);
  }
}

TEST_F(WorkRecord, AReadingClearsWhatNoHeadNames) {
  // A write cut short before its first head: its pieces and temporary file are no record.
  fs::create_directories(folder_);
  write_file(folder_ / "piece-a.json", "[1]");
  write_file(folder_ / ".tessiro-save-0123456789abcdef.tmp", "[1");
  EXPECT_EQ(read(), std::nullopt);
  EXPECT_TRUE(files_in(folder_).empty());
  // A whole record beside the pieces of a later write cut short before its head.
  ASSERT_TRUE(wr::write_piece(folder_, "a", "[1]").ok());
  ASSERT_TRUE(wr::write_head(folder_, "{}", {"a"}).ok());
  write_file(folder_ / "piece-b.json", "[2]");
  write_file(folder_ / ".tessiro-save-fedcba9876543210.tmp", "[2");
  EXPECT_EQ(read(), R"({"head":{},"pieces":[[1]]})");
  EXPECT_EQ(files_in(folder_), (std::map<std::string, std::string>{{"head.json", "a\n{}"}, {"piece-a.json", "[1]"}}));
}

TEST_F(WorkRecord, ARecordSetAsideKeepsItsFilesUnderANameOfItsOwnAndTheNewestFive) {
  const fs::path aside = folder_.parent_path() / "set-aside";
  std::vector<fs::path> places;
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(wr::write_piece(folder_, "p", "[" + std::to_string(i) + "]").ok());
    ASSERT_TRUE(wr::write_head(folder_, "{}", {"p"}).ok());
    write_file(folder_ / "head.json", "damaged " + std::to_string(i));
    const auto before = files_in(folder_);
    auto moved = wr::set_aside(folder_);
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_EQ(moved.value().parent_path(), aside);
    EXPECT_TRUE(moved.value().filename().string().starts_with("unsaved-work-")) << moved.value();
    EXPECT_EQ(files_in(moved.value()), before);
    EXPECT_EQ(read(), std::nullopt);  // the folder for the next record is free
    places.push_back(moved.value());
  }
  // Seven set aside within a moment: each its own name, the two oldest gone.
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(aside)) left.push_back(e.path());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, std::vector<fs::path>(places.begin() + 2, places.end()));
  EXPECT_FALSE(wr::set_aside(folder_).ok());  // nothing to set aside
}

}  // namespace
