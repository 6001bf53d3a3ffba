/*
 * Checks the probes that reduce pitches to pitch classes, recognise chords and analyse a vertical
 * stack. Most cases are tables of JSON input with either the expected answer or the refusal text.
 * Where an answer is too long to write out, the analysis is called directly and its serialised
 * result becomes the expected text. Non-finite numbers cannot be written in JSON, so those inputs
 * are built as values in code and passed to the probe without parsing.
 */
#include "api/probes/sonority_probes.hpp"

#include <gtest/gtest.h>

#include "support/probe_test_support.hpp"

#include <initializer_list>
#include <limits>
#include <string>

#include "analysis/vertical_sonority_microscope.hpp"
#include "api/probes/registry.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/record.hpp"

using harmony_core::api::probe_registry;
using tsr::json::Value;
namespace vsm = harmony_core::engine::vertical_sonority_microscope;

using probe_test::ProbeCase;
using probe_test::run_cases;

namespace {

// Unwraps the parse result without a check, so the text must be valid JSON.
Value json(const std::string& text) { return tsr::json::parse(text).value(); }

// The shared ending of the non-finite refusals. Those tests compare the whole message, so this
// text must match character for character.
const std::string kFiniteOnly = " — the JSON boundary is finite-only by contract";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Takes a ready value instead of text, which lets a test pass numbers that JSON cannot spell, and
// keeps success and error apart for the caller. An unregistered name becomes an error result, so
// the empty lookup is not dereferenced.
tsr::Result<Value> run(const char* probe, Value input) {
  const auto fn = probe_registry(probe);
  if (!fn) return tsr::error(std::string("not registered: ") + probe);
  return (*fn)(std::move(input));
}


// Inputs are folded into 0 to 11, repeats dropped and the result put in ascending order: 14 and 2
// both give 2, while -1 and 11 both give 11. In the intersection 19 folds to 7, and [4,7] comes
// out although 7 stands first in the input.
TEST(ProbeSonoritySets, UniqueIntersectAndIdentityTone) {
  // A named quality fixes the interval above the root: "Minor" on 0 gives 3 whatever its capital,
  // and "sus4" on 7 gives 7+5=12, folded to 0. Without a quality, root 9 tries 9+4, which folds to
  // 1 and is absent, then 9+3, which folds to 0 and is present. A bare fifth offers none of the
  // four intervals and yields null.
  run_cases({
      {"verticalSonorityMicroscope.uniquePitchClasses", "[[14, 2, -1, 11]]", "[2,11]", ""},
      {"verticalSonorityMicroscope.uniquePitchClasses", "[[]]", "[]", ""},
      {"verticalSonorityMicroscope.uniquePitchClasses", "[14, 2]", nullptr,
       "invalid type: integer `14`, expected a sequence"},
      {"verticalSonorityMicroscope.intersectPitchClasses", "[[7, 0, 4, 4], [4, 19]]", "[4,7]", ""},
      {"verticalSonorityMicroscope.intersectPitchClasses", "[[7, 0], []]", "[]", ""},
      {"verticalSonorityMicroscope.intersectPitchClasses", "[[7, 0]]", nullptr,
       "invalid length 1, expected a tuple of size 2"},
      // Root, quality, chord pitch classes.
      {"verticalSonorityMicroscope.resolveChordIdentitySupportPitchClass", R"([null, "major", [0, 4, 7]])", "null", ""},
      {"verticalSonorityMicroscope.resolveChordIdentitySupportPitchClass", R"([0, "Minor", [0, 3, 7]])", "3", ""},
      {"verticalSonorityMicroscope.resolveChordIdentitySupportPitchClass", R"([7, "sus4", [7, 0, 2]])", "0", ""},
      // No quality: the first of 4, 3, 2, 5 above the root that is present.
      {"verticalSonorityMicroscope.resolveChordIdentitySupportPitchClass", "[9, null, [9, 0, 4]]", "0", ""},
      {"verticalSonorityMicroscope.resolveChordIdentitySupportPitchClass", "[0, null, [0, 7]]", "null", ""},
      {"verticalSonorityMicroscope.resolveChordIdentitySupportPitchClass", R"([0, "major"])", nullptr,
       "invalid length 2, expected a tuple of size 3"},
      {"verticalSonorityMicroscope.resolveChordIdentitySupportPitchClass", R"(["C", "major", [0, 4, 7]])", nullptr,
       "invalid type: string \"C\", expected f64"},
  });
}

TEST(ProbeSonorityRecognition, RecognisedChordOrNull) {
  // 60 and 72 are the same pitch class, and a single class names no chord even with a support
  // class given, so the answer is null and not an error. The second list is required even when it
  // is empty.
  run_cases({
      {"verticalSonorityMicroscope.recognizeChordFromPitchClasses", "[[60, 64, 67], []]",
       R"({"rootPitchClass":0,"rootName":"C","quality":"major","symbol":"C","pitchClasses":[0,4,7],)"
       R"("matchedPitchClasses":[0,4,7],"missingPitchClasses":[],"extraPitchClasses":[],"confidence":1})",
       ""},
      {"verticalSonorityMicroscope.recognizeChordFromPitchClasses", "[[60, 72], [0]]", "null", ""},
      {"verticalSonorityMicroscope.recognizeChordFromPitchClasses", "[[], []]", "null", ""},
      {"verticalSonorityMicroscope.recognizeChordFromPitchClasses", "[[60, 64, 67, 70]]", nullptr,
       "invalid length 1, expected a tuple of size 2"},
  });
  // Support pitch classes reach the recogniser: they break the tie toward the augmented triad.
  auto supported = run("verticalSonorityMicroscope.recognizeChordFromPitchClasses", json("[[60, 64], [0, 4, 8]]"));
  ASSERT_TRUE(supported.ok()) << supported.error();
  EXPECT_EQ(tsr::json::to_string(supported.value()),
            tsr::json::to_json_text(vsm::recognize_chord_from_pitch_classes({60, 64}, {0, 4, 8})));
  // Guards the check above: if the support list made no difference to C and E, a probe that
  // dropped it would still pass.
  EXPECT_NE(tsr::json::to_string(supported.value()),
            tsr::json::to_json_text(vsm::recognize_chord_from_pitch_classes({60, 64}, {})));
}

// Holds the three required members without braces, so tests can put further keys before or after
// them. The member order matters, because a later test reaches harmonyPitches by index.
const std::string kStack = R"("melodyPitch": 64, "harmonyPitches": [60, 55], "scalePitchClasses": [0,2,4,5,7,9,11])";

TEST(ProbeSonorityAnalysis, ReadsTheStackRecordInBothForms) {
  // The last four fields are optional. They stay empty here and are all filled in the planned
  // input, matching the two groups of JSON cases below.
  vsm::VerticalSonorityInput plain{64, {60, 55}, {0, 2, 4, 5, 7, 9, 11}, {}, {}, {}, {}};
  vsm::VerticalSonorityInput planned{64, {60, 55}, {0, 2, 4, 5, 7, 9, 11}, true, std::vector<double>{0, 4, 7}, 0.0,
                                     std::string("major")};
  // Both strings live until the end of the test, which keeps the c_str() pointers handed to the
  // case table valid.
  const std::string plain_answer = tsr::json::to_json_text(vsm::analyze_vertical_sonority(plain));
  const std::string planned_answer = tsr::json::to_json_text(vsm::analyze_vertical_sonority(planned));
  // If both inputs gave the same text, the cases could not show whether the optional fields were
  // read, so the test stops here.
  ASSERT_NE(plain_answer, planned_answer);
  const char* probe = "verticalSonorityMicroscope.analyzeVerticalSonority";
  // The object form may leave out optional keys, but the positional form needs all seven entries,
  // with null for an absent one: six and eight are both refused. Appending melodyPitch to the
  // stack makes a repeated key, which is refused instead of letting the last value win.
  run_cases({
      // Only the required keys: no planned chord.
      {probe, "[{" + kStack + "}]", plain_answer.c_str(), ""},
      // Unknown keys are ignored; null optionals are absent.
      {probe, R"([{"tonic": 3, "chordRoot": null, )" + kStack + "}]", plain_answer.c_str(), ""},
      {probe, "[[64, [60, 55], [0,2,4,5,7,9,11], null, null, null, null]]", plain_answer.c_str(), ""},
      {probe, "[{" + kStack + R"(, "isMinorKeyContext": true, "chordPitchClasses": [0,4,7], "chordRoot": 0,
                "chordQuality": "major"}])",
       planned_answer.c_str(), ""},
      {probe, R"([[64, [60, 55], [0,2,4,5,7,9,11], true, [0,4,7], 0, "major"]])", planned_answer.c_str(), ""},
      {probe, R"([{"melodyPitch": 64, "harmonyPitches": [60, 55]}])", nullptr, "missing field `scalePitchClasses`"},
      {probe, "[{" + kStack + R"(, "melodyPitch": 60}])", nullptr, "duplicate field `melodyPitch`"},
      {probe, "[{" + kStack + R"(, "isMinorKeyContext": 1}])", nullptr,
       "invalid type: integer `1`, expected a boolean"},
      {probe, "[[64, [60, 55], [0,2,4,5,7,9,11], null, null, null]]", nullptr,
       "invalid length 6, expected struct VerticalSonorityInput with 7 elements"},
      {probe, "[[64, [60, 55], [0,2,4,5,7,9,11], null, null, null, null, null]]", nullptr,
       "invalid length 8, expected fewer elements in array"},
      // The record goes inside the argument array.
      {probe, "{" + kStack + "}", nullptr, "invalid type: map, expected a tuple of size 1"},
      {probe, "[5]", nullptr, "invalid type: integer `5`, expected struct VerticalSonorityInput"},
  });
}

// The analyses order pitch classes; a number that is not finite (only
// possible in a value built in code, never in parsed JSON) is refused with the
// finite-only text naming the argument, not handed to the analysis.
TEST(ProbeSonorityNonFinite, PitchClassSetsRefuseNonFiniteNumbers) {
  // Builds the number list directly as a value, since the parser could not produce NaN or
  // infinity.
  const auto list = [](std::initializer_list<double> xs) {
    tsr::json::Array a;
    for (const double x : xs) a.emplace_back(x);
    return Value(std::move(a));
  };
  const auto args = [](std::initializer_list<Value> xs) { return Value(tsr::json::Array(xs)); };
  struct Case {
    const char* probe;
    Value input;
    std::string failure;
  };
  const std::string vsmp = "verticalSonorityMicroscope.";
  Value stack = json("{" + kStack + "}");
  Value bad_harmony = stack;
  // Index 1 is harmonyPitches because it is the second member of the stack text. Each altered copy
  // holds a single bad number, so the refusal can name only that argument.
  bad_harmony.as_object()[1].second = list({60, kInf});
  Value bad_root = stack;
  // The stack has no chordRoot yet, so appending one does not create a duplicate key. A lone
  // number is reported as index 0.
  bad_root.push_member("chordRoot", Value(kNaN));
  Case cases[] = {
      {"verticalSonorityMicroscope.uniquePitchClasses", args({list({3, kNaN})}),
       vsmp + "uniquePitchClasses values: non-finite f64 at index 1 (NaN)" + kFiniteOnly},
      {"verticalSonorityMicroscope.intersectPitchClasses", args({list({-kInf}), list({})}),
       vsmp + "intersectPitchClasses first pitch classes: non-finite f64 at index 0 (-inf)" + kFiniteOnly},
      {"verticalSonorityMicroscope.recognizeChordFromPitchClasses", args({list({60, kInf}), list({})}),
       vsmp + "recognizeChordFromPitchClasses pitch classes: non-finite f64 at index 1 (inf)" + kFiniteOnly},
      {"verticalSonorityMicroscope.recognizeChordFromPitchClasses", args({list({60, 64}), list({0, kNaN})}),
       vsmp + "recognizeChordFromPitchClasses support pitch classes: non-finite f64 at index 1 (NaN)" + kFiniteOnly},
      {"verticalSonorityMicroscope.analyzeVerticalSonority", args({bad_harmony}),
       vsmp + "analyzeVerticalSonority harmonyPitches: non-finite f64 at index 1 (inf)" + kFiniteOnly},
      {"verticalSonorityMicroscope.analyzeVerticalSonority", args({bad_root}),
       vsmp + "analyzeVerticalSonority chordRoot: non-finite f64 at index 0 (NaN)" + kFiniteOnly},
  };
  // The loop variable is not const because each input is moved into its probe. Only the failure
  // text is used afterwards.
  for (Case& c : cases) {
    auto r = run(c.probe, std::move(c.input));
    // Stops before error() is read from a result that succeeded.
    ASSERT_FALSE(r.ok()) << c.failure;
    EXPECT_EQ(r.error(), c.failure);
  }
  // The second list of the intersection is only searched: a NaN there matches nothing.
  auto searched = run("verticalSonorityMicroscope.intersectPitchClasses", args({list({7, 0}), list({kNaN, 12})}));
  ASSERT_TRUE(searched.ok()) << searched.error();
  // 12 folds to 0 and matches the 0 of the first list, while 7 finds no partner.
  EXPECT_EQ(tsr::json::to_string(searched.value()), "[0]");
}

}  // namespace
