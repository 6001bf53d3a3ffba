// Input detection and the compressed archive (.mxl): finding the directory,
// choosing the score document, reading entries within their limits.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "musicxml_read/read.hpp"
#include "musicxml_test_support.hpp"

namespace {

using musicxml_test::bytes_of;
using musicxml_test::container;
using musicxml_test::score;
using musicxml_test::zip;
using musicxml_test::ZipFile;
using notation_core::musicxml_read::read;

const std::string kDamaged = "that .mxl file is damaged (its zip directory can't be read)";
const std::string kNoScore = "that .mxl file holds no MusicXML score Tessiro can read";
const std::string kNotUtf8 = "that file isn't MusicXML text (not UTF-8)";

// A score whose part name tells which entry was read.
std::string named_score(const std::string& name) {
  return "<score-partwise><part-list><score-part id=\"P\"><part-name>" + name +
         "</part-name></score-part></part-list><part id=\"P\"><measure><note><pitch><step>C</step>"
         "<octave>4</octave></pitch><duration>4</duration></note></measure></part></score-partwise>";
}

std::string read_name(const std::vector<std::uint8_t>& input) {
  const auto r = read(input);
  if (!r.ok()) return "error: " + r.error();
  return r->parts.empty() ? "no parts" : r->parts[0].name;
}

TEST(MusicXmlInput, PlainText) {
  EXPECT_EQ(read_name(bytes_of("\xEF\xBB\xBF" + named_score("marked"))), "marked");
  EXPECT_EQ(read_name(bytes_of(named_score("plain"))), "plain");
  EXPECT_EQ(read_name(bytes_of("<score-partwise><part-list><score-part id=\"P\"><part-name>\xFF</part-name>")),
            "error: " + kNotUtf8);
  // UTF-16 text is not UTF-8.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("<score-partwise/>")) utf16 += std::string(1, c) + '\0';
  EXPECT_EQ(read_name(bytes_of(utf16)), "error: " + kNotUtf8);
  // A lone byte order mark is an empty document.
  EXPECT_EQ(read_name(bytes_of("\xEF\xBB\xBF")).rfind("error: that file isn't well-formed MusicXML (", 0), 0u);
  // Three bytes of "PK\3" are not an archive.
  EXPECT_EQ(read_name(bytes_of(std::string("PK\3", 3))).rfind("error: that file isn't well-formed MusicXML (", 0), 0u);
}

TEST(MusicXmlArchive, ChoosesTheScoreDocument) {
  struct Case {
    const char* what;
    std::vector<ZipFile> files;
    std::string expected;
  };
  const Case cases[] = {
      {"the container's root file, deflated",
       {{"META-INF/container.xml", container("score/piece.xml")},
        {"other.xml", named_score("other")},
        {"score/piece.xml", named_score("root")}},
       "root"},
      {"stored entries and a container name in another letter case",
       {{"meta-inf/CONTAINER.xml", container("b.musicxml"), 0},
        {"a.xml", named_score("a"), 0},
        {"b.musicxml", named_score("b"), 0}},
       "b"},
      {"a root path that differs in letter case falls back to the first score name",
       {{"META-INF/container.xml", container("Piece.MusicXML")}, {"piece.musicxml", named_score("fallback")}},
       "fallback"},
      {"without a full-path the first score name wins, .xml or .musicxml alike",
       {{"META-INF/container.xml", "<container><rootfiles/></container>"},
        {"notes.txt", named_score("text")},
        {"x.xml", named_score("xml")},
        {"y.musicxml", named_score("musicxml")}},
       "xml"},
      {"an unterminated full-path falls back",
       {{"META-INF/container.xml", "<rootfile full-path=\"a.musicxml"}, {"A.MUSICXML", named_score("upper")}},
       "upper"},
      {"a root file with a byte order mark",
       {{"META-INF/container.xml", container("s.xml")}, {"s.xml", "\xEF\xBB\xBF" + named_score("bom")}},
       "bom"},
      {"a root file under META-INF named by the container",
       {{"META-INF/container.xml", container("META-INF/extra.xml")}, {"META-INF/extra.xml", named_score("hidden")}},
       "hidden"},
      {"only entries under META-INF, no container path",
       {{"META-INF/container.xml", "<container/>"}, {"META-INF/extra.xml", named_score("hidden")}},
       "error: " + kNoScore},
      {"no score name at all",
       {{"readme.txt", "hello"}, {"xml", named_score("short")}, {"musicxml", named_score("bare")}},
       "error: " + kNoScore},
      {"an unknown compression method, though another entry is readable",
       {{"a.xml", named_score("a"), 14}, {"b.xml", named_score("b")}},
       "error: " + kNoScore},
      {"a chosen entry that is not UTF-8",
       {{"a.xml", "<score-partwise>\xC0\xAF</score-partwise>"}},
       "error: " + kNoScore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_name(zip(c.files)), c.expected);
  }
}

TEST(MusicXmlArchive, DamagedArchives) {
  const auto good = zip({{"META-INF/container.xml", container("s.xml")}, {"s.xml", named_score("s")}});
  ASSERT_EQ(read_name(good), "s");

  // Truncated anywhere before the end record.
  for (std::size_t keep : {std::size_t{4}, std::size_t{30}, good.size() / 2, good.size() - 1}) {
    SCOPED_TRACE(keep);
    EXPECT_EQ(read_name(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(keep))),
              "error: " + kDamaged);
  }

  // A directory offset past the input, or one that misses the record signature.
  auto shifted = good;
  const std::size_t end = shifted.size() - 22;
  shifted[end + 16] = 0xFF;
  shifted[end + 17] = 0xFF;
  EXPECT_EQ(read_name(shifted), "error: " + kDamaged);
  auto off_by_one = good;
  off_by_one[end + 16] = static_cast<std::uint8_t>(off_by_one[end + 16] + 1);
  EXPECT_EQ(read_name(off_by_one), "error: " + kDamaged);

  // A record count larger than the directory; a directory without records.
  auto counted = good;
  counted[end + 10] = 3;
  EXPECT_EQ(read_name(counted), "error: " + kDamaged);
  counted[end + 10] = 0;
  EXPECT_EQ(read_name(counted), "error: " + kNoScore);

  // A local header offset that points nowhere makes the entry unreadable.
  const auto entries = notation_core::musicxml_read::zip_directory(good);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 2u);
  auto entry = (*entries)[1];
  EXPECT_TRUE(notation_core::musicxml_read::read_entry(good, entry).has_value());
  entry.local_header_offset = 1;
  EXPECT_FALSE(notation_core::musicxml_read::read_entry(good, entry).has_value());
  entry = (*entries)[1];
  entry.compressed_size = 0xFFFFFFFFu;
  EXPECT_FALSE(notation_core::musicxml_read::read_entry(good, entry).has_value());
  entry = (*entries)[1];
  entry.compressed_size -= 3;  // a truncated deflate stream
  EXPECT_FALSE(notation_core::musicxml_read::read_entry(good, entry).has_value());

  // Damaged deflate data.
  auto garbled = zip({{"s.xml", named_score("s"), 8}});
  for (std::size_t i = 30 + 5; i < 30 + 5 + 16; ++i) garbled[i] = 0xFF;
  EXPECT_EQ(read_name(garbled), "error: " + kNoScore);
}

TEST(MusicXmlArchive, TheEndRecordIsFoundBehindAComment) {
  const std::vector<ZipFile> files = {{"s.xml", named_score("commented")}};
  EXPECT_EQ(read_name(zip(files, std::string(65535, 'c'))), "commented");
  // The search takes the end record nearest the end of the input: an end
  // record signature inside an earlier entry is not mistaken for it.
  const std::string lookalike = std::string("PK\5\6", 4) + std::string(18, '\0');
  EXPECT_EQ(read_name(zip({{"s.xml", named_score("first")}, {"junk.bin", lookalike, 0}})), "first");
  // Past the search window the record is not found.
  auto far = zip(files);
  far.insert(far.end(), 70000, 'x');
  EXPECT_EQ(read_name(far), "error: " + kDamaged);
}

TEST(MusicXmlArchive, InflatedSizeIsCapped) {
  using notation_core::musicxml_read::kMaxInflated;
  const auto started = std::chrono::steady_clock::now();
  // Exactly at the cap the entry reads; one byte more and it is unreadable.
  std::string content(kMaxInflated, ' ');
  const auto at_cap = zip({{"s.xml", content}});
  const auto entries = notation_core::musicxml_read::zip_directory(at_cap);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 1u);
  const auto text = notation_core::musicxml_read::read_entry(at_cap, entries->front());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), kMaxInflated);
  // One byte more, and the refusal says why: the score is too big, at its size as the directory gives it.
  content.push_back(' ');
  EXPECT_EQ(read_name(zip({{"s.xml", content}})),
            "error: that .mxl file's score is too big to read: 64.0 MB unpacked, and Tessiro reads at most 64 MB");
  content.resize(90 * kMaxInflated / 64, ' ');
  auto ninety = zip({{"s.xml", content}});
  EXPECT_EQ(read_name(ninety),
            "error: that .mxl file's score is too big to read: 90.0 MB unpacked, and Tessiro reads at most 64 MB");
  // A directory that understates the size still gives the limit, never less.
  const auto listed = notation_core::musicxml_read::zip_directory(ninety);
  ASSERT_TRUE(listed.has_value());
  const std::size_t record = ninety.size() - 22 - 46 - 5;  // the one directory record, before the end record
  ASSERT_EQ(listed->front().uncompressed_size, content.size());
  for (std::size_t i = 0; i < 4; ++i) ninety[record + 24 + i] = 0;
  EXPECT_EQ(read_name(ninety),
            "error: that .mxl file's score is too big to read: 64.0 MB unpacked, and Tessiro reads at most 64 MB");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

}  // namespace
