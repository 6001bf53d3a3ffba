// The program's record of the page's unsaved work: pieces and a head naming
// them, read back as one document; a later head keeps the pieces it names
// and removes the others; what a record may not hold is refused and leaves
// the last whole record.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

TEST_F(WorkRecord, ADamagedRecordIsAnErrorNotADocument) {
  ASSERT_TRUE(wr::write_piece(folder_, "p", "[1]").ok());
  ASSERT_TRUE(wr::write_head(folder_, "{}", {"p"}).ok());
  {
    std::ofstream(folder_ / "piece-p.json", std::ios::trunc) << "[1,";
  }
  auto cut = wr::read(folder_);
  ASSERT_FALSE(cut.ok());
  EXPECT_TRUE(cut.error().starts_with("the record is not one the page reads")) << cut.error();
  fs::remove(folder_ / "piece-p.json");
  auto missing = wr::read(folder_);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "the record names a piece it does not hold: p");
}

}  // namespace
