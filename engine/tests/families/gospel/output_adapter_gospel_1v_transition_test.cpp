/*
 * Checks two passes that rewrite a single harmony line in place, one for a line under the tune and
 * one for a line over it, along with their leap costs and chord lookup. In the pass tests a list
 * of pitches becomes one voice, the pass runs against a melody of the same length, and the pitches
 * are read back. A line without problems must come back equal, while a faulty one must change and
 * then keep the interval rules at each position.
 */
#include "families/gospel/output_adapter_gospel_1v_above_transition_cleanup.hpp"
#include "families/gospel/output_adapter_gospel_1v_below_transition_cleanup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "request/tune_lookup.hpp"

namespace below = harmony_core::engine::output_adapter_gospel_1v_below_transition_cleanup;
namespace above = harmony_core::engine::output_adapter_gospel_1v_above_transition_cleanup;
using harmony_core::engine::output_adapter_pass_values::FamilyChordState;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

// Each note starts at its index, so position i of a harmony line falls on position i of the
// melody, and the chord times in the tests can be read as indices.
std::vector<Note> line_of(const std::vector<double>& pitches) {
  std::vector<Note> out;
  for (std::size_t i = 0; i < pitches.size(); ++i)
    out.push_back(Note{pitches[i], static_cast<double>(i), 1, std::nullopt, std::nullopt});
  return out;
}

std::vector<double> pitches(const std::vector<OutputHarmonyVoice>& v) {
  std::vector<double> out;
  for (const auto& n : v[0].notes) out.push_back(n.pitch);
  return out;
}

}  // namespace

TEST(GospelTransitions, CostTablesAndChordLookup) {
  struct Case {
    double d, below, upper, surcharge;
  };
  // At 12 and 16 semitones the last term of the two leap costs grows with the semitones past 11:
  // for 16 it is 84 * (16 - 11) = 420 below and 64 * 5 = 320 above.
  const Case cases[] = {
      {9, 7.2, 7.92, 7.2},
      {10, 8 + 220 + 32, 8.8 + 160 + 20, 8},
      {12, 9.6 + 1120 + 84, 10.56 + 980 + 64, 320 + 40},
      {16, 12.8 + 1120 + 84 * 5, 14.08 + 980 + 64 * 5, 1800 + 90},
      {24, 19.2 + 1720 + 86, 21.12 + 1700 + 76, 3200 + 120},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(below::below_leap_cost(c.d), c.below, 1e-9) << c.d;
    EXPECT_NEAR(above::upper_leap_cost(c.d), c.upper, 1e-9) << c.d;
    EXPECT_NEAR(above::repair_surcharge(c.d), c.surcharge, 1e-9) << c.d;
  }
  // Two states start at 4, and the voicing at 6 holds 14, which is pitch class 2 again and must
  // not be listed twice.
  const std::vector<FamilyChordState> states = {
      {0, "I", {}}, {4, "IV", {}}, {4, "V", {}}, {6, "??", {2, 6, 9, 14}}, {8, "??", {}}};
  EXPECT_EQ(below::gospel_note_chord(states, 0.0, 1), (below::GospelNoteChord{0.0, 7.0, {0, 4, 7}}));
  // 3.995 lies just before the change at 4 and already reads as the new chord; of the two states
  // starting there, the later one, V, is chosen.
  EXPECT_EQ(below::gospel_note_chord(states, 0.0, 3.995), (below::GospelNoteChord{7.0, 2.0, {7, 11, 2}}));
  // A voicing stands in for an unknown symbol; a state with neither gives nothing.
  EXPECT_EQ(below::gospel_note_chord(states, 0.0, 6), (below::GospelNoteChord{2.0, 9.0, {2, 6, 9}}));
  // The state at 8 is the latest begun but gives no chord, so the one at 6 stays in force.
  EXPECT_EQ(below::gospel_note_chord(states, 0.0, 9), (below::GospelNoteChord{2.0, 9.0, {2, 6, 9}}));
  EXPECT_EQ(below::gospel_note_chord(states, 0.0, -1), below::GospelNoteChord{});
}

TEST(GospelTransitions, OneVoiceBelow) {
  const auto guard = harmony_core::engine::tune_lookup::scope(0);
  const auto melody = line_of({72, 74, 76, 77, 76, 74, 72, 72});
  const std::vector<FamilyChordState> chords = {{0, "I", {}}, {4, "V", {}}, {6, "I", {}}};
  below::Gospel1vBelowTransitionCleanupArgs args{0.0,     chords, "gospel-voicings", "below", melody,
                                                 kCMajor, [](std::size_t, std::string_view) { return 84.0; }, 36};
  const auto run = [&](const std::vector<double>& line, const below::Gospel1vBelowTransitionCleanupArgs& a) {
    std::vector<OutputHarmonyVoice> v = {{"harmony-1", line_of(line)}};
    below::run_output_adapter_gospel_1v_below_transition_cleanup_pass(v, 1, a);
    return pitches(v);
  };
  // Chord tones a fourth or more under the tune, stepping: kept as they are.
  const std::vector<double> clean = {64, 67, 67, 67, 67, 67, 64, 64};
  EXPECT_EQ(run(clean, args), clean);
  // A note over the tune and one a semitone under it: re-chosen under the tune without clashes.
  const std::vector<double> bad = {64, 67, 77, 67, 75, 67, 64, 64};
  const auto fixed = run(bad, args);
  EXPECT_NE(fixed, bad);
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    // Being strictly under the tune also keeps the difference positive, so a remainder of 1 or 11
    // finds the clash in whatever octave: 76 - 75 = 1, and 13 would count too.
    EXPECT_LT(fixed[i], melody[i].pitch) << i;
    const double d = std::fmod(melody[i].pitch - fixed[i], 12.0);
    EXPECT_FALSE(d == 1 || d == 11) << i;
  }
  auto no_chords = args;
  no_chords.chordStates = {};
  EXPECT_EQ(run(bad, no_chords), bad);
  auto above_args = args;
  above_args.placement = "above";
  EXPECT_EQ(run(bad, above_args), bad);
}

TEST(GospelTransitions, OneVoiceAbove) {
  const auto guard = harmony_core::engine::tune_lookup::scope(0);
  const auto melody = line_of({60, 62, 64, 65, 64, 62, 60, 60});
  const std::vector<FamilyChordState> chords = {{0, "I", {}}, {4, "V", {}}, {6, "I", {}}};
  above::Gospel1vAboveTransitionCleanupArgs args{
      0.0, chords, [](std::size_t, std::string_view) { return 84.0; }, "gospel-voicings", "above", melody, kCMajor,
      40,  96};
  const auto run = [&](const std::vector<double>& line) {
    std::vector<OutputHarmonyVoice> v = {{"harmony-1", line_of(line)}};
    above::run_output_adapter_gospel_1v_above_transition_cleanup_pass(v, 1, args);
    return pitches(v);
  };
  // No clash, no wide leap, every note a chord tone: never re-chosen.
  const std::vector<double> clean = {67, 67, 67, 72, 71, 67, 67, 67};
  EXPECT_EQ(run(clean), clean);
  // A minor second over the tune at the third note: repaired.
  const std::vector<double> clash = {67, 67, 65, 71, 67, 71, 67, 67};
  // The fourth note breaks the rule checked below as well: 71 over 65 is a tritone, 6 semitones.
  const auto fixed = run(clash);
  EXPECT_NE(fixed, clash);
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    const double d = std::fabs(fixed[i] - melody[i].pitch);
    // Distances over 8 are not judged, so a minor ninth of 13 passes here, unlike in the test for
    // the voice below.
    EXPECT_FALSE(d <= 8 && (std::fmod(d, 12.0) == 1 || std::fmod(d, 12.0) == 6 || std::fmod(d, 12.0) == 11)) << i;
  }
}
