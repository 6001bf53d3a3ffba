#include "families/intervals/final_pass_simple_harmony_6ths_2v_below.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/interval_pass_fixture.hpp"

namespace six = harmony_core::engine::final_pass_simple_harmony_6ths_2v_below;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using interval_pass_fixture::line;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

six::Args args_with(const std::vector<Note>& melody, const std::vector<cm::MetaChordState>& chords) {
  six::Args a;
  a.tonic = 0;
  a.melodyNotes = melody;
  a.chordStates = chords;
  a.rangeContext.harmonyMaxBelow = 84;
  a.scalePitchClasses = std::span<const double>(kCMajor);
  a.harmonyMinPitchBass = 28;
  a.harmonyMinPitchUpper = 40;
  return a;
}

}  // namespace

TEST(SixthsPairBelowCosts, ChordsFloorsAndKeys) {
  const std::vector<cm::MetaChordState> chords = {
      {std::nullopt, "I", std::nullopt}, {2, "??", std::vector<double>{62, 65, 69}}, {2, "??", std::nullopt}};
  const auto first = six::sixths_pair_below_chord_at(chords, 0, 1);
  EXPECT_EQ(first.pcs, (std::vector<double>{0, 4, 7}));
  EXPECT_EQ(first.root, 0);
  EXPECT_EQ(first.fifth, 7);
  // The unreadable state without pitch classes leaves the one before it.
  const auto own = six::sixths_pair_below_chord_at(chords, 0, 2.005);
  EXPECT_EQ(own.pcs, (std::vector<double>{2, 5, 9}));
  EXPECT_FALSE(own.root || own.fifth);

  const std::vector<Note> melody = line({60});
  const auto a = args_with(melody, chords);
  struct Floor {
    double m, upper, lower;
  };
  const Floor floors[] = {{43, 31, 28}, {46, 33, 28}, {50, 34, 29}, {55, 36, 31}, {60, 37, 33}, {61, 40, 28}};
  for (const Floor& f : floors) {
    EXPECT_EQ(six::sixths_pair_below_floor(a, 0, f.m), f.upper) << f.m;
    EXPECT_EQ(six::sixths_pair_below_floor(a, 1, f.m), f.lower) << f.m;
  }
  // Keys of the upper voice under 60 over C major, present pitch 52.
  EXPECT_EQ(six::sixths_pair_below_voice_key(0, 52, 60, first, 52), 0);
  EXPECT_EQ(six::sixths_pair_below_voice_key(0, 52, 60, first, 54), 2 + 22 + 30 + 620);
  EXPECT_EQ(six::sixths_pair_below_voice_key(0, 52, 60, first, 59), 7 + 44 + 30 + 300 + 240 + 620);
  // Nothing in range: the present pitch alone.
  auto low = a;
  low.rangeContext.harmonyMaxBelow = 20;
  EXPECT_EQ(six::sixths_pair_below_voice_candidates(low, 0, first, 52, 60), std::vector<double>{52});
}

TEST(SixthsPairBelowCosts, LocalNodeAndTransitionCosts) {
  const std::vector<cm::MetaChordState> chords = {{0, "I", std::nullopt}};
  const std::vector<Note> melody = line({72});
  const auto a = args_with(melody, chords);
  const auto c = six::sixths_pair_below_chord_at(chords, 0, 0);
  // (64, 48) under 72: 5 from the lower voice's nearest distance, the root
  // in the bass on a strong beat (40) or a weak one (16).
  EXPECT_NEAR(six::sixths_pair_below_local_cost(a, c, {64, 48}, 72, 4, 64, 48), 50 - 40, 1e-9);
  EXPECT_NEAR(six::sixths_pair_below_local_cost(a, c, {64, 48}, 72, 5, 64, 48), 50 - 16, 1e-9);
  EXPECT_TRUE(std::isinf(six::sixths_pair_below_local_cost(a, c, {64, 64}, 72, 0, 64, 64)));
  EXPECT_NEAR(six::sixths_pair_below_node_cost(a, {64, 52}, {64, 52}, c.pcs, false, 72, 0), -28 - 22 - 8, 1e-9);
  // Two octaves under the upper voice pays for not being an octave apart.
  EXPECT_NEAR(six::sixths_pair_below_node_cost(a, {64, 40}, {64, 40}, c.pcs, false, 72, 1), -28 + 24 + 2600, 1e-9);
  // A third under a sixth is a triad only on the structured rule.
  EXPECT_NEAR(six::sixths_pair_below_node_cost(a, {64, 60}, {64, 60}, c.pcs, true, 72, 1), -28 + 220, 1e-9);
  EXPECT_NEAR(six::sixths_pair_below_node_cost(a, {64, 60}, {64, 60}, c.pcs, false, 72, 1), -28 + 5000 + 2600, 1e-9);
  EXPECT_NEAR(six::sixths_pair_below_transition_cost({64, 52}, {64, 52}), -18, 1e-9);
  EXPECT_NEAR(six::sixths_pair_below_transition_cost({64, 52}, {76, 64}), 2.1 * (10.8 + 520 + 74) + 220, 1e-9);
}

// Two voices far from the melody end a sixth and a sixth plus an octave
// under each note; a pitch of 1e300 is brought down without hanging.
TEST(SixthsPairBelowPass, SixthAndOctaveUnderTheMelody) {
  const std::vector<Note> melody = line({72, 74, 76, 77, 76, 74, 72});
  std::vector<OutputHarmonyVoice> voices = {{"harmony-1", line({1e300, 70, 71, 60, 67, 65, 64})},
                                            {"harmony-2", line({55, 58, 50, 45, 55, 62, 52})}};
  const std::vector<cm::MetaChordState> chords = {{0, "I", std::nullopt}, {3, "IV", std::nullopt},
                                                  {4, "I", std::nullopt}, {5, "V", std::nullopt},
                                                  {6, "I", std::nullopt}};
  const auto a = args_with(melody, chords);
  six::apply_simple_harmony_6ths_2v_below_final_pass_cleanup(voices, 2, a);
  for (std::size_t i = 0; i < melody.size(); ++i) {
    const double m = melody[i].pitch;
    const double up = m - voices[0].notes[i].pitch;
    EXPECT_TRUE(up == 8 || up == 9) << i << ": " << voices[0].notes[i].pitch;
    EXPECT_EQ(voices[0].notes[i].pitch - voices[1].notes[i].pitch, 12) << i;
  }
}
