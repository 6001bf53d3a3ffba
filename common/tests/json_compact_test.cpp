#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "tessiro/json/parse.hpp"

namespace {

constexpr tsr::json::CompactBounds kAny{std::size_t{1} << 40, std::size_t{1} << 40};
tsr::json::CompactBounds room(std::size_t bytes) { return {bytes, std::size_t{1} << 40}; }

// A source handing out the text `step` bytes at a time.
tsr::json::ChunkSource pieces(std::string_view text, std::size_t step) {
  return [text, step, at = std::size_t{0}](char* buffer, std::size_t size) mutable -> tsr::Result<std::size_t> {
    const std::size_t n = std::min({step, size, text.size() - at});
    std::memcpy(buffer, text.data() + at, n);
    at += n;
    return n;
  };
}

TEST(JsonCompact, WritesTheDocumentWithoutWhiteSpaceItsNumbersAndStringsAsTheyRead) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {" { \"a\" : [ 1 , 2 ] ,\n\t\"b\" : { } , \"c\" : [ ] }  ", R"({"a":[1,2],"b":{},"c":[]})"},
      // A number's own text: trailing zeros, exponents, integers past 64 bits and past a double.
      {"[1.50, 2e3, -0.0, 12345678901234567890123, -9223372036854775808, 18446744073709551615]",
       "[1.50,2e3,-0.0,12345678901234567890123,-9223372036854775808,18446744073709551615]"},
      {R"(["a\"b\\c\n\u0001", "\u00e9\ud83c\udfb5 ♪", ""])", "[\"a\\\"b\\\\c\\n\\u0001\",\"é🎵 ♪\",\"\"]"},
      // Repeated keys stay, in their order: the page's parse keeps the last, as it would have.
      {R"({"k": 1, "k": 2})", R"({"k":1,"k":2})"},
      {"\xEF\xBB\xBF{\"bom\": true, \"n\": null, \"f\": false}", R"({"bom":true,"n":null,"f":false})"},
      {"  \"just a text\"  ", R"("just a text")"},
      {"[[[{\"deep\": [{}]}]]]", R"([[[{"deep":[{}]}]]])"},
  };
  for (const auto& c : cases) {
    auto whole = tsr::json::compact(c.in, kAny);
    ASSERT_TRUE(whole.ok()) << c.in << ": " << whole.error();
    EXPECT_EQ(whole.value(), c.out) << c.in;
    // The same, read from a source that hands out one to five bytes at a time.
    for (std::size_t step = 1; step <= 5; ++step) {
      auto read = tsr::json::compact(pieces(c.in, step), kAny);
      ASSERT_TRUE(read.ok()) << c.in << " by " << step << ": " << read.error();
      EXPECT_EQ(read.value(), c.out) << c.in << " by " << step;
    }
  }
}

TEST(JsonCompact, RefusesWhatIsNoJsonDocument) {
  for (const char* in : {"", "{", "[1,]", "{\"a\" 1}", "nul", "[1] [2]", "\"\xff\"", "{\"a\":1}x", "[\"\\ud800\"]"}) {
    auto out = tsr::json::compact(in, kAny);
    EXPECT_FALSE(out.ok()) << in;
    auto read = tsr::json::compact(pieces(in, 2), kAny);
    EXPECT_FALSE(read.ok()) << in;
  }
  std::string deep(tsr::json::kMaxDepth + 1, '[');
  deep += std::string(tsr::json::kMaxDepth + 1, ']');
  auto nested = tsr::json::compact(deep, kAny);
  ASSERT_FALSE(nested.ok());
  EXPECT_NE(nested.error().find("nested deeper than 256"), std::string::npos) << nested.error();
}

TEST(JsonCompact, CountsThePagesRoomAndStopsPastItNamingTheMember) {
  using namespace tsr::json;
  // The room of {"a":[{},{}],"a":"xy"}: the object, a slot for each of its members and their key "a"
  // once, the list and its two objects, the text, and the compacted document's copies.
  const std::string doc = R"({"a":[{},{}],"a":"xy"})";
  const std::size_t in_room = (kPageSlotRoom + kPageContainerRoom) + 2 * kPageSlotRoom + (kPageTextRoom + 1) +
                              3 * (kPageSlotRoom + kPageContainerRoom) + (kPageSlotRoom + kPageTextRoom + 2) +
                              kHeldTextCopies * doc.size();
  ASSERT_TRUE(compact(doc, room(in_room)).ok());
  auto over = compact(doc, room(in_room - 1));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().rfind(kTooMuchRoom, 0), 0u) << over.error();

  // A field of small values inside a record is refused where it runs over, the member named by its path.
  std::string marks = R"({"project": {"tempo": 120, "marks": [)";
  for (int i = 0; i < 10000; ++i) marks += "{},";
  marks += "{}]}}";
  for (auto out : {compact(marks, room(100000)), compact(pieces(marks, 4096), room(100000))}) {
    ASSERT_FALSE(out.ok());
    EXPECT_NE(out.error().find("reached at `project.marks`"), std::string::npos) << out.error();
  }
  // White space takes no room: the same song padded to many times its size reads as the song (white
  // space inside a text stays, and white space between two numbers still parts them).
  ASSERT_FALSE(compact("[1 \n 2]", kAny).ok());
  EXPECT_EQ(compact("[\"a  \\\"  b\" ,\t\"\\\\\"  ]", kAny).value(), "[\"a  \\\"  b\",\"\\\\\"]");
  const std::string song = R"({"tracks":[{"notes":[{"pitch":60}]}]})";
  std::string padded = song;
  padded.insert(1, std::string(1 << 20, ' '));
  const std::size_t song_room = 5 * (kPageSlotRoom + kPageContainerRoom) + 3 * (kPageSlotRoom + kPageTextRoom) + 16 +
                                kPageSlotRoom + kHeldTextCopies * song.size();
  auto read = compact(pieces(padded, 65536), room(song_room));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), song);
}

TEST(JsonCompact, StopsAtATextPastTheBoundAsItIsRead) {
  using namespace tsr::json;
  const CompactBounds bounds{std::size_t{1} << 40, 8};
  EXPECT_TRUE(compact(R"({"name": "12345678", "k2345678": ["\u0041\\"]})", bounds).ok());
  for (const std::string doc : {R"({"song": {"name": "123456789"}})", R"({"song": {"123456789": 1}})"}) {
    // The source is not read past the text: it would fail if it were.
    std::size_t served = 0;
    const std::string long_tail = doc.substr(0, doc.size() - 2) + std::string(1 << 20, 'x');
    auto out = compact(
        [&](char* buffer, std::size_t size) -> tsr::Result<std::size_t> {
          if (served >= long_tail.size()) return tsr::error("read past the text");
          const std::size_t n = std::min(size, long_tail.size() - served);
          std::memcpy(buffer, long_tail.data() + served, n);
          served += n;
          return n;
        },
        bounds);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().rfind(kTooMuchRoom, 0), 0u) << out.error();
    EXPECT_NE(out.error().find("a text longer than"), std::string::npos) << out.error();
    EXPECT_NE(out.error().find("at `song"), std::string::npos) << out.error();
  }
}

TEST(JsonCompact, HoldsTheLongTextsTogetherToTheirBound) {
  using namespace tsr::json;
  // Texts of more than 4 characters may take 20 bytes together: "🎵🎵🎵🎵" is 4 characters (16 bytes), not long.
  const CompactBounds bounds{std::size_t{1} << 40, std::size_t{1} << 40, 4, 20};
  EXPECT_TRUE(compact(R"(["🎵🎵🎵🎵", "🎵🎵🎵🎵", "🎵🎵🎵🎵", "abcdefghij", "abcdefghij"])", bounds).ok());
  for (const char* doc : {R"({"notes": [{"a": "abcdefghij"}, {"a": "abcdefghij"}, {"a": "x"}, {"a": "abcdefghij"}]})",
                          R"({"notes": [{"abcdefghijk": 1}, {"a": "abcdefghij"}]})"}) {
    auto out = compact(doc, bounds);
    ASSERT_FALSE(out.ok()) << doc;
    EXPECT_EQ(out.error().rfind(kTooMuchRoom, 0), 0u) << out.error();
    EXPECT_NE(out.error().find("texts of more than 4 characters take more than"), std::string::npos) << out.error();
    EXPECT_NE(out.error().find("at `notes.a`"), std::string::npos) << out.error();
  }
}

// A number takes its text's copies beside its slot: a list of a million zeros takes some 16 MB, not 8.
TEST(JsonCompact, CountsTheTextItWritesBesideTheValues) {
  using namespace tsr::json;
  std::string zeros = "[";
  for (int i = 0; i < 1000000; ++i) zeros += "0,";
  zeros.back() = ']';
  const std::size_t values = kPageSlotRoom + kPageContainerRoom + 1000000 * kPageSlotRoom;
  const std::size_t whole = values + kHeldTextCopies * zeros.size();
  EXPECT_TRUE(compact(zeros, room(whole)).ok());
  EXPECT_FALSE(compact(zeros, room(whole - 1)).ok());
  // A million distinct keys take their slots and texts: each member counts, not only its value.
  std::string keys = "{";
  for (int i = 0; i < 1000000; ++i) keys += "\"k" + std::to_string(i) + "\":0,";
  keys.back() = '}';
  auto out = compact(keys, room(values + kHeldTextCopies * keys.size() + 1000000 * kPageTextRoom));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().rfind(kTooMuchRoom, 0), 0u) << out.error();
}

// A project file's reader: what it drops of the top level and of the records it reads only in part, and
// the members under keys it does not know, kept to their bound together, at the bound and one byte past.
TEST(JsonCompact, KeepsWhatTheDocumentsShapeNamesAndBoundsTheMembersItDoesNotKnow) {
  using namespace tsr::json;
  static constexpr std::string_view kOnly[] = {"a"};
  static constexpr KeptMember kRoot[] = {{"song"}, {"state", false, kOnly}, {"config", false}};
  static constexpr std::string_view kKnown[] = {"notes", "pitch", "a"};
  static constexpr DocumentShape kShape{kRoot, kKnown};
  const auto bounded = [](std::size_t unknown) {
    return CompactBounds{std::size_t{1} << 40, std::size_t{1} << 40, std::numeric_limits<std::size_t>::max(),
                         std::numeric_limits<std::size_t>::max(), &kShape, unknown};
  };
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      // Top-level members not kept are read past whatever they hold; so are the members of a record kept in part.
      {R"({"extra": [[{"x": [1, 2]}], "t"], "song": {"notes": [{"pitch": 60}]}, "more": 1})",
       R"({"song":{"notes":[{"pitch":60}]}})"},
      {R"({"config": {"x": [1, {"y": 2}], "z": "w"}, "state": {"b": [1], "a": true, "c": {}}})",
       R"({"config":{},"state":{"a":true}})"},
      // A kept-in-part member that is no record stays as it is, for its reader to refuse.
      {R"({"state": [1, 2], "config": 3})", R"({"state":[1,2],"config":3})"},
      // A member under an unknown key below the top level is kept, whatever it holds.
      {R"({"song": {"own": {"notes": [0]}, "notes": [{"pitch": 60, "mine": "x"}]}})",
       R"({"song":{"own":{"notes":[0]},"notes":[{"pitch":60,"mine":"x"}]}})"},
  };
  for (const auto& c : cases) {
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
      auto out = compact(pieces(c.in, step), bounded(std::numeric_limits<std::size_t>::max()));
      ASSERT_TRUE(out.ok()) << c.in << ": " << out.error();
      EXPECT_EQ(out.value(), c.out) << c.in;
    }
  }
  // The members under unknown keys together, as written: `"own":[0,0]` and `"mine":"xyz"` are 11 and 12 bytes.
  const std::string doc = R"({"song": {"own": [0, 0], "notes": [{"pitch": 1, "mine": "xyz"}]}, "dropped": [0, 0, 0]})";
  EXPECT_TRUE(compact(doc, bounded(23)).ok());
  auto over = compact(doc, bounded(22));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().rfind(kTooMuchRoom, 0), 0u) << over.error();
  EXPECT_NE(over.error().find("keys its reader does not use"), std::string::npos) << over.error();
  EXPECT_NE(over.error().find("`song.notes.mine`"), std::string::npos) << over.error();
  // A huge unknown member is refused as it is read, named where it ran over.
  std::string zeros = R"({"song": {"zeros": [)";
  for (int i = 0; i < 100000; ++i) zeros += "0,";
  zeros += "0]}}";
  auto refused = compact(zeros, bounded(1000));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("`song.zeros`"), std::string::npos) << refused.error();
  // Dropped members take no room, and are still read as JSON.
  std::string dropped = R"({"song": {}, "zeros": [)";
  for (int i = 0; i < 100000; ++i) dropped += "0,";
  dropped += "0]}";
  auto small = compact(dropped, CompactBounds{4096, 1 << 20, 1000, 1 << 20, &kShape, 0});
  ASSERT_TRUE(small.ok()) << small.error();
  EXPECT_EQ(small.value(), R"({"song":{}})");
  EXPECT_FALSE(compact(R"({"song": {}, "x": [1,]})", bounded(0)).ok());
  std::string deep = R"({"x": )" + std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']') + "}";
  EXPECT_FALSE(compact(deep, bounded(0)).ok());
}

// Under a decimal comma, or a decimal mark of more than one byte, a number's text is written as it read.
TEST(JsonCompact, WritesNumbersTheSameInEveryLocale) {
  ASSERT_EQ(setenv("LOCPATH", TSR_TEST_LOCPATH, 1), 0);
  for (const char* locale : {"de_DE.UTF-8", "ps_AF.UTF-8"}) {
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << "no locale " << locale << " in " << TSR_TEST_LOCPATH;
    auto out = tsr::json::compact("[1.50, -2.5e-3, 0.7086614173228346, 3]", kAny);
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(out.ok()) << locale << ": " << out.error();
    EXPECT_EQ(out.value(), "[1.50,-2.5e-3,0.7086614173228346,3]") << locale;
  }
}

TEST(JsonCompact, AnswersTheSourcesOwnError) {
  int calls = 0;
  const tsr::json::ChunkSource failing = [&calls](char* buffer, std::size_t) -> tsr::Result<std::size_t> {
    if (calls++ > 0) return tsr::error("cannot read the file: input/output error");
    std::memcpy(buffer, "{\"a\": [1, 2", 11);
    return std::size_t{11};
  };
  auto out = tsr::json::compact(failing, kAny);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "cannot read the file: input/output error");
}

}  // namespace
