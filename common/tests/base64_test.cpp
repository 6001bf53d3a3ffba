/*
 * Checks base64 encoding and decoding, and two text helpers: the shortening of long strings and
 * the fixed-point writing of doubles. Expected texts are compared exactly, so a change in padding,
 * rounding or cut position shows up here.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tessiro/base64.hpp"
#include "tessiro/json/value.hpp"
#include "tessiro/text.hpp"

namespace {

TEST(Base64, RoundTripsAndRefusesWhatIsNotPaddedBase64) {
  // Lengths 0 to 4 cover each padding case: "f" ends in two pads, "fo" in one, "foo" in none. The
  // last string needs its explicit length because it starts with a zero byte.
  for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                  std::string("foob"), std::string("\0\xff\x10", 3)}) {
    const std::string text = tsr::base64::encode(bytes);
    const auto back = tsr::base64::decode(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(std::string(back->begin(), back->end()), bytes);
  }
  EXPECT_EQ(tsr::base64::encode("foob"), "Zm9vYg==");
  // In order: a length that is no multiple of four, three pads, a pad inside, a line break, a
  // letter after a pad, pads alone, and a character outside the alphabet.
  for (const char* bad : {"Zm9", "Zm9vY===", "Zm=vYg==", "Zm9v\nYg==", "Zm9vYg=a", "====", "Zm9v!g=="})
    EXPECT_FALSE(tsr::base64::decode(bad)) << bad;
}

TEST(ShortPrefix, CutsLongTextsBeforeACodePoint) {
  EXPECT_EQ(tsr::text::short_prefix("short", 10), "short");
  EXPECT_EQ(tsr::text::short_prefix("abcdef", 3), "abc\u2026");
  // "é" is two bytes: the cut never splits it.
  EXPECT_EQ(tsr::text::short_prefix("ab\xC3\xA9z", 3), "ab\u2026");
  // A reader's message quotes only the beginning of a long string.
  const std::string described = tsr::json::describe_unexpected(tsr::json::Value(std::string(10'000'000, 'x')));
  EXPECT_LT(described.size(), 200u);
  // rfind with position 0 matches only at the start of the string.
  EXPECT_EQ(described.rfind("string \"xxx", 0), 0u);
}

TEST(FixedDecimal, WritesWhatPrintfWritesInTheCLocale) {
  struct Case {
    double value;
    int digits;
    std::string text;
  };
  const Case cases[] = {
      {0.5, 6, "0.500000"},
      {-2.5, 0, "-2"},  // the exact binary value, halves to even
      {0.1, 30, "0.100000000000000005551115123126"},
      {-0.0, 1, "-0.0"},
      {1e22, 0, "10000000000000000000000"},
      {1180591620717411303424.0, 2, "1180591620717411303424.00"},
      {std::numeric_limits<double>::infinity(), 6, "inf"},
      {-std::numeric_limits<double>::quiet_NaN(), 6, "-nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(tsr::text::fixed_decimal(c.value, c.digits), c.text) << c.text;
  // The longest text there is: a sign, 309 digits, the point and 30 more.
  const std::string longest = tsr::text::fixed_decimal(-std::numeric_limits<double>::max(), 30);
  // 1 + 309 + 1 + 30 = 341.
  EXPECT_EQ(longest.size(), 341u);
  EXPECT_EQ(longest.rfind("-179769313486231570814527", 0), 0u);
  EXPECT_EQ(longest.substr(310), "." + std::string(30, '0'));
}

}  // namespace
