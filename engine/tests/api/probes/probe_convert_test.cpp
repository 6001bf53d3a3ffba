/*
 * Checks the conversions between JSON and C++ values that probes rely on. de reads an argument
 * array into a tuple of the requested types or gives an error text, ser writes a value back as
 * JSON, and assert_all_finite rejects a list holding NaN or an infinity. The cases compare error
 * texts in full, so a changed word in a message fails here.
 */
#include "api/probes/convert.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "harmony_core/types.hpp"
#include "tessiro/json/parse.hpp"

using harmony_core::api::assert_all_finite;
using harmony_core::api::de;
using harmony_core::api::ser;
using harmony_core::types::Note;
using tsr::json::Value;

namespace {

// Takes the parsed value without checking it, so the text passed in must be well-formed JSON.
Value json(const char* text) { return tsr::json::parse(text).value(); }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ProbeConvert, ReadsArgumentsInOrderAndIntegersAsNumbers) {
  auto ints = de<double, double>(json("[2, 3]"));
  auto floats = de<double, double>(json("[2.0, 3.0]"));
  ASSERT_TRUE(ints.ok()) << ints.error();
  ASSERT_TRUE(floats.ok()) << floats.error();
  // Whole tuples are compared first; the two element checks then pin the order, which equality of
  // two equally swapped tuples would not show.
  EXPECT_EQ(ints.value(), floats.value());
  EXPECT_EQ(std::get<0>(ints.value()), 2.0);
  EXPECT_EQ(std::get<1>(ints.value()), 3.0);
}

TEST(ProbeConvert, WrongShapesGiveTheReaderMessage) {
  struct Case {
    const char* input;
    const char* message;
  };
  const Case cases[] = {
      {"[2]", "invalid length 1, expected a tuple of size 2"},
      {"[]", "invalid length 0, expected a tuple of size 2"},
      {"[2, 10, 1]", "invalid length 3, expected fewer elements in array"},
      {"{\"a\": 1}", "invalid type: map, expected a tuple of size 2"},
      {"5", "invalid type: integer `5`, expected a tuple of size 2"},
      {"null", "invalid type: null, expected a tuple of size 2"},
      // The first element that cannot be read decides, before any length check.
      {"[\"x\", true]", "invalid type: string \"x\", expected f64"},
      {"[1, true, 3]", "invalid type: boolean `true`, expected f64"},
      {"[true]", "invalid type: boolean `true`, expected f64"},
  };
  // Type errors win over length errors: [1, true, 3] is too long for two numbers, but the boolean
  // is met first and is what the message names.
  for (const Case& c : cases) {
    auto r = de<double, double>(json(c.input));
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.error(), c.message) << c.input;
  }
}

TEST(ProbeConvert, OptionalArgumentMustBePresentAsNull) {
  auto with_null = de<double, std::optional<double>>(json("[1, null]"));
  ASSERT_TRUE(with_null.ok()) << with_null.error();
  EXPECT_EQ(std::get<1>(with_null.value()), std::nullopt);

  auto with_value = de<double, std::optional<double>>(json("[1, 4.5]"));
  ASSERT_TRUE(with_value.ok()) << with_value.error();
  EXPECT_EQ(std::get<1>(with_value.value()), 4.5);

  // An optional type allows null in the slot but does not make the slot itself optional, so one
  // element is still a length error.
  auto left_out = de<double, std::optional<double>>(json("[1]"));
  ASSERT_FALSE(left_out.ok());
  EXPECT_EQ(left_out.error(), "invalid length 1, expected a tuple of size 2");
}

TEST(ProbeConvert, RecordArgumentsUseTheRecordReader) {
  auto ok = de<std::vector<Note>, std::string>(json(R"([[{"pitch": 60, "start": 0, "duration": 1}], "I"])"));
  ASSERT_TRUE(ok.ok()) << ok.error();
  ASSERT_EQ(std::get<0>(ok.value()).size(), 1U);
  EXPECT_EQ(std::get<0>(ok.value())[0].pitch, 60.0);

  // The message comes from the nested record as it stands, without the argument's position.
  auto missing = de<std::vector<Note>, std::string>(json(R"([[{"pitch": 60, "start": 0}], "I"])"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "missing field `duration`");
}

TEST(ProbeConvert, WriterTurnsNonFiniteNumbersIntoNull) {
  EXPECT_EQ(ser(kNaN).value(), Value());
  EXPECT_EQ(ser(-kInf).value(), Value());
  // Inside a list the infinity becomes null in its own place, so the length and the later indexes
  // do not shift.
  EXPECT_EQ(ser(std::vector<double>{1.5, kInf}).value(), json("[1.5, null]"));
}

TEST(ProbeConvert, FiniteOnlyCheckNamesTheFirstNonFiniteValue) {
  struct Case {
    std::vector<double> values;
    const char* message;  // nullptr: passes
  };
  // An empty list passes. So do -1e308 and 5e-324, which are extreme but finite. The list with
  // both -inf and NaN reports index 2, the earlier of the two, and a negated NaN is printed
  // without a sign.
  const Case cases[] = {
      {{}, nullptr},
      {{0.0, -1e308, 5e-324}, nullptr},
      {{kNaN}, "lbl: non-finite f64 at index 0 (NaN) — the JSON boundary is finite-only by contract"},
      {{1.0, kInf}, "lbl: non-finite f64 at index 1 (inf) — the JSON boundary is finite-only by contract"},
      {{1.0, 2.0, -kInf, kNaN}, "lbl: non-finite f64 at index 2 (-inf) — the JSON boundary is finite-only by contract"},
      {{-kNaN}, "lbl: non-finite f64 at index 0 (NaN) — the JSON boundary is finite-only by contract"},
  };
  for (const Case& c : cases) {
    const auto st = assert_all_finite("lbl", c.values);
    if (c.message == nullptr) {
      EXPECT_TRUE(st.ok()) << st.error();
    } else {
      // Asserts rather than expects, because the next line reads an error that exists only on
      // failure.
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error(), c.message);
    }
  }
}

}  // namespace
