/*
 * Checks how melody onsets are judged against the harmony sounding under them, using exact issue
 * lists, scores and number texts. Most tests build notes with small helpers, pass them to
 * assess_sonorities with a preset name and an optional planned chord, and compare the returned
 * assessments, one per melody note. The interval-consistency test works differently: it
 * hand-builds assessments and passes them to a second pass that edits them in place, adding issues
 * and lowering scores. Issue order and wording are part of what is compared, so rewording a detail
 * or reordering the checks breaks these tests.
 */
#include "voicing/sonority_fit.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "tessiro/panic.hpp"

namespace sf = harmony_core::engine::sonority_fit;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using sf::SonorityAssessment;
using sf::SonorityFitIssue;

namespace harmony_core::engine::sonority_fit {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to live in the namespace of
// SonorityFitIssue. In the anonymous namespace below, failures would fall back to a less readable
// dump.
void PrintTo(const SonorityFitIssue& i, std::ostream* os) { *os << i.code << "/" << i.severity << "/" << i.detail; }
}  // namespace harmony_core::engine::sonority_fit

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

// The default length of one beat makes notes on successive beats follow each other without
// overlap.
Note note(double pitch, double start, double duration = 1) { return Note{pitch, start, duration, std::nullopt, std::nullopt}; }

// One harmony voice per pitch, each a single note on beat 0.
std::vector<OutputHarmonyVoice> stack(const std::vector<double>& pitches) {
  std::vector<OutputHarmonyVoice> voices;
  for (double p : pitches) voices.push_back(OutputHarmonyVoice{"h", {note(p, 0)}});
  return voices;
}

// One onset: melody pitch m on beat 0 with the given harmony and planned chord.
SonorityAssessment assess_one(const std::string& preset, double m, const std::vector<double>& harmony,
                              std::optional<double> root = std::nullopt, std::optional<std::string> quality = std::nullopt,
                              std::optional<std::vector<double>> planned = std::nullopt,
                              const std::string& placement = "below", double voices = 3) {
  // A planned value is wrapped in a one-entry list to match the single melody note. One left out
  // stays nullopt, which is different from passing an empty list.
  std::optional<std::vector<double>> roots;
  std::optional<std::vector<std::string>> qualities;
  std::optional<std::vector<std::vector<double>>> pcs;
  if (root) roots = std::vector<double>{*root};
  if (quality) qualities = std::vector<std::string>{*quality};
  if (planned) pcs = std::vector<std::vector<double>>{*planned};
  auto out = sf::assess_sonorities({note(m, 0)}, stack(harmony), kCMajor, preset, placement, roots, qualities, pcs, 0,
                                   voices, false);
  // An ASSERT would not compile here, since it returns void from a function that returns a value.
  // The at() call below still throws if the result is empty.
  EXPECT_EQ(out.size(), 1u);
  return out.at(0);
}

}  // namespace

// The exact issue lists (code, severity, detail) of representative onsets.
TEST(SonorityAssessment, IssueTexts) {
  // The assessment is stored by value, so every case is computed while the array is being built.
  // An exception in one case therefore ends the test before any comparison runs.
  struct Case {
    const char* what;
    SonorityAssessment got;
    std::vector<SonorityFitIssue> want;
  };
  const std::vector<double> c_major = {0, 4, 7};
  // The stack in a message includes the melody: 48 and 55 under 67 give classes 0 and 7. Gaps are
  // harmony minus melody, so 57 and 67 around 64 give -7 and 3. With 61 and 62 under 72, the
  // severe pairs are 61-62 (1 semitone) and 61-72 (11), while 62-72 (10) is not one. In the
  // open-thirds cases 67 and 76 both lie above 64 and fail, while 52 (an octave below) and 67 (a
  // third above) pass.
  const Case cases[] = {
      {"missing third", assess_one("basic-triads", 67, {48, 55}, 0, "major", c_major),
       {{"hollow_missing_third", "warning", "planned chord's 3rd ([4.0]) absent from stack [0.0, 7.0]"}}},
      {"third a semitone from the melody is excused", assess_one("basic-triads", 65, {48, 55}, 0, "major", c_major),
       {}},
      {"six-four", assess_one("basic-triads", 60, {43, 48, 52}, 0, "major", c_major),
       {{"six_four", "info", "C with the 5th in the bass (6/4) \u2014 unstable unless cadential/passing"}}},
      {"label not realized", assess_one("basic-triads", 67, {50, 53, 57}, 0, "major", c_major),
       {{"hollow_missing_third", "warning", "planned chord's 3rd ([4.0]) absent from stack [2.0, 5.0, 7.0, 9.0]"},
        {"low_register_mud", "warning", "1 muddy low-register pair(s)"},  // F3 under the melody's G4
        {"label_not_realized", "warning",
         "voicing contains neither the root nor 3rd of C \u2014 the labeled chord isn't there (projects D)"}}},
      {"gospel drops its colour", assess_one("gospel-voicings", 60, {48, 52, 55}, 0, "major", {{0, 4, 7, 10}}),
       {{"warmth_extension_dropped", "warning",
         "Soulful: the planned chord carried an extension/color tone but the voiced stack [0.0, 4.0, 7.0] dropped it "
         "to a bare triad (broken promise)"}}},
      {"gospel plain by plan", assess_one("gospel-voicings", 60, {48, 52, 55}, 0, "major", c_major),
       {{"not_soulful", "info",
         "Soulful: no extension/color tone in the stack [0.0, 4.0, 7.0] (plain triad \u2014 contract permits "
         "occasional plainness; counted for the corpus color rate)"}}},
      {"gospel with its seventh", assess_one("gospel-voicings", 64, {48, 55, 70}, 0, "major", {{0, 4, 7, 10}}), {}},
      {"severe non-chord tones", assess_one("basic-triads", 72, {61, 62}, 0, "major", c_major),
       {{"hollow_missing_third", "warning", "planned chord's 3rd ([4.0]) absent from stack [0.0, 1.0, 2.0]"},
        {"severe_pair", "error", "2 severe non-chord-tone dissonant pair(s)"}}},
      {"low mud", assess_one("basic-triads", 72, {50, 51}),
       {{"low_register_mud", "warning", "1 muddy low-register pair(s)"},
        {"severe_pair", "error", "1 severe non-chord-tone dissonant pair(s)"}}},
      {"power chord without fifth", assess_one("simple-harmony-octaves-fifths", 67, {43, 55}),
       {{"missing_fifth", "error",
         "power-chord stack has no perfect-fifth voice (octave-only doubling) against melody 67: [43.0, 55.0]"}}},
      {"power chord with fifth", assess_one("simple-harmony-octaves-fifths", 67, {55, 60}), {}},
      {"power chord third", assess_one("simple-harmony-octaves-fifths", 67, {63}),
       {{"contains_third", "error", "power-chord preset voiced a 3rd/6th-class tone (63) against melody 67"}}},
      {"thirds above, wrong gap", assess_one("simple-harmony-3rds", 60, {67}, {}, {}, {}, "above", 1),
       {{"wrong_interval", "error",
         "gaps [7] do not honor the 1v above interval role table for simple-harmony-3rds (melody 60, harmony [67.0])"}}},
      {"thirds above, at the melody: gated", assess_one("simple-harmony-3rds", 60, {60}, {}, {}, {}, "above", 1), {}},
      {"thirds both sides", assess_one("simple-harmony-3rds", 64, {57, 67}, {}, {}, {}, "both", 2),
       {{"wrong_interval", "error",
         "gaps [-7, 3] do not honor the 2v both interval role table for simple-harmony-3rds (melody 64, harmony "
         "[57.0, 67.0])"}}},
      {"compound sixth", assess_one("simple-harmony-6ths", 60, {64, 81}, {}, {}, {}, "above", 2),
       {{"compound_interval", "info", "interval 21 exceeds an octave (compound substitution)"}}},
      {"open thirds on one side", assess_one("open-harmony-3rds", 64, {67, 76}),
       {{"topology_violation", "error",
         "open-thirds frame requires a 3rd-class voice + an octave-class voice on OPPOSITE sides; got [67.0, 76.0] "
         "against 64"}}},
      {"open thirds frame", assess_one("open-harmony-3rds", 64, {52, 67}), {}},
      {"quartal tertian stack", assess_one("quartal-voicings", 72, {60, 64, 67}),
       {{"tertian_fallback", "warning", "quartal preset voiced a purely tertian stack (adjacent intervals [4.0, 3.0])"}}},
      {"quartal fourths", assess_one("quartal-voicings", 72, {60, 65, 70}), {}},
      {"counterpoint rub", assess_one("counterpoint", 60, {59}, 0, "major", c_major),
       {{"unsupported_dissonance", "warning", "1 unsupported dissonance(s) against the melody"}}},
  };
  // Whole lists are compared, so an extra issue or a changed order fails as surely as a missing
  // one.
  for (const Case& c : cases) EXPECT_EQ(c.got.issues, c.want) << c.what;
}

TEST(SonorityAssessment, RootMismatchAndBassColour) {
  // Planned D minor, sounding C major in root position: the recogniser's
  // root differs with full confidence while planned tones are missing.
  const SonorityAssessment a = assess_one("basic-triads", 72, {48, 52, 55}, 2, "minor", {{2, 5, 9}});
  // Fatal on purpose, because the next checks index the first two issues.
  ASSERT_GE(a.issues.size(), 2u);
  EXPECT_EQ(a.issues[0].detail, "planned chord's 3rd ([5.0]) absent from stack [0.0, 4.0, 7.0]");
  // The stack's classes 0, 4 and 7 hold neither the planned root 2 nor its third 5, so this report
  // follows the missing third.
  EXPECT_EQ(a.issues[1].code, "label_not_realized");
  // Without a planned list there is no missing-third check, so the mismatch reports.
  const SonorityAssessment b = assess_one("basic-triads", 72, {48, 52, 55}, 2, "minor");
  ASSERT_FALSE(b.issues.empty());
  // The stack matches all three tones of C major with no extras, so the confidence is 3/3, printed
  // as 1.00. Root 0 against the planned 2 is the mismatch.
  EXPECT_EQ(b.issues[0], (SonorityFitIssue{"planned_vs_sounding_mismatch", "warning",
                                           "planned root pc 2 but the sounding pitch-class SET reads as C (bass-blind "
                                           "set recognizer, confidence 1.00)"}));
}

TEST(SonorityAssessment, SoundingStackScoreAndRoughness) {
  const std::vector<Note> melody = {note(60, 0), note(62, 1), note(64, 2)};
  // Ends exactly at beat 1, starts just after beat 2 (sounding there), zero length at beat 0.
  const std::vector<OutputHarmonyVoice> voices = {
      OutputHarmonyVoice{"h1", {note(48, 0, 1), note(55, 2.0000005, 1)}},
      OutputHarmonyVoice{"h2", {note(52, 0, 0), note(43, 0, 3)}},
  };
  const auto out = sf::assess_sonorities(melody, voices, kCMajor, "pedal-bass", "below", std::nullopt, std::nullopt,
                                         std::nullopt, 0, 2, false);
  ASSERT_EQ(out.size(), 3u);
  // Pitches come back ascending, not in voice order: 43 belongs to the second voice. The
  // zero-length 52 sounds at no onset.
  EXPECT_EQ(out[0].harmonyPitches, (std::vector<double>{43, 48}));
  // The 48 covers beats 0 to 1 with its end excluded, so at beat 1 only the three-beat 43 remains.
  EXPECT_EQ(out[1].harmonyPitches, (std::vector<double>{43}));
  // The 55 starts 0.0000005 beats late and still counts, so the start test has a small tolerance.
  // Without one, this onset would lose the note.
  EXPECT_EQ(out[2].harmonyPitches, (std::vector<double>{43, 55}));
  EXPECT_EQ(out[1].onsetIndex, 1);
  EXPECT_EQ(out[2].position, 2);
  // Roughness counts downward from zero: even this open fifth scores below the 0 that a bare
  // melody gets further down.
  EXPECT_LT(out[0].roughnessScore, 0);
  // Pitches 43, 48 and 60 reduce to classes 0 and 7, which is a complete power chord on C.
  EXPECT_EQ(out[0].recognizedChordSymbol, std::optional<std::string>("C5"));
  EXPECT_FALSE(out[0].plannedChordRoot.has_value());

  // No harmony: no issues, full score, zero roughness.
  const auto bare = sf::assess_sonorities({note(60, 0)}, {}, kCMajor, "basic-triads", "below", std::vector<double>{0},
                                          std::vector<std::string>{"major"},
                                          std::vector<std::vector<double>>{{0, 4, 7}}, 0, 3, false);
  ASSERT_EQ(bare.size(), 1u);
  // A C major plan was given, yet no missing third is reported: with nothing voiced, the chord
  // checks do not apply.
  EXPECT_TRUE(bare[0].issues.empty());
  EXPECT_EQ(bare[0].presetFitScore, 1);
  EXPECT_EQ(bare[0].roughnessScore, 0);
  // The melody alone is one pitch class, too few to name a chord.
  EXPECT_FALSE(bare[0].recognizedChordSymbol.has_value());
}

TEST(SonorityAssessment, PedalMovesAndFitScoreFloor) {
  const std::vector<Note> melody = {note(60, 0), note(60, 1), note(60, 2)};
  const std::vector<OutputHarmonyVoice> voices = {OutputHarmonyVoice{"h1", {note(36, 0), note(48, 1), note(38, 2)}}};
  const auto out = sf::assess_sonorities(melody, voices, kCMajor, "pedal-bass", "below", std::nullopt, std::nullopt,
                                         std::nullopt, 0, 1, false);
  ASSERT_EQ(out.size(), 3u);
  // Going from 36 to 48 is an octave, so the pedal keeps its pitch class and no move is reported.
  EXPECT_TRUE(out[1].issues.empty());
  // 48 to 38 changes the class from 0 to 2. The text shows the actual pitches, not the classes.
  EXPECT_EQ(out[2].issues, (std::vector<SonorityFitIssue>{
                               {"pedal_pitch_change", "info",
                                "pedal moved 48 \u2192 38 (fine at formal pivots; frequent = walking)"}}));
  // One info issue costs 0.05.
  EXPECT_DOUBLE_EQ(out[2].presetFitScore, 0.95);

  std::vector<SonorityFitIssue> issues(2, SonorityFitIssue{"a", "warning", ""});
  issues.push_back(SonorityFitIssue{"b", "error", ""});
  // A warning costs 0.15 and an error 0.4, leaving 0.3. The comparison allows for rounding in the
  // running sum.
  EXPECT_DOUBLE_EQ(sf::preset_fit_score(issues), 1 - (0.15 + 0.15 + 0.4));
  // Seven warnings add up to 1.05, which would give -0.05. The score stops at exactly 0.
  EXPECT_EQ(sf::preset_fit_score(std::vector<SonorityFitIssue>(7, SonorityFitIssue{"a", "warning", ""})), 0);
}

TEST(SonorityAssessment, NaNAmongTheSoundingPitchesIsABrokenInvariant) {
  const std::vector<OutputHarmonyVoice> voices = {
      OutputHarmonyVoice{"h1", {note(std::numeric_limits<double>::quiet_NaN(), 0)}}};
  // Caught by hand instead of with EXPECT_THROW so that the panic's message can be checked too.
  try {
    // Only the pitch is NaN. The start is a valid 0, so the note does sound at the onset and
    // reaches the pitch handling.
    sf::assess_sonorities({note(60, 0)}, voices, kCMajor, "basic-triads", "below", std::nullopt, std::nullopt,
                          std::nullopt, 0, 1, false);
    FAIL() << "no panic";
  } catch (const tsr::Panic& p) {
    EXPECT_EQ(std::string(p.what()), "finite pitches");
  }
}

TEST(SonorityAssessment, DetailNumberForms) {
  // A single number drops a zero fraction, while the float list below keeps it as 55.0. Issue
  // details mix both forms, as in "melody 60, harmony [67.0]".
  EXPECT_EQ(sf::number_text(60), "60");
  EXPECT_EQ(sf::number_text(60.5), "60.5");
  EXPECT_EQ(sf::float_list_text(std::vector<double>{55, 67.5}), "[55.0, 67.5]");
  EXPECT_EQ(sf::integer_list_text(std::vector<double>{3, -4}), "[3, -4]");
  // 5/6 is 0.8333..., cut to two places as in the confidence text.
  EXPECT_EQ(sf::two_decimals_text(5.0 / 6.0), "0.83");
}

namespace {

// Starts with no issues and a full score, so any later drop comes from the pass under test.
SonorityAssessment onset(double melody, std::vector<double> harmony, double index) {
  SonorityAssessment a;
  a.onsetIndex = index;
  a.melodyPitch = melody;
  a.harmonyPitches = std::move(harmony);
  a.presetFitScore = 1;
  return a;
}

}  // namespace

TEST(IntervalInconsistency, FlagsOnsetsOffTheDominantPattern) {
  // 61 - 64 is -3, while the other onsets of the group have 60 - 64 = -4.
  const std::string detail =
      "this onset's intervals [-3] differ from the song's dominant pattern [-4] for melody pitch 64";
  // Onsets are grouped by rounded melody pitch: 63.6 and 64.4 both join 64. That makes a group of
  // four in which three share -4, a share of 0.75.
  std::vector<SonorityAssessment> four = {onset(64, {60}, 0), onset(63.6, {59.6}, 1), onset(64.4, {60.4}, 2),
                                          onset(64, {61}, 3), onset(64.5, {60}, 4)};
  sf::detect_interval_inconsistencies("simple-harmony-3rds", four);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(four[i].issues.empty()) << i;
  ASSERT_EQ(four[3].issues.size(), 1u);
  EXPECT_EQ(four[3].issues[0], (SonorityFitIssue{"interval_inconsistency", "error", detail}));
  // The pass lowers the score as well as adding the issue: 1 less 0.4 for an error.
  EXPECT_DOUBLE_EQ(four[3].presetFitScore, 0.6);
  EXPECT_TRUE(four[4].issues.empty());  // 64.5 rounds to 65, a group of one

  // Two of three is below the 0.7 share; tertian presets are never changed.
  std::vector<SonorityAssessment> three = {onset(64, {60}, 0), onset(64, {60}, 1), onset(64, {61}, 2)};
  sf::detect_interval_inconsistencies("simple-harmony-3rds", three);
  for (const auto& a : three) EXPECT_TRUE(a.issues.empty());
  // The same 3-of-4 split as above, so only the preset name keeps the odd onset from being
  // flagged.
  std::vector<SonorityAssessment> tertian = {onset(64, {60}, 0), onset(64, {60}, 1), onset(64, {60}, 2),
                                             onset(64, {61}, 3)};
  sf::detect_interval_inconsistencies("basic-triads", tertian);
  for (const auto& a : tertian) EXPECT_TRUE(a.issues.empty());

  // Patterns ignore voice order; onsets without harmony are not counted.
  std::vector<SonorityAssessment> two_voice = {onset(64, {61, 68}, 0), onset(64, {68, 61}, 1),
                                               onset(64, {61, 68}, 2), onset(64, {}, 3), onset(64, {60, 68}, 4)};
  // The onset without harmony must stay out of the count: 3 of 4 is 0.75 and flags the last onset,
  // while 3 of 5 would be 0.6 and flag nothing.
  sf::detect_interval_inconsistencies("simple-harmony-6ths", two_voice);
  EXPECT_TRUE(two_voice[1].issues.empty());
  EXPECT_TRUE(two_voice[3].issues.empty());
  ASSERT_EQ(two_voice[4].issues.size(), 1u);
  // Only the lower voice is off, but the detail prints the whole pattern, sorted ascending.
  EXPECT_EQ(two_voice[4].issues[0].detail,
            "this onset's intervals [-4, 4] differ from the song's dominant pattern [-3, 4] for melody pitch 64");
}
