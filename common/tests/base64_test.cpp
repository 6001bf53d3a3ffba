#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessiro/base64.hpp"
#include "tessiro/json/value.hpp"
#include "tessiro/text.hpp"

namespace {

TEST(Base64, RoundTripsAndRefusesWhatIsNotPaddedBase64) {
  for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                  std::string("foob"), std::string("\0\xff\x10", 3)}) {
    const std::string text = tsr::base64::encode(bytes);
    const auto back = tsr::base64::decode(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(std::string(back->begin(), back->end()), bytes);
  }
  EXPECT_EQ(tsr::base64::encode("foob"), "Zm9vYg==");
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
  EXPECT_EQ(described.rfind("string \"xxx", 0), 0u);
}

}  // namespace
