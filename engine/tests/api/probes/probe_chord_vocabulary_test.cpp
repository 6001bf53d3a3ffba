/*
 * Pins what the probes for chord vocabulary, substitutions, priors, melodic weights, risk screens
 * and the tier 1 chord pool answer and refuse. Most checks are rows for run_cases: probe name,
 * argument text, then either the expected output with an empty error, or nullptr with the error
 * text. Arguments are positional, so many rows exist to fix their order and count. NaN and
 * infinity cannot be written in JSON text, so those cases build their arguments in code and call
 * the registry directly. The prior scores are compared as numbers with the engine's own functions.
 */
#include "api/probes/chord_vocabulary_probes.hpp"

#include <gtest/gtest.h>

#include "support/probe_test_support.hpp"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

#include "api/probes/registry.hpp"
#include "planning/chord_prior.hpp"
#include "tessiro/json/parse.hpp"

using harmony_core::api::probe_registry;
using tsr::json::Value;

using probe_test::ProbeCase;
using probe_test::run_cases;

namespace {

// For literals known to be valid JSON; the parse result is unwrapped at once, so a typo in a test
// input is not reported as a probe error.
Value json(const std::string& text) { return tsr::json::parse(text).value(); }


constexpr const char* kMajorScale = "[0,2,4,5,7,9,11]";

TEST(ProbeChordFunctionLibrary, ChordTonesFunctionsAndSevenths) {
  // Chord tones come back from the root upwards, wrapped to 0..11 and not sorted: "V7" on tonic 2
  // is 9, 1, 4, 7. Unknown symbols are not errors; they fall back to the tonic chord or the tonic
  // function. For the roles, 64 leaves 4, the second tone of [0,4,7], hence "third". The pitch -8
  // leaves -8 and not 4, so it misses the 4 in its list.
  run_cases({
      {"chordFunctionLibrary.getChordTones", R"(["V", 0])", "[7,11,2]", ""},
      {"chordFunctionLibrary.getChordTones", R"(["V7", 2])", "[9,1,4,7]", ""},
      // Outside the vocabulary: the major triad on the tonic.
      {"chordFunctionLibrary.getChordTones", R"(["Xyz", 2])", "[2,6,9]", ""},
      {"chordFunctionLibrary.getChordTones", R"([null, 0])", nullptr, "invalid type: null, expected a string"},
      {"chordFunctionLibrary.getChordTones", R"([0, "V"])", nullptr, "invalid type: integer `0`, expected a string"},
      {"chordFunctionLibrary.getHarmonicFunction", R"(["V"])", "\"dominant\"", ""},
      {"chordFunctionLibrary.getHarmonicFunction", R"(["V/ii"])", "\"predominant\"", ""},
      {"chordFunctionLibrary.getHarmonicFunction", R"(["Xyz"])", "\"tonic\"", ""},
      {"chordFunctionLibrary.getHarmonicFunction", R"("V")", nullptr,
       "invalid type: string \"V\", expected a tuple of size 1"},
      {"chordFunctionLibrary.getSeventhChord", R"(["ii°"])", "\"iiø7\"", ""},
      {"chordFunctionLibrary.getSeventhChord", R"(["V7/V"])", "\"V7/V\"", ""},
      {"chordFunctionLibrary.chordDegreeToExtended", R"(["bVII"])", "\"VII\"", ""},
      {"chordFunctionLibrary.chordDegreeToExtended", R"(["II"])", "\"ii°\"", ""},
      {"chordFunctionLibrary.chordDegreeToExtended", R"(["Xyz"])", "\"I\"", ""},
      {"chordFunctionLibrary.isSeventhChord", R"(["V7/V"])", "true", ""},
      {"chordFunctionLibrary.isSeventhChord", R"(["V"])", "false", ""},
      {"chordFunctionLibrary.isSeventhChord", R"(["V", "7"])", nullptr,
       "invalid length 2, expected fewer elements in array"},
      // Pitch first, then the chord tones; the pitch keeps the sign of its remainder.
      {"chordFunctionLibrary.getChordToneRole", "[64, [0,4,7]]", "\"third\"", ""},
      {"chordFunctionLibrary.getChordToneRole", "[71, [0,4,7,11]]", "\"seventh\"", ""},
      {"chordFunctionLibrary.getChordToneRole", "[-8, [4,0,7]]", "\"nonChord\"", ""},
      {"chordFunctionLibrary.getChordToneRole", "[[0,4,7], 64]", nullptr,
       "invalid type: sequence, expected f64"},
  });
}

TEST(ProbeChordFunctionLibrary, NormalizePitchClass) {
  // Fractions survive the wrap: 12.5 becomes 0.5. Both -12 and -0.0 must print as a plain 0, so a
  // negative zero may not leak into the output text.
  run_cases({
      {"chordFunctionLibrary.normalizePitchClass", "[-1]", "11", ""},
      {"chordFunctionLibrary.normalizePitchClass", "[12.5]", "0.5", ""},
      {"chordFunctionLibrary.normalizePitchClass", "[-12]", "0", ""},
      {"chordFunctionLibrary.normalizePitchClass", "[-0.0]", "0", ""},
      {"chordFunctionLibrary.normalizePitchClass", "[60]", "0", ""},
      {"chordFunctionLibrary.normalizePitchClass", "[60, 1]", nullptr,
       "invalid length 2, expected fewer elements in array"},
      {"chordFunctionLibrary.normalizePitchClass", R"(["C"])", nullptr, "invalid type: string \"C\", expected f64"},
      {"chordFunctionLibrary.normalizePitchClass", "[]", nullptr, "invalid length 0, expected a tuple of size 1"},
  });
  // A value that is not finite has no pitch class: written as null.
  tsr::json::Array nan_arg{Value(std::numeric_limits<double>::quiet_NaN())};
  // Goes to the registry directly because the NaN argument has no JSON spelling that a run_cases
  // row could hold.
  auto r = (*probe_registry("chordFunctionLibrary.normalizePitchClass"))(Value(nan_arg));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r.value().is_null());
}

TEST(ProbeChordFunctionLibrary, AvailableChordsAndScaleFit) {
  const std::string major = kMajorScale;
  // Natural minor: it lacks pitch class 11, the third of "V" on tonic 0. The rows that reject or
  // replace "V" below depend on that.
  const std::string minor = "[0,2,3,5,7,8,10]";
  // Of the major-key triads on tonic 0, just "I" (0,4,7) and "vi" (9,0,4) lie wholly inside these
  // five notes.
  const std::string pentatonic = "[0,2,4,7,9]";
  // Inputs built around the scales above.
  const std::string in[] = {
      R"([false, 0, )" + pentatonic + ", false]",
      R"([false, null, )" + pentatonic + ", false]",
      R"(["V", 0, )" + major + "]",
      R"(["V", 0, )" + minor + "]",
      R"(["V", 2, [2,4,6,7,9,11,1]])",
      R"(["V", true, 0, )" + minor + ", false]",
      R"(["V", true, 0, )" + minor + ", true]",
      R"(["V", true, 0, )" + minor + ", false]",
      R"(["V", true, null, )" + minor + ", false]",
      R"(["V", true, 0, )" + major + ", false]",
  };
  // The rows refer to the inputs by index, so inserting one above shifts those after it. An empty
  // scale restricts nothing: "V" passes and is not replaced. "IV" (5,9,0) misses its 5 in a scale
  // with 6 instead, and is swapped for "vi" (9,0,4). The leading true in in[5] and in[7] differs
  // in meaning, minor in one and use sevenths in the other. In in[7] the seventh is dropped
  // because "V7" holds 11, which the minor scale lacks; with a null tonic the check is skipped and
  // "V7" stays.
  run_cases({
      {"chordFunctionLibrary.getAvailableChords", "[true, null, null, false]",
       R"(["i","ii°","III","iv","V","VI","VII"])", ""},
      {"chordFunctionLibrary.getAvailableChords", "[false, null, null, false]",
       R"(["I","ii","iii","IV","V","vi","vii°"])", ""},
      // The scale filters only together with the tonic.
      {"chordFunctionLibrary.getAvailableChords", in[0].c_str(), R"(["I","vi"])", ""},
      {"chordFunctionLibrary.getAvailableChords", in[1].c_str(), R"(["I","ii","iii","IV","V","vi","vii°"])", ""},
      {"chordFunctionLibrary.getAvailableChords", "[true, null, null]", nullptr,
       "invalid length 3, expected a tuple of size 4"},
      {"chordFunctionLibrary.getAvailableChords", "[true, null, false]", nullptr,
       "invalid type: boolean `false`, expected a sequence"},
      {"chordFunctionLibrary.getAvailableChords", "[0, null, null, false]", nullptr,
       "invalid type: integer `0`, expected a boolean"},
      // Symbol, tonic, scale.
      {"chordFunctionLibrary.isChordCompatibleWithScale", in[2].c_str(), "true", ""},
      {"chordFunctionLibrary.isChordCompatibleWithScale", in[3].c_str(), "false", ""},
      {"chordFunctionLibrary.isChordCompatibleWithScale", in[4].c_str(), "true", ""},
      {"chordFunctionLibrary.isChordCompatibleWithScale", R"(["V", 0, []])", "true", ""},
      {"chordFunctionLibrary.isChordCompatibleWithScale", R"(["V", 0, null])", nullptr,
       "invalid type: null, expected a sequence"},
      // Symbol, minor, tonic, scale, allow chromatic.
      {"chordFunctionLibrary.resolveScaleCompatibleChord", in[5].c_str(), "\"VII\"", ""},
      {"chordFunctionLibrary.resolveScaleCompatibleChord", in[6].c_str(), "\"V\"", ""},
      {"chordFunctionLibrary.resolveScaleCompatibleChord", R"(["IV", false, 0, [0,2,4,6,7,9,11], false])", "\"vi\"",
       ""},
      {"chordFunctionLibrary.resolveScaleCompatibleChord", R"(["V", true, 0, [], false])", "\"V\"", ""},
      // Symbol, use sevenths, tonic, scale, allow chromatic.
      {"chordFunctionLibrary.applyChordComplexity", R"(["V", true, null, null, false])", "\"V7\"", ""},
      {"chordFunctionLibrary.applyChordComplexity", R"(["V", false, null, null, false])", "\"V\"", ""},
      {"chordFunctionLibrary.applyChordComplexity", in[7].c_str(), "\"V\"", ""},
      {"chordFunctionLibrary.applyChordComplexity", in[8].c_str(), "\"V7\"", ""},
      {"chordFunctionLibrary.applyChordComplexity", in[9].c_str(), "\"V7\"", ""},
      {"chordFunctionLibrary.applyChordComplexity", R"(["V", true, null, null])", nullptr,
       "invalid length 4, expected a tuple of size 5"},
  });
}

// The replacement search has no answer for a tonic that is not finite; the
// probe refuses it instead of running the search.
TEST(ProbeChordFunctionLibrary, ResolveRefusesANonFiniteTonic) {
  // NaN and infinity are both tried because each has its own spelling in the message, "NaN" and
  // "inf".
  for (const double tonic : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    // The rest of the arguments match the ordinary call that resolves "V" to "VII" in minor, so
    // the tonic alone causes the refusal.
    tsr::json::Array args{Value("V"), Value(true), Value(tonic), json("[0,2,3,5,7,8,10]"), Value(false)};
    auto r = (*probe_registry("chordFunctionLibrary.resolveScaleCompatibleChord"))(Value(args));
    ASSERT_FALSE(r.ok());
    // The whole text is compared, including the dash. The index is 0 because the tonic is a single
    // number, not a place in the argument list.
    EXPECT_EQ(r.error(), std::string("chordFunctionLibrary.resolveScaleCompatibleChord tonic: non-finite f64 at "
                                     "index 0 (") +
                             (std::isnan(tonic) ? "NaN" : "inf") + ") — the JSON boundary is finite-only by contract");
  }
}

TEST(ProbeChordSubstitutions, IntensityLevelsAndKeyPitchClasses) {
  // The levels build on one another: conservative gives "vi", moderate adds "i", and adventurous
  // adds "III", "bIII" and "bVI", in that order. The minor flag does not change the list for "I".
  // An unknown symbol gives an empty list, not an error. For the pitch classes, "bVI" on tonic 2
  // starts at 8 + 2 = 10. Swapping tonic and minor fails at the tonic, since a boolean is not
  // taken as a number.
  run_cases({
      {"chordSubstitutions.getSubstitutions", R"(["I", false, "conservative"])", R"(["vi"])", ""},
      {"chordSubstitutions.getSubstitutions", R"(["I", false, "moderate"])", R"(["vi","i"])", ""},
      {"chordSubstitutions.getSubstitutions", R"(["I", false, "adventurous"])",
       R"(["vi","i","III","bIII","bVI"])", ""},
      {"chordSubstitutions.getSubstitutions", R"(["I", true, "adventurous"])", R"(["vi","i","III","bIII","bVI"])",
       ""},
      {"chordSubstitutions.getSubstitutions", R"(["Xyz", true, "moderate"])", "[]", ""},
      {"chordSubstitutions.getSubstitutions", R"(["I", 1, "moderate"])", nullptr,
       "invalid type: integer `1`, expected a boolean"},
      {"chordSubstitutions.getSubstitutions", R"(["I", false])", nullptr,
       "invalid length 2, expected a tuple of size 3"},
      // Symbol, tonic, minor: "III" is the chromatic mediant in major, the relative major in minor.
      {"chordSubstitutions.getSubstitutionPitchClasses", R"(["III", 0, false])", "[4,8,11]", ""},
      {"chordSubstitutions.getSubstitutionPitchClasses", R"(["III", 0, true])", "[3,7,10]", ""},
      {"chordSubstitutions.getSubstitutionPitchClasses", R"(["bVI", 2, false])", "[10,2,5]", ""},
      {"chordSubstitutions.getSubstitutionPitchClasses", R"(["III", false, 0])", nullptr,
       "invalid type: boolean `false`, expected f64"},
  });
}

TEST(ProbeChordPrior, ScoresAreTheBuiltInPriorsInBothRecordForms) {
  namespace prior = harmony_core::engine::chord_prior;
  // Built directly as engine values, so the expected scores do not pass through the JSON reader
  // that the probe uses.
  const prior::PriorChord tonic{0, "maj"};
  const prior::PriorChord dominant{7, "maj"};
  struct Case {
    const char* probe;
    const char* input;
    double expected;
  };
  // A chord may be written as an object, with its members in any order, or as a pair of degree and
  // quality. Degree 12 must score like degree 0, which shows that degrees wrap at the octave. The
  // transition rows name the chord moved from first.
  const Case cases[] = {
      {"chordPrior.chordStrengthScore", R"([{"degree": 0, "quality": "maj"}])", prior::chord_strength_score(tonic)},
      {"chordPrior.chordStrengthScore", R"([[0, "maj"]])", prior::chord_strength_score(tonic)},
      {"chordPrior.chordStrengthScore", R"([{"degree": 12, "quality": "maj"}])", prior::chord_strength_score(tonic)},
      {"chordPrior.chordTransitionScore", R"([[7, "maj"], {"quality": "maj", "degree": 0}])",
       prior::chord_transition_score(dominant, tonic)},
      // No row for the state: the floor.
      {"chordPrior.chordTransitionScore", R"([[7, "min"], [0, "maj"]])", std::log(prior::kProbabilityFloor)},
  };
  for (const Case& c : cases) {
    auto r = (*probe_registry(c.probe))(json(c.input));
    ASSERT_TRUE(r.ok()) << c.input << ": " << r.error();
    // Exact equality is meant: the probe should hand the engine's double through unchanged, with
    // no rounding on the way.
    EXPECT_EQ(r.value().as_double(), c.expected) << c.input;
  }
  // The loop above compares the engine with itself and would not notice a changed prior table.
  // This line ties the tonic score to fixed numbers: the log of 12728.5 / 43646, about -1.23.
  EXPECT_NEAR(prior::chord_strength_score(tonic), std::log(12728.5 / 43646), 1e-12);

  // The pair form needs both elements, and a record given without the surrounding argument array
  // is refused even when its own fields are complete.
  run_cases({
      {"chordPrior.chordStrengthScore", R"([{"degree": 7}])", nullptr, "missing field `quality`"},
      {"chordPrior.chordStrengthScore", R"([{"degree": "7", "quality": "maj"}])", nullptr,
       "invalid type: string \"7\", expected f64"},
      {"chordPrior.chordStrengthScore", R"([[7]])", nullptr,
       "invalid length 1, expected struct PriorChord with 2 elements"},
      {"chordPrior.chordStrengthScore", R"({"degree": 7, "quality": "maj"})", nullptr,
       "invalid type: map, expected a tuple of size 1"},
      {"chordPrior.chordTransitionScore", R"([[7, "maj"]])", nullptr, "invalid length 1, expected a tuple of size 2"},
  });
}

TEST(ProbeMelodicWeights, ImplicationAndBeatWeights) {
  // One chord tone and one foreign tone for "V" on tonic 0 (7,11,2). On tonic 2 the chord is
  // 9,1,4, which holds neither note, so that score is 0.
  const std::string g_and_f = R"([{"pitch":67,"start":0,"duration":1},{"pitch":65,"start":1,"duration":1}])";
  // Melody, symbol, tonic, beats per bar.
  const std::string in[] = {
      "[" + g_and_f + R"(, "V", 0, 4])",
      "[" + g_and_f + R"(, "V", 2, 4])",
      "[" + g_and_f + R"(, "V", 0, 1])",
      "[" + g_and_f + R"(, "V", 0])",
  };
  // The implication score is the weight of the notes inside the chord divided by the total weight:
  // 1 / (1 + 0.5) for the first row, and 1 / 2 when both notes fall on downbeats. An empty melody
  // gives 0 rather than a division by zero. Beats wrap into the bar, also from below: 6 in a bar
  // of 4 is beat 2, and -1 is beat 3. The two weight functions use different scales and are not
  // interchangeable: beat 2 of 4 is 0.7 in strongBeatWeight and 0.5 in beatStrength.
  run_cases({
      // G on the downbeat (weight 1) is a tone of V, F on beat 2 (0.5) is not.
      {"melodicChordImplication.melodicImplicationScore", in[0].c_str(), "0.6666666666666666", ""},
      {"melodicChordImplication.melodicImplicationScore", in[1].c_str(), "0", ""},
      // Bars of one beat: both notes on a downbeat.
      {"melodicChordImplication.melodicImplicationScore", in[2].c_str(), "0.5", ""},
      {"melodicChordImplication.melodicImplicationScore", R"([[], "V", 0, 4])", "0", ""},
      {"melodicChordImplication.melodicImplicationScore", in[3].c_str(), nullptr,
       "invalid length 3, expected a tuple of size 4"},
      // Beat, beats per bar.
      {"melodicChordImplication.strongBeatWeight", "[0, 4]", "1", ""},
      {"melodicChordImplication.strongBeatWeight", "[6, 4]", "0.7", ""},
      {"melodicChordImplication.strongBeatWeight", "[-1, 4]", "0.5", ""},
      {"melodicChordImplication.strongBeatWeight", "[0.5, 4]", "0.35", ""},
      {"melodicChordImplication.strongBeatWeight", "[1.5, 3]", "0.35", ""},
      // A bar length that is not positive counts as 4.
      {"melodicChordImplication.strongBeatWeight", "[2, 0]", "0.7", ""},
      {"melodicChordImplication.strongBeatWeight", "[2]", nullptr, "invalid length 1, expected a tuple of size 2"},
      {"melodicHarmonicAlignment.beatStrength", "[4, 4]", "1", ""},
      {"melodicHarmonicAlignment.beatStrength", "[2, 4]", "0.5", ""},
      {"melodicHarmonicAlignment.beatStrength", "[3, 4]", "0.25", ""},
      {"melodicHarmonicAlignment.beatStrength", "[1.5, 4]", "0.1", ""},
      // Taken as given: no beat of a bar of 0.
      {"melodicHarmonicAlignment.beatStrength", "[2, 0]", "0.1", ""},
      {"melodicHarmonicAlignment.beatStrength", R"(["2", 4])", nullptr, "invalid type: string \"2\", expected f64"},
  });
}

TEST(ProbeRealizationRiskScreen, StrongBeatsAndRisks) {
  // Writes a note as JSON text, one beat long. The start is printed with six decimals, which is
  // enough for the whole beats used here but would round finer offsets.
  const auto note = [](int pitch, double start) {
    return R"({"pitch":)" + std::to_string(pitch) + R"(,"start":)" + std::to_string(start) + R"(,"duration":1})";
  };
  // Melody, symbol, tonic (and for the two-voice screen: scale, minor).
  const std::string alt[] = {
      "[[" + note(69, 0) + R"(], "I", 0])",  // A heard with C E G: A minor seventh
      "[[" + note(71, 0) + R"(], "I", 2])",  // the same a tone up
      "[[" + note(71, 0) + R"(], "I", 0])",
      "[[" + note(64, 0) + R"(], "I", 0])",
      "[[" + note(69, 0) + R"(], "vi", 0])",
      "[[" + note(69, 0) + R"(], "I", "C"])",
  };
  // An empty scale leaves no voices above the melody: the penalty by chord tone and beat.
  const std::string two_voice[] = {
      "[[" + note(60, 0) + R"(], "I", 0, [], false])",
      "[[" + note(60, 1) + R"(], "I", 0, [], false])",
      "[[" + note(61, 1) + R"(], "I", 0, [], false])",
      "[[" + note(61, 0) + R"(], "I", 0, [], false])",
      "[[" + note(61, 0) + R"(], "I", 1, [], false])",
      "[[" + note(61, 0) + "," + note(60, 1) + R"(], "I", 0, [], false])",
      "[[" + note(61, 0) + R"(], "I", [], 0, false])",
  };
  // The alternate root penalty needs a note that turns the triad into a minor seventh chord on
  // another root: 69 over "I" does, while 71 or the chord tone 64 gives 0. With the empty scale,
  // the two-voice penalty is -18 for a chord tone on a strong beat and -10 on a weak one, against
  // -36 and -24 for a foreign tone. Two notes scoring -36 and -10 give -36, not their sum. Beats
  // just below 2 still count as strong, unlike those just below the bar line at 4.
  run_cases({
      {"realizationRiskScreen.isLikelyStrongBeat", "[2]", "true", ""},
      {"realizationRiskScreen.isLikelyStrongBeat", "[-2]", "true", ""},
      {"realizationRiskScreen.isLikelyStrongBeat", "[4]", "true", ""},
      {"realizationRiskScreen.isLikelyStrongBeat", "[3]", "false", ""},
      {"realizationRiskScreen.isLikelyStrongBeat", "[0.5]", "false", ""},
      {"realizationRiskScreen.isLikelyStrongBeat", "[2.0000005]", "true", ""},
      {"realizationRiskScreen.isLikelyStrongBeat", "[1.9999995]", "true", ""},
      // Near a bar line only a beat at or just after it counts.
      {"realizationRiskScreen.isLikelyStrongBeat", "[3.9999999]", "false", ""},
      {"realizationRiskScreen.isLikelyStrongBeat", "[2, 4]", nullptr,
       "invalid length 2, expected fewer elements in array"},
      {"realizationRiskScreen.scoreAlternateRootImplicationRisk", alt[0].c_str(), "-18", ""},
      {"realizationRiskScreen.scoreAlternateRootImplicationRisk", alt[1].c_str(), "-18", ""},
      {"realizationRiskScreen.scoreAlternateRootImplicationRisk", alt[2].c_str(), "0", ""},
      {"realizationRiskScreen.scoreAlternateRootImplicationRisk", alt[3].c_str(), "0", ""},
      {"realizationRiskScreen.scoreAlternateRootImplicationRisk", alt[4].c_str(), "0", ""},
      {"realizationRiskScreen.scoreAlternateRootImplicationRisk", R"([[], "I", 0])", "0", ""},
      {"realizationRiskScreen.scoreAlternateRootImplicationRisk", alt[5].c_str(), nullptr,
       "invalid type: string \"C\", expected f64"},
      {"realizationRiskScreen.scoreCounterpoint2vAboveRealizabilityRisk", two_voice[0].c_str(), "-18", ""},
      {"realizationRiskScreen.scoreCounterpoint2vAboveRealizabilityRisk", two_voice[1].c_str(), "-10", ""},
      {"realizationRiskScreen.scoreCounterpoint2vAboveRealizabilityRisk", two_voice[2].c_str(), "-24", ""},
      {"realizationRiskScreen.scoreCounterpoint2vAboveRealizabilityRisk", two_voice[3].c_str(), "-36", ""},
      // In the key of C#, C# is the root of "I".
      {"realizationRiskScreen.scoreCounterpoint2vAboveRealizabilityRisk", two_voice[4].c_str(), "-18", ""},
      // The worst note counts.
      {"realizationRiskScreen.scoreCounterpoint2vAboveRealizabilityRisk", two_voice[5].c_str(), "-36", ""},
      {"realizationRiskScreen.scoreCounterpoint2vAboveRealizabilityRisk", R"([[], "I", 0, [], false])", "0", ""},
      {"realizationRiskScreen.scoreCounterpoint2vAboveRealizabilityRisk", two_voice[6].c_str(), nullptr,
       "invalid type: sequence, expected f64"},
  });
}

// The screens order pitch classes built from the melody and the tonic; a
// number that is not finite (only possible in a value built in code) is
// refused with the finite-only text naming the argument.
TEST(ProbeRealizationRiskScreen, ScreensRefuseNonFiniteTonicAndPitches) {
  // Builds the note as a value instead of text, because its pitch must be able to carry NaN.
  const auto note = [](double pitch, double start) {
    Value n = Value::object();
    n.push_member("pitch", Value(pitch));
    n.push_member("start", Value(start));
    n.push_member("duration", Value(1.0));
    return n;
  };
  // Wraps values in a JSON array. It serves both for the argument list and for the melody inside
  // it.
  const auto args = [](std::initializer_list<Value> xs) { return Value(tsr::json::Array(xs)); };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string suffix = " — the JSON boundary is finite-only by contract";
  const std::string alt = "realizationRiskScreen.scoreAlternateRootImplicationRisk";
  const std::string two = "realizationRiskScreen.scoreCounterpoint2vAboveRealizabilityRisk";
  struct Case {
    std::string probe;
    Value input;
    std::string failure;
  };
  // The index in the message counts within the named argument: the NaN pitch is the second melody
  // note, hence index 1, while a lone tonic is index 0. The array is not const because the inputs
  // are moved out of it.
  Case cases[] = {
      {alt, args({args({note(60, 0), note(nan, 1)}), Value("I"), Value(0.0)}),
       alt + " melody pitches: non-finite f64 at index 1 (NaN)" + suffix},
      {alt, args({args({note(60, 0)}), Value("I"), Value(inf)}),
       alt + " tonic: non-finite f64 at index 0 (inf)" + suffix},
      {two, args({args({note(60, 0)}), Value("I"), Value(nan), json(kMajorScale), Value(false)}),
       two + " tonic: non-finite f64 at index 0 (NaN)" + suffix},
  };
  for (Case& c : cases) {
    // The input is given away here and must not be read again; the messages below use only the
    // failure text.
    auto r = (*probe_registry(c.probe))(std::move(c.input));
    ASSERT_FALSE(r.ok()) << c.failure;
    EXPECT_EQ(r.error(), c.failure);
  }
  // A melody pitch that is not finite has no voices above it to judge: answered.
  auto answered = (*probe_registry(two))(args({args({note(nan, 0)}), Value("I"), Value(0.0), json(kMajorScale),
                                               Value(false)}));
  ASSERT_TRUE(answered.ok()) << answered.error();
  // The result equals the penalty for a foreign tone on a strong beat, as the note starts at 0 and
  // NaN matches no chord tone.
  EXPECT_EQ(tsr::json::to_string(answered.value()), "-36");
}

TEST(ProbeTier1ChordPoolPolicy, RealizationAwareCandidatesUseTheGivenEvaluations) {
  // Eb on a weak beat, outside C major: the best chord's substitutes that hold
  // Eb ("i", "III") join when their risks are smaller.
  const std::string scale = kMajorScale;
  // Stops just before the last two arguments, the evaluations by chord symbol and the substitution
  // level, so that the inputs below vary only those.
  const std::string head = R"([["I","V"], [{"pitch":63,"start":1,"duration":1}], 0, false, )" + scale + ", false, ";
  // The risk of -6 is what opens the search for substitutes. Risks are zero or negative here, so a
  // smaller risk is a number closer to 0.
  const std::string risky_i = R"("I":{"score":5,"alternateRootRisk":-6,"realizabilityRisk":0})";
  const std::string in[] = {
      head + R"({}, "adventurous"])",
      head + "{" + risky_i + R"(,"V":{"score":1,"alternateRootRisk":0,"realizabilityRisk":0}}, "adventurous"])",
      head + "{" + risky_i + R"(,"III":[0,0,-20]}, "adventurous"])",
      head + "{" + risky_i + R"(}, "conservative"])",
      // V ranks first and has no substitute holding Eb.
      head + "{" + risky_i + R"(,"V":{"score":6,"alternateRootRisk":-6,"realizabilityRisk":0}}, "adventurous"])",
      // Keys match byte for byte.
      head + R"({"I ":{"score":5,"alternateRootRisk":-6,"realizabilityRisk":0}}, "adventurous"])",
      R"([["I","V"], [{"pitch":63,"start":2,"duration":1}], 0, false, )" + scale + ", false, {" + risky_i +
          R"(}, "adventurous"])",
      head + R"({"I":{"score":5,"alternateRootRisk":-6}}, "adventurous"])",
      head + R"([], "adventurous"])",
      head + R"({}])",
  };
  // A chord without an entry in the evaluations gets the default, which carries no risk. That is
  // why "i" and "III" join in in[1], both beating the -6 of "I". In in[2] "III" is given -20,
  // worse than -6, so only "i" joins. The conservative level offers just "vi" for "I", which does
  // not hold Eb, so nothing is added. In in[4] "V" leads with 6 against 5, so the substitutes of
  // "I" are not considered. The key "I " with a trailing space is ignored, leaving "I" without
  // risk. Additions go after the given pool, whose order is kept.
  run_cases({
      // Every candidate scores the default: the first stays best, without risk.
      {"tier1ChordPoolPolicy.getRealizationAwareChordCandidates", in[0].c_str(), R"(["I","V"])", ""},
      {"tier1ChordPoolPolicy.getRealizationAwareChordCandidates", in[1].c_str(), R"(["I","V","i","III"])", ""},
      {"tier1ChordPoolPolicy.getRealizationAwareChordCandidates", in[2].c_str(), R"(["I","V","i"])", ""},
      {"tier1ChordPoolPolicy.getRealizationAwareChordCandidates", in[3].c_str(), R"(["I","V"])", ""},
      {"tier1ChordPoolPolicy.getRealizationAwareChordCandidates", in[4].c_str(), R"(["I","V"])", ""},
      {"tier1ChordPoolPolicy.getRealizationAwareChordCandidates", in[5].c_str(), R"(["I","V"])", ""},
      // On beat 3 the pool is left as it is.
      {"tier1ChordPoolPolicy.getRealizationAwareChordCandidates", in[6].c_str(), R"(["I","V"])", ""},
      {"tier1ChordPoolPolicy.getRealizationAwareChordCandidates", in[7].c_str(), nullptr,
       "missing field `realizabilityRisk`"},
      {"tier1ChordPoolPolicy.getRealizationAwareChordCandidates", in[8].c_str(), nullptr,
       "invalid type: sequence, expected a map"},
      {"tier1ChordPoolPolicy.getRealizationAwareChordCandidates", in[9].c_str(), nullptr,
       "invalid length 7, expected a tuple of size 8"},
  });
}

}  // namespace
