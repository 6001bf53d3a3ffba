#include "families/quartal/final_pass_quartal_3v_both.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quartal_test_support.hpp"

namespace fp = harmony_core::engine::final_pass_quartal_3v_both;
using namespace quartal_test;

namespace {

const std::vector<double> kTriad = {0, 4, 7};
const std::vector<double> kEmpty = {};

double node(const fp::Stack& s, double m, std::span<const double> pcs, double t) {
  return fp::stack_node_cost(s, m, s, pcs, 0.0, 7.0, std::nullopt, t);
}

TEST(Quartal3vBothStackCosts, NodeCostWorkedValues) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(node({67, 60, 55}, 67, kTriad, 1), inf);  // upper on the melody
  EXPECT_EQ(node({72, 55, 60}, 67, kTriad, 1), inf);  // lowest over the middle voice
  // Upper a fourth, middle a fifth, lowest an octave under G on the chord's
  // fifth: one chord tone missing (32), the octave 110 + 80, the fifth -28 on
  // a weak beat and -44 on a strong one.
  struct Case {
    std::span<const double> pcs;
    double t;
    double cost;
  } cases[] = {
      {kTriad, 1, 32 + 190 - 28},
      {kTriad, 2, 32 + 190 - 44},
      {kTriad, 1.5, 32 + 190 - 28},
      {kEmpty, 1, 376 + 36 + 42 + 180 + 190 - 28},
      {kEmpty, 4, 376 + 36 + 42 + 260 + 190 - 44},
      {kEmpty, 3, 376 + 36 + 42 + 180 + 190 - 28},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(node({72, 60, 55}, 67, c.pcs, c.t), c.cost) << c.t;
  // A lowest voice 17 under the melody on a chord tone earns -24 twice.
  const double at17 = node({77, 64, 55}, 72, kTriad, 1);
  const double at16 = node({77, 64, 56}, 72, kTriad, 1);
  EXPECT_LT(at17, at16);
}

TEST(Quartal3vBothStackCosts, TransitionWorkedValues) {
  EXPECT_DOUBLE_EQ(fp::stack_transition_cost({72, 60, 55}, {72, 60, 55}), 480);
  EXPECT_DOUBLE_EQ(fp::stack_transition_cost({72, 60, 55}, {74, 62, 57}), 700 + 6.4);
  // An upper octave leap alone: leap(12) = 1007.6 plus 90 for one octave-plus leap.
  EXPECT_DOUBLE_EQ(fp::stack_transition_cost({72, 60, 55}, {84, 60, 55}), 1097.6);
  // Middle 16 and lowest 14 up together.
  const double expected = 1.45 * (920 + 78 * 5 + 12.8) + 1.55 * (920 + 78 * 3 + 11.2) + 240 + 120 + 160 +
                          (340 + 36) + 320 + 180;
  EXPECT_NEAR(fp::stack_transition_cost({80, 60, 50}, {80, 76, 64}), expected, 1e-9);
}

struct PassFixture {
  std::vector<Note> melody;
  std::vector<MetaChordState> states = chords({"I"});

  std::vector<OutputHarmonyVoice> run(std::vector<OutputHarmonyVoice> voices) const {
    fp::Quartal3vBothFinalPassCleanupArgs args;
    args.tonic = 0;
    args.melodyNotes = melody;
    args.chordStates = states;
    args.voiceCeilingCallback = [](std::size_t, bool below) { return below ? 72.0 : 88.0; };
    args.voiceCount = 3;
    args.scalePitchClasses = std::span<const double>(kCMajor);
    args.harmonyMinPitchBass = 36;
    args.harmonyMinPitchUpper = 48;
    args.maxPitch = 96;
    fp::apply_quartal_3v_both_final_pass_cleanup(voices, voices.size(), args);
    return voices;
  }
};

TEST(Quartal3vBothFinalPass, NothingChangesWithoutLeapsOrWithOnePosition) {
  PassFixture f;
  f.melody = line({67});
  const std::vector<OutputHarmonyVoice> one = {voice({69}, 1), voice({66}, 2), voice({65}, 3)};
  EXPECT_EQ(f.run(one), one);
  f.melody = line({67, 69, 67});
  // A poor but leap-free voicing: the optimiser is not asked.
  const std::vector<OutputHarmonyVoice> steady = {voice({69, 71, 69}, 1), voice({65, 65, 65}, 2),
                                                  voice({62, 62, 62}, 3)};
  EXPECT_EQ(f.run(steady), steady);
}

TEST(Quartal3vBothFinalPass, OctaveLeapsAreSmoothedAndTheStackKeepsItsSides) {
  PassFixture f;
  f.melody = line({67, 67, 67, 67});
  const auto out = f.run({voice({72, 84, 72, 84}, 1), voice({60, 48, 60, 48}, 2), voice({55, 43, 55, 43}, 3)});
  int leaps = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_GT(out[0].notes[i].pitch, 67);
    EXPECT_LT(out[1].notes[i].pitch, 67);
    EXPECT_LT(out[2].notes[i].pitch, out[1].notes[i].pitch);
    if (i > 0)
      for (std::size_t v = 0; v < 3; ++v) leaps += std::abs(out[v].notes[i].pitch - out[v].notes[i - 1].pitch) >= 12;
  }
  EXPECT_LT(leaps, 9);
}

TEST(Quartal3vBothFinalPass, WideLowerLeapsAreMendedOnlyWhenTheMelodyStaysClose) {
  PassFixture f;
  // The lowest voice leaps 19 while the melody holds.
  f.melody = line({67, 67, 67});
  const auto out = f.run({voice({72, 72, 72}, 1), voice({60, 60, 60}, 2), voice({55, 36, 55}, 3)});
  EXPECT_LT(std::abs(out[2].notes[1].pitch - out[2].notes[0].pitch), 17);
}

}  // namespace
