/*
 * Pins down how records are read from JSON text and written back through their RecordDef
 * descriptions. The structs at the top each stand for one way of describing a record: plain
 * object, object with a catch-all, and three array forms. The RecordDef specializations list their
 * members, and the tests run from_json_text and to_json_text over them, comparing exact output and
 * exact error messages. The order of the fields in a description matters: it sets the written
 * order, unless key order is asked for, and the position of each array element.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <span>
#include <string_view>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tessiro/json/record.hpp"

namespace {

// Has neither a catch-all nor an array form, so its unknown members are dropped and an array in
// its place is refused.
struct Inner {
  std::optional<double> gain;
  friend bool operator==(const Inner&, const Inner&) = default;
};

// A record with every kind of member the layer supports.
struct Sample {
  double pitch = 0;
  std::string name;
  std::vector<double> list;
  std::optional<bool> flag;
  // Held to 0 to 255 on reading: -1 and 256 are refused as values, 1.5 as a type.
  std::optional<std::uint8_t> level;
  std::optional<Inner> inner;
  // Required, yet null satisfies it, because null is itself a free value.
  tsr::json::Value free;
  // Receives the members whose keys match no field.
  tsr::json::ValueMap extra;
  friend bool operator==(const Sample&, const Sample&) = default;
};

struct Tuple3 {
  double a = 0;
  double b = 0;
  std::optional<std::string> c;
  friend bool operator==(const Tuple3&, const Tuple3&) = default;
};

// Members stand as a, b here but are described as b, a below, so that array order and written
// order can be told apart.
struct Prefix {
  std::optional<double> a;
  std::optional<double> b;
  friend bool operator==(const Prefix&, const Prefix&) = default;
};

struct Pair {
  double at = 0;
  std::optional<std::string> label;
  friend bool operator==(const Pair&, const Pair&) = default;
};

}  // namespace

// Read from and written as an array only; an object is refused. The errors speak of "a tuple of
// size 2", counting the fields.
template <>
struct tsr::json::RecordDef<Pair> {
  static constexpr std::string_view name = "tuple";
  static constexpr auto fields = std::make_tuple(field("at", &Pair::at), field("label", &Pair::label));
  static constexpr auto array_form = tsr::json::ArrayForm::Tuple;
};

template <>
struct tsr::json::RecordDef<Inner> {
  static constexpr std::string_view name = "struct Inner";
  static constexpr auto fields = std::make_tuple(field("gain", &Inner::gain));
};
template <>
struct tsr::json::RecordDef<Sample> {
  static constexpr std::string_view name = "struct Sample";
  static constexpr auto fields =
      std::make_tuple(field("pitch", &Sample::pitch), field("name", &Sample::name), field("list", &Sample::list),
                      field("flag", &Sample::flag), field("level", &Sample::level), field("inner", &Sample::inner),
                      field("free", &Sample::free));
  // Names the member that collects unknown keys; Inner, which has no such line, loses them.
  static constexpr auto extra = &Sample::extra;
};
template <>
struct tsr::json::RecordDef<Tuple3> {
  static constexpr std::string_view name = "struct Tuple3";
  static constexpr auto fields =
      std::make_tuple(field("a", &Tuple3::a), field("b", &Tuple3::b), field("c", &Tuple3::c));
  // An array must hold all three elements, even though c is optional: an absent c is given as
  // null.
  static constexpr auto array_form = tsr::json::ArrayForm::Exact;
};
template <>
struct tsr::json::RecordDef<Prefix> {
  static constexpr std::string_view name = "struct Prefix";
  // Array elements fill the fields in this order, so the first one goes to b.
  static constexpr auto fields = std::make_tuple(field("b", &Prefix::b), field("a", &Prefix::a));
  // An array may stop early, even at no elements, but may not hold more than the two fields.
  static constexpr auto array_form = tsr::json::ArrayForm::Prefix;
  // Writes members sorted by key, whatever order the fields are described in.
  static constexpr auto order = tsr::json::MemberOrder::KeyBytes;
};

using tsr::json::from_json_text;
using tsr::json::to_json_text;

TEST(JsonRecord, ReadsAndWritesEveryMemberKind) {
  // Keys come out of order on purpose, and "other" inside inner is known to no field.
  const std::string text =
      R"({"zz":[1,{"b":2,"a":1}],"pitch":60,"name":"n","list":[1,2.5],"flag":false,"level":255,)"
      R"("inner":{"gain":0.5,"other":1},"free":{"y":null,"x":[true]},"aa":null})";
  auto r = from_json_text<Sample>(text);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->pitch, 60.0);
  EXPECT_EQ(r->level, 255);
  EXPECT_EQ(r->inner->gain, 0.5);
  // Only zz and aa: the unknown "other" belongs to Inner and does not climb to the outer
  // catch-all.
  ASSERT_EQ(r->extra.size(), 2u);
  // Declaration order, then the catch-all in key order; free values in map form.
  const std::string written = to_json_text(*r);
  EXPECT_EQ(written,
            R"({"pitch":60,"name":"n","list":[1,2.5],"flag":false,"level":255,"inner":{"gain":0.5},)"
            R"("free":{"x":[true],"y":null},"aa":null,"zz":[1,{"a":1,"b":2}]})");
  // Comparing the records rather than the texts shows that reordering and the dropped "other" cost
  // nothing the record holds.
  auto again = from_json_text<Sample>(written);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *r);
}

TEST(JsonRecord, OptionalNullIsAbsentAndRequiredFreeValueTakesNull) {
  auto r = from_json_text<Sample>(R"({"pitch":1,"name":"","list":[],"flag":null,"inner":null,"free":null})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->flag.has_value());
  EXPECT_FALSE(r->inner.has_value());
  EXPECT_TRUE(r->free.is_null());
  // The absent optionals, level among them, are left out, while the required free value is written
  // as null.
  EXPECT_EQ(to_json_text(*r), R"({"pitch":1,"name":"","list":[],"free":null})");
}

TEST(JsonRecord, ReadErrorsNameTheKeyOrTheExpectedKind) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The second case lacks both pitch and name, and the error names pitch, the field described
  // first. Numbers in quotes are not converted, and a null does not stand in for a required number
  // or a list element.
  const Case cases[] = {
      {R"({"pitch":1,"pitch":1,"name":"n","list":[],"free":1})", "duplicate field `pitch`"},
      {R"({"list":[],"free":1})", "missing field `pitch`"},
      {R"({"pitch":1,"free":1})", "missing field `name`"},
      {R"({"pitch":"1","name":"n","list":[],"free":1})", "invalid type: string \"1\", expected f64"},
      {R"({"pitch":null,"name":"n","list":[],"free":1})", "invalid type: null, expected f64"},
      {R"({"pitch":1,"name":"n","list":[1,"x"],"free":1})", "invalid type: string \"x\", expected f64"},
      {R"({"pitch":1,"name":"n","list":[1,null],"free":1})", "invalid type: null, expected f64"},
      {R"({"pitch":1,"name":"n","list":{},"free":1})", "invalid type: map, expected a sequence"},
      {R"({"pitch":1,"name":"n","list":[],"flag":1,"free":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"pitch":1,"name":"n","list":[],"level":1.5,"free":1})", "invalid type: floating point `1.5`, expected u8"},
      {R"({"pitch":1,"name":"n","list":[],"level":-1,"free":1})", "invalid value: integer `-1`, expected u8"},
      {R"({"pitch":1,"name":"n","list":[],"level":256,"free":1})", "invalid value: integer `256`, expected u8"},
      {R"({"pitch":1,"name":"n","list":[],"inner":[1],"free":1})", "invalid type: sequence, expected struct Inner"},
      {R"({"pitch":1,"name":"n","list":[],"inner":{"gain":1,"gain":2},"free":1})", "duplicate field `gain`"},
      {R"([1,"n",[],null,null,null,1])", "invalid type: sequence, expected struct Sample"},
      {R"("text")", "invalid type: string \"text\", expected struct Sample"},
  };
  for (const auto& c : cases) {
    auto r = from_json_text<Sample>(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    // The whole message is compared, so any rewording in the reader has to be matched here.
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

TEST(JsonRecord, CatchAllKeepsLastValueOfRepeatedUnknownKey) {
  // Repeats are an error only for described fields. Here the later u replaces 1, and within it the
  // later b replaces 1 too, leaving {"b":2}.
  auto r = from_json_text<Sample>(R"({"u":1,"pitch":1,"name":"n","list":[],"free":1,"u":{"b":1,"b":2}})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(tsr::json::to_string(r->extra.at("u")), R"({"b":2})");
}

TEST(JsonRecord, ArrayForms) {
  auto exact = from_json_text<Tuple3>(R"([1,2,null])");
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(*exact, (Tuple3{1, 2, std::nullopt}));
  EXPECT_EQ(from_json_text<Tuple3>("[1,2]").error(), "invalid length 2, expected struct Tuple3 with 3 elements");
  EXPECT_EQ(from_json_text<Tuple3>("[1,2,\"c\",4]").error(), "invalid length 4, expected fewer elements in array");

  auto prefix = from_json_text<Prefix>("[3]");
  ASSERT_TRUE(prefix.ok()) << prefix.error();
  // The initializer follows the struct's order a, b, so 3 has landed in b.
  EXPECT_EQ(*prefix, (Prefix{std::nullopt, 3.0}));
  EXPECT_TRUE(from_json_text<Prefix>("[]").ok());
  EXPECT_FALSE(from_json_text<Prefix>("[1,2,3]").ok());
}

TEST(JsonRecord, TupleFormReadsAndWritesArraysOnly) {
  auto p = from_json_text<Pair>(R"([2.5,"x"])");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(*p, (Pair{2.5, std::string("x")}));
  // The absent label is written as null rather than left out, since reading demands both elements.
  EXPECT_EQ(to_json_text(Pair{1, std::nullopt}), "[1,null]");
  EXPECT_EQ(from_json_text<Pair>("[1]").error(), "invalid length 1, expected a tuple of size 2");
  EXPECT_EQ(from_json_text<Pair>("[1,null,3]").error(), "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(from_json_text<Pair>(R"({"at":1})").error(), "invalid type: map, expected a tuple of size 2");
  EXPECT_EQ(from_json_text<Pair>(R"(["1",null])").error(), "invalid type: string \"1\", expected f64");
}

TEST(JsonRecord, UnknownVariantMessagesNameTheTexts) {
  using tsr::json::unknown_variant;
  // The list is cut to one, two and three texts because each count is worded differently: a single
  // name, "or", and "one of".
  const std::array<std::string_view, 3> three = {"a", "b", "c"};
  EXPECT_EQ(unknown_variant("x", std::span(three).first(1)), "unknown variant `x`, expected `a`");
  EXPECT_EQ(unknown_variant("x", std::span(three).first(2)), "unknown variant `x`, expected `a` or `b`");
  EXPECT_EQ(unknown_variant("x", three), "unknown variant `x`, expected one of `a`, `b`, `c`");
}

TEST(JsonRecord, KeyByteOrderWriting) {
  // Fields declared b, a are written a, b.
  EXPECT_EQ(to_json_text(Prefix{1.0, 2.0}), R"({"a":1,"b":2})");
}

TEST(JsonRecord, NonFiniteNumbersWriteNullAndThenFailOrVanishOnRead) {
  // flag and level stay unset and so are missing from the text; free starts out as null and is
  // written.
  Sample s;
  s.pitch = std::numeric_limits<double>::infinity();
  s.list = {1.0, std::nan("")};
  s.inner = Inner{std::numeric_limits<double>::quiet_NaN()};
  const std::string text = to_json_text(s);
  EXPECT_EQ(text, R"({"pitch":null,"name":"","list":[1,null],"inner":{"gain":null},"free":null})");
  // Reading fails because pitch and the list element are required numbers. The null gain alone
  // would be read as an absent optional.
  EXPECT_FALSE(from_json_text<Sample>(text).ok());
}

TEST(JsonRecord, FieldPositionMatchesWholeKeysOnly) {
  EXPECT_EQ(tsr::json::field_position<Sample>("pitch"), 0u);
  // Positions count from zero in described order, and free is the seventh field.
  EXPECT_EQ(tsr::json::field_position<Sample>("free"), 6u);
  // Differing case, a shorter and a longer key, an empty one and a leading space: none may match
  // pitch.
  for (const char* other : {"Pitch", "pitc", "pitchx", "", " pitch"})
    EXPECT_FALSE(tsr::json::field_position<Sample>(other).has_value()) << other;
}
