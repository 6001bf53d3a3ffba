#include "families/quartal/final_pass_quartal_3v_both_mixed_stack_cleanup.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "quartal_test_support.hpp"

namespace fp = harmony_core::engine::final_pass_quartal_3v_both_mixed_stack_cleanup;
using namespace quartal_test;

namespace {

fp::MixedStackContext tonic_at(double m) { return {m, {0, 4, 7}, 0.0, 7.0, std::nullopt, {0, 0, 0}}; }

TEST(Quartal3vMixedStackCosts, StackAndTransitionWorkedValues) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(fp::mixed_stack_cost({67, 60, 55}, {67, 60, 55}, tonic_at(67)), inf);
  EXPECT_EQ(fp::mixed_stack_cost({72, 55, 60}, {72, 55, 60}, tonic_at(67)), inf);
  // Voice 1 a semitone under the melody: 900 + 140 * 3 and the class-1 1310,
  // next to two missing chord tones (240), a tritone on each inner span
  // (620 + 520), the non-chord middle (120), the upper fourth (-18) and the
  // root in the lowest voice (-24).
  const fp::Triple t{72, 66, 60};
  EXPECT_DOUBLE_EQ(fp::mixed_stack_cost(t, t, tonic_at(67)), 240 - 18 + 120 + 1320 + 1310 - 24 + 620 + 520);
  // A held stack under a held melody: -6 per steady voice and -10 for all three.
  EXPECT_DOUBLE_EQ(fp::mixed_stack_transition_cost(t, t, 67, 67), -28);
  // One voice leaping an exact octave under a held melody:
  // 520 + 310 + 160 + 16 * (12 - 7) + 90 + 90, its interval to the melody
  // changing by 12 (5 * 10 + 80) and the upper spacing by 12 (+70).
  EXPECT_DOUBLE_EQ(fp::mixed_stack_transition_cost(t, {84, 66, 60}, 67, 67),
                   520 + 310 + 160 + 80 + 90 + 90 + 130 + 70 - 12);
}

struct PassFixture {
  std::vector<Note> melody;
  std::vector<MetaChordState> states = chords({"I"});

  std::vector<OutputHarmonyVoice> run(std::vector<OutputHarmonyVoice> voices) const {
    fp::Quartal3vBothFinalMixedStackCleanupArgs args;
    args.tonic = 0;
    args.melodyNotes = melody;
    args.chordStates = states;
    args.voiceCeilingCallback = [](std::size_t, bool below) { return below ? 72.0 : 88.0; };
    args.scalePitchClasses = std::span<const double>(kCMajor);
    args.harmonyMinPitchBass = 36;
    args.harmonyMinPitchUpper = 48;
    fp::apply_quartal_3v_both_final_mixed_stack_cleanup(voices, voices.size(), args);
    return voices;
  }
};

TEST(Quartal3vMixedStackPass, GateLeavesOtherShapesAlone) {
  PassFixture f;
  f.melody = line({67, 67});
  const std::vector<OutputHarmonyVoice> two = {voice({72, 72}, 1), voice({66, 66}, 2)};
  EXPECT_EQ(f.run(two), two);
  f.states.clear();
  const std::vector<OutputHarmonyVoice> three = {voice({72, 72}, 1), voice({66, 66}, 2), voice({60, 60}, 3)};
  EXPECT_EQ(f.run(three), three);
}

TEST(Quartal3vMixedStackPass, SemitoneUnderTheMelodyIsRepaired) {
  PassFixture f;
  f.melody = line({67, 67, 67});
  const auto out = f.run({voice({72, 72, 72}, 1), voice({60, 66, 60}, 2), voice({55, 55, 55}, 3)});
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_GT(out[0].notes[i].pitch, 67);
    EXPECT_GE(67 - out[1].notes[i].pitch, 4) << i;
    EXPECT_LT(out[2].notes[i].pitch, out[1].notes[i].pitch);
  }
}

}  // namespace
