#include "families/quartal/output_adapter_quartal_2v_above_cleanup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "quartal_test_support.hpp"

namespace ac = harmony_core::engine::output_adapter_quartal_2v_above_cleanup;
using namespace quartal_test;

namespace {

const std::vector<double> kTriad = {0, 4, 7};

ac::Quartal2vAboveCleanupArgs base_args(const std::vector<Note>& melody, const std::vector<MetaChordState>& states,
                                        double ceiling = 84) {
  ac::Quartal2vAboveCleanupArgs args;
  args.tonic = 0;
  args.chordStates = states;
  args.voiceCeilingCallback = [ceiling](std::size_t, bool) { return ceiling; };
  args.preset = "quartal-voicings";
  args.placement = "above";
  args.melodyNotes = melody;
  args.scalePitchClasses = std::span<const double>(kCMajor);
  args.harmonyMinPitchBass = 36;
  args.harmonyMinPitchUpper = 48;
  return args;
}

TEST(Quartal2vAboveCosts, CandidateKeys) {
  EXPECT_DOUBLE_EQ(ac::above_pair_candidate_key(67, 60, 67, false, 0, kTriad), 0);
  EXPECT_DOUBLE_EQ(ac::above_pair_candidate_key(73, 72, 73, false, 0, kTriad), 140 + 700 + 180 + 14);
  EXPECT_DOUBLE_EQ(ac::above_pair_candidate_key(85, 84, 85, false, 0, kTriad), 140 + 700 + 180 + 14 + 140);
  // An octave under a melody of 90 with crossing allowed: the depth key, 0
  // for both voices; under 87 the base key applies without the wrong-side 1600.
  EXPECT_DOUBLE_EQ(ac::above_pair_candidate_key(78, 90, 78, true, 0, {}), 0);
  EXPECT_DOUBLE_EQ(ac::above_pair_candidate_key(78, 90, 78, true, 1, {}), 0);
  EXPECT_DOUBLE_EQ(ac::above_pair_candidate_key(75, 87, 75, true, 0, {}), 80);
  EXPECT_DOUBLE_EQ(ac::above_pair_candidate_key(75, 87, 75, false, 0, {}), 80 + 1600);
}

TEST(Quartal2vAboveCosts, PairAndTransitionCosts) {
  const std::vector<Note> melody = line({60});
  const auto states = chords({"I"});
  const auto args = base_args(melody, states);
  const double inf = std::numeric_limits<double>::infinity();
  // x = y, on the melody, out of order: forbidden whatever the allowances.
  EXPECT_EQ(ac::score_above_pair(args, kTriad, true, true, 67, 67, 67, 67, 60), inf);
  EXPECT_EQ(ac::score_above_pair(args, kTriad, true, true, 60, 67, 60, 67, 60), inf);
  EXPECT_EQ(ac::score_above_pair(args, kTriad, true, true, 72, 67, 72, 67, 60), inf);
  // A fourth over the melody and a fourth over that, both chord tones:
  // classes 5 and 0 (0 + 96), -44 for the fourth, +70 for the octave, -32
  // for the fourth apart, +20 for the F outside the chord.
  EXPECT_DOUBLE_EQ(ac::score_above_pair(args, kTriad, false, false, 65, 72, 65, 72, 60), 96 - 44 + 70 - 32 + 20);
  // A melody of exactly 85 lifts the ceilings of 84 to 96.
  EXPECT_TRUE(std::isfinite(ac::score_above_pair(args, {}, false, false, 89, 93, 89, 93, 85)));
  EXPECT_EQ(ac::score_above_pair(args, {}, false, false, 89, 93, 89, 93, 85.5), inf);
  EXPECT_EQ(ac::score_above_pair(args, {}, false, false, 89, 93, 89, 93, 84.5), inf);
  // An exact octave leap costs more than a leap of 13.
  const double octave = ac::above_pair_transition_cost({60, 67, 0, 55}, {72, 67, 0, 55});
  const double thirteen = ac::above_pair_transition_cost({60, 67, 0, 55}, {73, 67, 0, 55});
  EXPECT_DOUBLE_EQ(octave, 9 + 960 + 40 * 5 + 420);
  EXPECT_DOUBLE_EQ(thirteen, 9.75 + 260 + 40 * 6 + 420);
}

TEST(Quartal2vAboveCosts, ChordPitchClassesFromTheStatesInForce) {
  std::vector<MetaChordState> states = chords({"I", "ii", "V"});
  EXPECT_EQ(ac::chord_pitch_classes_at_time(states, 0, 0), (std::vector<double>{0, 4, 7}));
  EXPECT_EQ(ac::chord_pitch_classes_at_time(states, 0, 1.005), (std::vector<double>{2, 5, 9}));
  EXPECT_EQ(ac::chord_pitch_classes_at_time(states, 2, 2.5), (std::vector<double>{9, 1, 4}));
  // A state without a time and without a known symbol gives its own classes
  // (reduced, repeats dropped); an unknown symbol without classes gives nothing.
  states.push_back({std::nullopt, "??", std::vector<double>{14, 2, 5}});
  states.push_back({std::nullopt, "??", std::nullopt});
  EXPECT_EQ(ac::chord_pitch_classes_at_time(states, 0, 0), (std::vector<double>{2, 5}));
}

struct PassFixture {
  std::vector<Note> melody;
  std::vector<MetaChordState> states = chords({"I"});
  double ceiling = 84;
  std::vector<OutputHarmonyVoice> run(std::vector<OutputHarmonyVoice> voices) const {
    const auto args = base_args(melody, states, ceiling);
    ac::run_output_adapter_quartal_2v_above_cleanup_pass(voices, voices.size(), args);
    return voices;
  }
};

TEST(Quartal2vAboveCleanup, CleanVoicingStaysAndTroubleIsRechosen) {
  PassFixture f;
  f.melody = line({60, 62, 60, 64});
  const std::vector<OutputHarmonyVoice> clean = {voice({67, 67, 67, 69}, 1), voice({72, 74, 72, 74}, 2)};
  EXPECT_EQ(f.run(clean), clean);
  const auto out = f.run({voice({61, 55, 67, 65}, 1), voice({62, 74, 79, 66}, 2)});
  for (std::size_t i = 0; i < 4; ++i) {
    const double m = f.melody[i].pitch, a = out[0].notes[i].pitch, b = out[1].notes[i].pitch;
    EXPECT_LT(m, a) << i;
    EXPECT_LT(a, b) << i;
    EXPECT_LE(b, 84) << i;
    const double k = std::fmod(std::abs(a - m), 12);
    EXPECT_FALSE(std::abs(a - m) <= 8 && (k == 1 || k == 6 || k == 11)) << i;
  }
}

TEST(Quartal2vAboveCleanup, NoRoomAboveAHighMelodyLetsTheVoicesGoUnder) {
  PassFixture f;
  f.melody = line({88, 89, 88});
  f.ceiling = 90;
  const auto out = f.run({voice({89, 90, 89}, 1), voice({90, 89, 90}, 2)});
  for (std::size_t i = 0; i < 3; ++i) {
    const double m = f.melody[i].pitch, a = out[0].notes[i].pitch, b = out[1].notes[i].pitch;
    EXPECT_NE(a, m);
    EXPECT_NE(b, m);
    EXPECT_LE(std::max(a, b), 90);
    if (a < m && b < m) {
      EXPECT_GT(a, b) << "voice 0 is the nearer one under the melody";
    }
  }
}

}  // namespace
