/*
 * Exercises the JSON reader and writer from the outside: documents go in through parse or
 * parse_normalized, values come out through to_string, and the tests compare the exact bytes. A
 * read gives a result whose ok() must be checked before its value or its error() is used, so the
 * tests assert on it first. The later tests cover refusals: malformed text, long tokens, deep
 * nesting and a memory bound, each with an error text that has to stay short and useful.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tessiro/json/parse.hpp"
#include "tessiro/json/value.hpp"

using tsr::json::Value;

// The rows sit on both sides of the points where the notation changes: 123456789012345680000 is
// still written in full but 1e21 takes an exponent, and 0.000001 is plain while 1e-7 is not.
// Negative zero loses its sign, and 0.1 + 0.2 needs 17 digits to read back as the same double.
TEST(JsonNumber, WritesAsEcmaScriptNumberToString) {
  struct Case {
    double in;
    const char* out;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1024.0, "1024"},
      {-3.0, "-3"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {-2.75, "-2.75"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.5e21, "1.5e+21"},
      {1e-6, "0.000001"},
      {1.25e-6, "0.00000125"},
      {1e-7, "1e-7"},
      {-1.5e-7, "-1.5e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {4503599627370496.0, "4503599627370496"},
      {0.6011037519201636, "0.6011037519201636"},
      {100.0, "100"},
      {123.456, "123.456"},
  };
  for (const auto& c : cases) EXPECT_EQ(tsr::json::number_to_string(c.in), c.out) << c.out;
}

// JSON has no spelling for NaN or the infinities, so the writer puts null in their place, and the
// number cannot be recovered from the text.
TEST(JsonNumber, NonFiniteIsNull) {
  EXPECT_EQ(tsr::json::to_string(Value(std::nan(""))), "null");
  EXPECT_EQ(tsr::json::to_string(Value(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(tsr::json::to_string(Value(-std::numeric_limits<double>::infinity())), "null");
}

TEST(JsonParse, KeepsMembersInDocumentOrderWithRepeats) {
  auto v = tsr::json::parse(R"({"b":1,"a":[true,null,"x"],"b":2.5})");
  ASSERT_TRUE(v.ok()) << v.error();
  const auto& o = v->as_object();
  // Both "b" members are kept, so the count is 3 and not 2.
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].first, "b");
  EXPECT_EQ(o[1].first, "a");
  EXPECT_EQ(o[2].first, "b");
  EXPECT_EQ(v->find("b")->as_double(), 2.5);  // last member wins on lookup
  EXPECT_EQ(tsr::json::to_string(*v), R"({"b":1,"a":[true,null,"x"],"b":2.5})");
}

TEST(JsonParse, NormalizedOrdersKeysByBytesAndKeepsLastValue) {
  // Keys sort by their UTF-8 bytes: "B" (0x42), "a" (0x61), "b" (0x62), then the accented letter,
  // whose first byte is 0xC3. The repeated "b" collapses to its last value, 2, and the object
  // inside the nested array is sorted as well.
  auto v = tsr::json::parse_normalized(R"({"b":1,"B":{"z":1,"y":[{"k":1,"a":2}]},"b":2,"\u00e9":0,"a":null})");
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(tsr::json::to_string(*v), "{\"B\":{\"y\":[{\"a\":2,\"k\":1}],\"z\":1},\"a\":null,\"b\":2,\"\xC3\xA9\":0}");
}

TEST(JsonParse, IntegersKeepTheirExactDigits) {
  // The first number is 2^64 - 1 and the second -2^63; a double would round the first up to 2^64,
  // so integers of this size cannot pass through one. Numbers with a fraction or exponent are
  // written by value: 2.0 gives 2 and 1e2 gives 100.
  auto v = tsr::json::parse(R"([18446744073709551615,-9223372036854775808,2,2.0,-0.5,1e2])");
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(tsr::json::to_string(*v), "[18446744073709551615,-9223372036854775808,2,2,-0.5,100]");
}

TEST(JsonParse, StringsRoundTripWithEscapes) {
  const std::string text = R"(["a\"b\\c\n\t\u0001\u001f/\u00e9\ud83c\udfb5"])";
  auto v = tsr::json::parse(text);
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(tsr::json::to_string(*v), "[\"a\\\"b\\\\c\\n\\t\\u0001\\u001f/\xC3\xA9\xF0\x9F\x8E\xB5\"]");
}

TEST(JsonParse, RefusesMalformedText) {
  // Empty text is an error, not null, and anything after the first complete value is refused too,
  // as in "{} {}" and "[1] x".
  const char* bad[] = {"", "{", "[1,]", "{\"a\" 1}", "tru", "{} {}", "[1] x", "\"\xFF\"", "01", "{\"a\":1,}"};
  for (const char* text : bad) {
    auto v = tsr::json::parse(text);
    EXPECT_FALSE(v.ok()) << text;
    if (!v.ok()) {
      EXPECT_FALSE(v.error().empty());
    }
  }
}

// A message quotes the text the parser last read, or a number it could not
// hold, at most about 120 bytes of it, however long the token.
TEST(JsonParse, MessagesQuoteALongTokenShort) {
  const std::string x(1000000, 'x');
  struct Case {
    std::string text;
    std::string ends;  // how the message ends
  };
  // In the first row the quoted token begins with its own double quote, so 119 x's bring it to 120
  // bytes before the ellipsis.
  const Case cases[] = {
      {"{\"a\": \"" + x + "\n\"}", x.substr(0, 119) + "\u2026'"},  // a string broken by a line feed
      {"[1" + std::string(1000000, '0') + ".5e999999]", "\u2026'"},    // a number past the double's range
  };
  for (const Case& c : cases) {
    const auto v = tsr::json::parse(c.text);
    ASSERT_FALSE(v.ok());
    EXPECT_LT(v.error().size(), 400u) << v.error().substr(0, 400);
    EXPECT_EQ(v.error().substr(v.error().size() - c.ends.size()), c.ends) << v.error().substr(0, 400);
  }
  // A short token is quoted whole.
  const auto short_text = tsr::json::parse("{\"a\": \"xyz\n\"}");
  ASSERT_FALSE(short_text.ok());
  // The quote stops with the line feed that broke the string, shown as <U+000A> so that the
  // message holds no raw line break.
  const std::string whole = "'\"xyz<U+000A>'";
  EXPECT_EQ(short_text.error().substr(short_text.error().size() - whole.size()), whole) << short_text.error();
}

TEST(JsonParse, DepthLimitFailsCleanlyInsteadOfOverflowing) {
  const std::size_t limit = tsr::json::kMaxDepth;
  // Exactly the limit must pass and one level more must fail, which pins the boundary from both
  // sides.
  const std::string at_limit = std::string(limit, '[') + std::string(limit, ']');
  EXPECT_TRUE(tsr::json::parse(at_limit).ok());
  const std::string too_deep = std::string(limit + 1, '[') + std::string(limit + 1, ']');
  auto v = tsr::json::parse(too_deep);
  ASSERT_FALSE(v.ok());
  EXPECT_NE(v.error().find("recursion limit exceeded"), std::string::npos);
  // A hostile document far deeper than any stack.
  const std::string hostile = std::string(1000000, '[');
  EXPECT_FALSE(tsr::json::parse(hostile).ok());
  // The same check for nesting through objects, 100000 levels of them, since arrays alone would
  // not cover that path.
  const std::string objects = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "{\"a\":";
    return s;
  }();
  EXPECT_FALSE(tsr::json::parse(objects).ok());
}

// A document whose values would take more memory than the bound given is
// refused as it is read, naming the member it was reading; one within the
// bound reads whole, and the bound counts values, member keys and strings.
TEST(JsonParse, MemoryBoundNamesTheMemberThatPassedIt) {
  const std::size_t bound = 1 << 20;
  // numbers(3) gives "[0,0,0]". With 100000 elements the text is 200001 bytes, well under the
  // bound, so it is the memory of the values that passes it.
  const auto numbers = [](std::size_t n) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) s += i > 0 ? ",0" : "0";
    return s + "]";
  };
  struct Case {
    std::string text;
    std::string names;  // empty: it reads
  };
  // Nested members are joined with a dot, array positions are not named, and a value under no
  // member is reported as the top level. The text and key rows each hold a single 2 MiB string.
  const Case cases[] = {
      {R"({"input":{"tempo":120,"junk":)" + numbers(100000) + "}}", "`input.junk`"},
      {R"({"junk":[[1,2],)" + numbers(100000) + "]}", "`junk`"},
      {numbers(100000), "the top level"},
      {R"({"text":")" + std::string(2 << 20, 'x') + R"("})", "`text`"},
      {"{\"" + std::string(2 << 20, 'k') + "\":1}", "`kkkk"},
      {R"({"input":{"notes":)" + numbers(1000) + "}}", ""},
  };
  for (const Case& c : cases) {
    const auto v = tsr::json::parse(c.text, bound);
    const auto normalized = tsr::json::parse_normalized(c.text, bound);
    // Both readers must come to the same verdict under the same bound.
    EXPECT_EQ(normalized.ok(), v.ok());
    if (c.names.empty()) {
      EXPECT_TRUE(v.ok()) << v.error();
      EXPECT_TRUE(tsr::json::parse(c.text).ok());
      continue;
    }
    ASSERT_FALSE(v.ok()) << c.names;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(v.error().rfind("too large to read: its values take more than 1 MiB of memory, reached at ", 0), 0u) << v.error();
    EXPECT_NE(v.error().find(c.names), std::string::npos) << v.error();
    // The key row would break this if the 2 MiB key were named in full.
    EXPECT_LT(v.error().size(), 200u);
    EXPECT_TRUE(tsr::json::parse(c.text).ok());  // without a bound it reads
  }
}
