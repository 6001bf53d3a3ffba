/*
 * Runs math, naming, shaping and humanization probes through the registry, giving them JSON text
 * and comparing the answers or error messages. Most cases are rows for run_cases, where a null
 * expected answer means the error text must match instead. The last test calls the math functions
 * directly as well and compares the numbers exactly, which printed text alone would not settle.
 */
#include "api/probes/engine_probes.hpp"

#include <gtest/gtest.h>

#include "support/probe_test_support.hpp"

#include <initializer_list>
#include <string>

#include "api/probes/registry.hpp"
#include "harmony_core/jsmath.hpp"
#include "tessiro/json/parse.hpp"

using harmony_core::api::probe_registry;
using tsr::json::Value;

using probe_test::ProbeCase;
using probe_test::run_cases;

namespace {

Value json(const std::string& text) { return tsr::json::parse(text).value(); }

const std::string kFiniteOnly = " — the JSON boundary is finite-only by contract";


// The failures fall into two groups. Unreadable arguments give the reader's message, while
// readable ones with a result JSON cannot hold are stopped on the way out, which is why those
// messages say "output": -8 to the power 0.5 is NaN, 0 to the power -1 is inf and log2 of 0 is
// -inf. The sine of -0.0 is printed as plain 0.
TEST(ProbeJsmath, AnswersAndFiniteOnlyFailures) {
  run_cases({
      {"jsmath.pow", "[2, 10]", "1024", ""},
      {"jsmath.pow", "[1, 0]", "1", ""},
      {"jsmath.pow", "[-8, 0.5]", nullptr, "jsmath.pow output: non-finite f64 at index 0 (NaN)" + kFiniteOnly},
      {"jsmath.pow", "[0, -1]", nullptr, "jsmath.pow output: non-finite f64 at index 0 (inf)" + kFiniteOnly},
      {"jsmath.pow", "[2]", nullptr, "invalid length 1, expected a tuple of size 2"},
      {"jsmath.pow", "[2, 10, 1]", nullptr, "invalid length 3, expected fewer elements in array"},
      {"jsmath.pow", "{}", nullptr, "invalid type: map, expected a tuple of size 2"},
      {"jsmath.pow", "null", nullptr, "invalid type: null, expected a tuple of size 2"},
      {"jsmath.sin", "[0]", "0", ""},
      {"jsmath.sin", "[-0.0]", "0", ""},
      {"jsmath.cos", "[0]", "1", ""},
      {"jsmath.log2", "[8]", "3", ""},
      {"jsmath.log2", "[0]", nullptr, "jsmath.log2 output: non-finite f64 at index 0 (-inf)" + kFiniteOnly},
      {"jsmath.log2", "[-1]", nullptr, "jsmath.log2 output: non-finite f64 at index 0 (NaN)" + kFiniteOnly},
      {"jsmath.cos", "[]", nullptr, "invalid length 0, expected a tuple of size 1"},
      {"jsmath.cos", "[\"1\"]", nullptr, "invalid type: string \"1\", expected f64"},
      {"jsmath.log2", "8", nullptr, "invalid type: integer `8`, expected a tuple of size 1"},
  });
}

TEST(ProbeRequestModel, NoteNamesShapingLevelsAndHumanizationRules) {
  // Phrase position is the distance from the start over the phrase length: (3 - 2) / (6 - 2) is
  // 0.25. It is not clamped, so 9 gives 1.75, and a phrase of zero length answers 0.5 instead of
  // dividing by zero.
  run_cases({
      {"converters.pitchClassToNoteName", "[-1]", "\"B\"", ""},
      {"converters.pitchClassToNoteName", "[13]", "\"C#\"", ""},
      {"converters.pitchClassToNoteName", "[1.5]", "null", ""},
      {"converters.pitchClassToNoteName", "[\"C\"]", nullptr, "invalid type: string \"C\", expected f64"},
      {"spreadSemantics.resolveSharedSpreadUiLevel", "[null]", "\"normal\"", ""},
      {"spreadSemantics.resolveSharedSpreadUiLevel", R"([{"shared":{"spread":0.35}}])", "\"compact\"", ""},
      {"spreadSemantics.resolveSharedSpreadUiLevel", R"([{"shared":{"spread":0.65}}])", "\"open\"", ""},
      {"activitySemantics.resolveActivityTier1Override", R"(["four-part-satb",null])", "null", ""},
      {"activitySemantics.resolveActivityTier1Override", R"(["basic-triads",null])",
       R"({"density":"normal","beatsPerChord":2})", ""},
      {"activitySemantics.resolveActivityTier1Override",
       R"(["smooth-pop-chords",{"shared":{"activity":{"coverageDensity":0.55,"refreshRate":1}}}])",
       R"({"density":"sparse","beatsPerChord":4})", ""},
      {"activitySemantics.resolveActivityTier1Override",
       R"(["basic-triads",{"shared":{"activity":{"coverageDensity":0.95,"refreshRate":0.95}}}])", "null", ""},
      {"activitySemantics.resolveActivityTier1Override", R"(["basic-triads",{"shared":null}])", nullptr,
       "invalid type: null, expected struct SharedShapingIntent"},
      {"humanization.calculatePhrasePosition", "[3, 2, 6]", "0.25", ""},
      {"humanization.calculatePhrasePosition", "[9, 2, 6]", "1.75", ""},
      {"humanization.calculatePhrasePosition", "[3, 6, 6]", "0.5", ""},
      {"humanization.isStrongBeatPosition", "[4, 4]", "true", ""},
      {"humanization.isStrongBeatPosition", "[6, 4]", "true", ""},
      {"humanization.isStrongBeatPosition", "[2, 3]", "false", ""},
      {"humanization.isStrongBeatPosition", "[1, 0]", "false", ""},
  });
  // The diagnostic probe ignores its input and never fails.
  auto diagnostic = (*probe_registry("diagnosticTrace.isDiagnosticEnabled"))(json("[1,{}]"));
  ASSERT_TRUE(diagnostic.ok());
  // Checks the kind of answer, not which of the two values it is.
  EXPECT_TRUE(diagnostic.value().is_bool());
}

// The probes hand back the engine's own bits, not a recomputation.
TEST(ProbeJsmath, AnswersAreTheEngineFunctionsBitForBit) {
  namespace jm = harmony_core::jsmath;
  // Must keep the same digits as the JSON inputs below, so that both are read as the same double.
  const double x = 1.2345678901234567;
  struct Case {
    const char* probe;
    std::string input;
    double expected;
  };
  const Case cases[] = {
      {"jsmath.sin", "[1.2345678901234567]", jm::js_sin(x)},
      {"jsmath.cos", "[1.2345678901234567]", jm::js_cos(x)},
      {"jsmath.log2", "[1.2345678901234567]", jm::js_log2(x)},
      {"jsmath.pow", "[1.2345678901234567, 3.3]", jm::js_pow(x, 3.3)},
  };
  for (const Case& c : cases) {
    auto r = (*probe_registry(c.probe))(json(c.input));
    ASSERT_TRUE(r.ok()) << c.probe << ": " << r.error();
    // An exact comparison with no tolerance, so a difference in the last bit fails.
    EXPECT_EQ(r.value().as_double(), c.expected) << c.probe;
  }
}

}  // namespace
