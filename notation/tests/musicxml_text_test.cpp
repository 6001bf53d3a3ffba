// The lenient number readers and the UTF-8 helpers of the MusicXML reader.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "musicxml_read/text.hpp"

namespace {

using namespace notation_core::musicxml_read::detail;

TEST(MusicXmlText, Numbers) {
  struct Real {
    const char* text;
    // An empty optional means that the text must be refused as a whole, not read up to the first
    // bad character.
    std::optional<double> value;
  };
  // The two ends of the range differ: 1e-400 is too small for a double and reads as 0, while 1e999
  // is too large and is refused.
  const Real reals[] = {
      {"1", 1.0},       {"-1.5", -1.5},   {"+2", 2.0},        {".5", 0.5},     {"5.", 5.0},
      {"-.25", -0.25},  {"1e3", 1000.0},  {"2.5E-1", 0.25},   {"1e-400", 0.0}, {"", std::nullopt},
      {"-", std::nullopt}, {".", std::nullopt}, {"+-1", std::nullopt}, {"1e", std::nullopt},
      {"1.5.2", std::nullopt}, {"0x10", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
      {"1e999", std::nullopt}, {" 1", std::nullopt},
  };
  for (const Real& r : reals) EXPECT_EQ(parse_real(r.text), r.value) << r.text;

  // Written as a subtraction because 2147483648 does not fit an int.
  EXPECT_EQ(parse_i32("-2147483648"), -2147483647 - 1);
  EXPECT_EQ(parse_i32("+7"), 7);
  EXPECT_EQ(parse_i32("2147483648"), std::nullopt);
  EXPECT_EQ(parse_i32("1.0"), std::nullopt);
  EXPECT_EQ(parse_i32("+-1"), std::nullopt);
  EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
  EXPECT_EQ(parse_u32("+3"), 3u);
  // A minus sign is refused for unsigned numbers even before a zero.
  EXPECT_EQ(parse_u32("-0"), std::nullopt);
  EXPECT_EQ(parse_u32(""), std::nullopt);
}

TEST(MusicXmlText, Utf8) {
  // Each maximal invalid sequence becomes one replacement character.
  EXPECT_EQ(utf8_lossy("a\xE2\x82z\xFF\xC3\xB6"), "a\xEF\xBF\xBDz\xEF\xBF\xBD\xC3\xB6");
  // Trimming also takes the ideographic and the no-break space, but keeps spaces inside the text.
  EXPECT_EQ(trim("\xE3\x80\x80 \t 3 + 2\n\xC2\xA0"), "3 + 2");
  EXPECT_EQ(trim(" \xC2\xA0 "), "");
  // The whole two-byte character is returned, not its first byte.
  EXPECT_EQ(first_char("\xC3\xB6x"), "\xC3\xB6");
  EXPECT_EQ(strip_bom("\xEF\xBB\xBFx"), "x");
}

}  // namespace
