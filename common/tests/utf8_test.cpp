// Strict UTF-8 decoding and validation.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tessiro/utf8.hpp"

namespace {

TEST(Utf8, ValidAndInvalidSequences) {
  EXPECT_TRUE(tsr::utf8::is_valid(""));
  EXPECT_TRUE(tsr::utf8::is_valid("Fl\xC3\xB6te \xF0\x9D\x84\xAB"));
  // Overlong, surrogate, above U+10FFFF, truncated, stray bytes.
  for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\xFF", "\x80",
                          "a\xC3"}) {
    EXPECT_FALSE(tsr::utf8::is_valid(bad)) << bad;
  }
}

TEST(Utf8, DecodeGivesCodePointAndLength) {
  char32_t cp = 0;
  // The characters start at bytes 0, 1, 3 and 6 and the text is 10 bytes long, so each offset
  // below is the previous one plus the length returned. A length of 0 means that nothing could be
  // decoded there.
  const std::string_view text = "a\xC3\xB6\xE2\x82\xAC\xF0\x9D\x84\x9E";
  EXPECT_EQ(tsr::utf8::decode(text, 0, cp), 1u);
  EXPECT_EQ(cp, U'a');
  EXPECT_EQ(tsr::utf8::decode(text, 1, cp), 2u);
  EXPECT_EQ(cp, U'\u00F6');
  EXPECT_EQ(tsr::utf8::decode(text, 3, cp), 3u);
  EXPECT_EQ(cp, U'\u20AC');
  EXPECT_EQ(tsr::utf8::decode(text, 6, cp), 4u);
  EXPECT_EQ(cp, U'\U0001D11E');
  EXPECT_EQ(tsr::utf8::decode(text, 2, cp), 0u);   // continuation byte
  EXPECT_EQ(tsr::utf8::decode(text, 10, cp), 0u);  // past the end
  // U+3000 is the ideographic space; U+200B, the zero width space, does not have Unicode's
  // White_Space property.
  EXPECT_TRUE(tsr::utf8::is_white_space(U'\u3000'));
  EXPECT_FALSE(tsr::utf8::is_white_space(U'\u200B'));
}

}  // namespace

// Bytes that could still begin a valid character are replaced together: E2 82 gives one mark.
// After ED only 80 to 9F may follow, so in ED A0 80 each byte fails alone and gives three marks.
TEST(Utf8, LossyReplacesEachMaximalIllFormedPart) {
  // U+FFFD, the replacement character, in UTF-8.
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain/path.sf2", "plain/path.sf2"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a" + fffd + "b"},
      {"\xE2\x82" "x", fffd + "x"},            // a truncated three-byte form is one part
      {"\xED\xA0\x80", fffd + fffd + fffd},  // a surrogate: the lead cannot start it
      {"\xF0\x9F\x8E", fffd},
      {"\x80\x80", fffd + fffd},
  };
  for (const Case& c : cases) EXPECT_EQ(tsr::utf8::to_lossy(c.in), c.out) << c.in;
}
