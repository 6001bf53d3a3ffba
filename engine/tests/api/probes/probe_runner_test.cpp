/*
 * Calls four probe entry points directly with request objects and checks their answers and error
 * texts. Two of them apply a function chosen by name, one to a list of JSON inputs and one to
 * plain numbers; another draws numbers from a seed, and the last hands notes back. Except for the
 * seeded one, they refuse NaN and infinities, and the error names the first offender by its index.
 * Requests are also read from JSON text to show which fields and ranges the records accept.
 */
#include "api/probes/runner.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "api/probes/fixed_probes.hpp"
#include "tessiro/json/parse.hpp"

using harmony_core::api::echo_notes;
using harmony_core::api::EchoNotesEnvelope;
using harmony_core::api::fn_probe;
using harmony_core::api::FnProbeRequest;
using harmony_core::api::math_probe;
using harmony_core::api::MathProbeRequest;
using harmony_core::api::mulberry_probe;
using harmony_core::api::MulberryProbeRequest;
using harmony_core::types::Note;
using tsr::json::Value;

namespace {

Value json(const char* text) { return tsr::json::parse(text).value(); }

std::vector<Value> inputs(std::initializer_list<const char*> texts) {
  std::vector<Value> out;
  for (const char* t : texts) out.push_back(json(t));
  return out;
}

// Tail shared by the non-finite errors. The comparisons are exact, so the dash, which is not
// ASCII, has to match as well.
const std::string kFiniteOnly = " — the JSON boundary is finite-only by contract";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- fn_probe ----

TEST(ProbeRunner, AnswersEachInputInOrder) {
  auto r = fn_probe({"jsmath.pow", inputs({"[2, 10]", "[3, 2]"})});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(tsr::json::to_string(Value(r.value())), "[1024,9]");

  auto none = fn_probe({"jsmath.pow", {}});
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none.value().empty());
}

TEST(ProbeRunner, FirstFailingInputEndsTheRunWithItsIndex) {
  // Inputs 1 and 2 both fail: the text names input 1 only.
  auto r = fn_probe({"jsmath.pow", inputs({"[2, 10]", "[2]", "\"bad\""})});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "jsmath.pow call 1: invalid length 1, expected a tuple of size 2");

  // log2(0) is negative infinity, so it is the check on the output that refuses it. The call
  // number counts inputs; the index after it is the place within that one output.
  auto checked = fn_probe({"jsmath.log2", inputs({"[0]"})});
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(), "jsmath.log2 call 0: jsmath.log2 output: non-finite f64 at index 0 (-inf)" + kFiniteOnly);
}

// The name is checked even when there are no inputs to run. Matching is exact, so letter case and
// a leading space make a name unknown.
TEST(ProbeRunner, UnknownTargetFailsBeforeAnyInput) {
  for (const char* target : {"jsmath.tan", "", "JSMATH.POW", " jsmath.pow"}) {
    auto empty = fn_probe({target, {}});
    ASSERT_FALSE(empty.ok()) << target;
    EXPECT_EQ(empty.error(), std::string("unknown fnProbe target: ") + target);
    auto some = fn_probe({target, inputs({"[1]"})});
    ASSERT_FALSE(some.ok()) << target;
    EXPECT_EQ(some.error(), std::string("unknown fnProbe target: ") + target);
  }
}

TEST(ProbeRunner, RequestRecordReadsFromJson) {
  auto req = tsr::json::from_json_text<FnProbeRequest>(R"({"target": "jsmath.sin", "inputs": [[0], {"a": 1}]})");
  ASSERT_TRUE(req.ok()) << req.error();
  EXPECT_EQ(req.value().target, "jsmath.sin");
  ASSERT_EQ(req.value().inputs.size(), 2U);
  // Inputs stay raw JSON at this stage, so an object is accepted here whatever the target would
  // make of it.
  EXPECT_EQ(req.value().inputs[1], json(R"({"a": 1})"));

  auto missing = tsr::json::from_json_text<FnProbeRequest>(R"({"target": "jsmath.sin"})");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "missing field `inputs`");
}

// ---- math_probe ----

TEST(ProbeMath, AppliesTheChosenOperation) {
  // Halves round towards positive infinity, so 2.5 gives 3 and -2.5 gives -2. The third value is
  // the largest double below 0.5: floor(x + 0.5) would give 1 for it, since the sum itself rounds
  // up to 1.
  auto round = math_probe({"round", {2.5, -2.5, 0.49999999999999994, -0.4}});
  ASSERT_TRUE(round.ok()) << round.error();
  ASSERT_EQ(round.value().size(), 4U);
  EXPECT_EQ(round.value()[0], 3.0);
  EXPECT_EQ(round.value()[1], -2.0);
  EXPECT_EQ(round.value()[2], 0.0);
  // -0.0 == 0.0 is true, so an equality check could not tell them apart.
  EXPECT_TRUE(std::signbit(round.value()[3]));  // negative zero kept

  auto exp = math_probe({"exp", {0.0, 1.0}});
  ASSERT_TRUE(exp.ok()) << exp.error();
  EXPECT_EQ(exp.value(), (std::vector<double>{1.0, 2.718281828459045}));

  auto log = math_probe({"log", {1.0}});
  ASSERT_TRUE(log.ok()) << log.error();
  EXPECT_EQ(log.value(), std::vector<double>{0.0});

  auto empty = math_probe({"log", {}});
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty.value().empty());
}

TEST(ProbeMath, FailuresNameTheOpOrTheFirstNonFiniteOutput) {
  struct Case {
    MathProbeRequest request;
    std::string failure;
  };
  // log(-1) is NaN and comes before log(0) at index 2, so index 1 is named. exp(1000) overflows to
  // infinity. An unknown operation is reported even when the list is empty or holds a NaN.
  const Case cases[] = {
      {{"log", {0.0}}, "mathProbe outputs: non-finite f64 at index 0 (-inf)" + kFiniteOnly},
      {{"log", {1.0, -1.0, 0.0}}, "mathProbe outputs: non-finite f64 at index 1 (NaN)" + kFiniteOnly},
      {{"exp", {1.0, 1000.0}}, "mathProbe outputs: non-finite f64 at index 1 (inf)" + kFiniteOnly},
      {{"Exp", {1.0}}, "unknown mathProbe op: Exp"},
      {{"round ", {}}, "unknown mathProbe op: round "},
      {{"", {kNaN}}, "unknown mathProbe op: "},
  };
  for (const Case& c : cases) {
    auto r = math_probe(c.request);
    ASSERT_FALSE(r.ok()) << c.request.op;
    EXPECT_EQ(r.error(), c.failure);
  }
}

// ---- mulberry_probe ----

TEST(ProbeMulberry, DrawsTheSeededSequence) {
  EXPECT_EQ(mulberry_probe({1, 3}), (std::vector<double>{0.6270739405881613, 0.002735721180215478, 0.5274470399599522}));
  EXPECT_EQ(mulberry_probe({0, 1}), std::vector<double>{0.26642920868471265});
  EXPECT_TRUE(mulberry_probe({1, 0}).empty());
  // A longer run continues the same sequence.
  const auto five = mulberry_probe({1, 5});
  // This must be fatal, because the next line takes an iterator three elements in.
  ASSERT_EQ(five.size(), 5U);
  EXPECT_EQ(std::vector<double>(five.begin(), five.begin() + 3), mulberry_probe({1, 3}));
  for (const double d : mulberry_probe({4294967295U, 50})) {
    EXPECT_GE(d, 0.0);
    EXPECT_LT(d, 1.0);
  }
}

// 4294967295 is 2^32 - 1. The next value must be refused rather than wrap to seed 0, and so must
// negative and fractional seeds.
TEST(ProbeMulberry, RequestRefusesSeedsOutsideUnsigned32Bits) {
  auto ok = tsr::json::from_json_text<MulberryProbeRequest>(R"({"seed": 4294967295, "count": 2})");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok.value().seed, 4294967295U);
  for (const char* bad : {R"({"seed": 4294967296, "count": 2})", R"({"seed": -1, "count": 2})",
                          R"({"seed": 1.5, "count": 2})"}) {
    EXPECT_FALSE(tsr::json::from_json_text<MulberryProbeRequest>(bad).ok()) << bad;
  }
}

// ---- echo_notes ----

TEST(ProbeEchoNotes, HandsFiniteNotesBackUnchanged) {
  // One note leaves out the fourth field and the other the fifth, so both kinds of empty optional
  // have to survive.
  const EchoNotesEnvelope envelope{{Note{60, 0, 1, std::nullopt, "a"}, Note{62.5, 1, 0.5, 0.8, std::nullopt}}};
  auto r = echo_notes(envelope);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), envelope);

  auto empty = echo_notes({});
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty.value().notes.empty());
}

TEST(ProbeEchoNotes, FirstNonFiniteNumberNamesNoteAndField) {
  const Note good{60, 0, 1, 0.5, std::nullopt};
  struct Case {
    std::vector<Note> notes;
    std::string failure;
  };
  // The index is the field's position in the note: 0 pitch, 1 start, 2 duration, 3 the optional
  // fourth number. A note is checked through to its last number before the next one, so field 3 of
  // note 0 is reported ahead of field 0 of note 1.
  const Case cases[] = {
      {{good, Note{60, kNaN, 1, std::nullopt, std::nullopt}},
       "echoNotes note 1: non-finite f64 at index 1 (NaN)" + kFiniteOnly},
      {{Note{kInf, 0, 1, 0.5, std::nullopt}}, "echoNotes note 0: non-finite f64 at index 0 (inf)" + kFiniteOnly},
      {{good, good, Note{60, 0, -kInf, 0.5, std::nullopt}},
       "echoNotes note 2: non-finite f64 at index 2 (-inf)" + kFiniteOnly},
      {{Note{60, 0, 1, kNaN, std::nullopt}}, "echoNotes note 0: non-finite f64 at index 3 (NaN)" + kFiniteOnly},
      // Both notes fail: the first decides.
      {{Note{60, 0, 1, kInf, std::nullopt}, Note{kNaN, 0, 1, 0.5, std::nullopt}},
       "echoNotes note 0: non-finite f64 at index 3 (inf)" + kFiniteOnly},
  };
  for (const Case& c : cases) {
    auto r = echo_notes({c.notes});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.failure);
  }
}

}  // namespace
