#include "families/intervals/final_pass_simple_harmony_6ths_1v_below.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/interval_pass_fixture.hpp"

namespace below = harmony_core::engine::final_pass_simple_harmony_6ths_1v_below;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using interval_pass_fixture::line;

namespace {

below::SixthsBelowValues values(double floor, double ceiling) {
  below::SixthsBelowValues v;
  v.floor = floor;
  v.ceiling = ceiling;
  return v;
}

}  // namespace

TEST(SixthsBelowBuilders, CandidatesAndTriads) {
  // The plain sixths under 55 lie under the floor 48 but above lo = 46.
  EXPECT_EQ(below::sixths_below_offset_candidates(values(48, 60), 50, 55), (std::vector<double>{47, 46}));
  EXPECT_EQ(below::sixths_below_offset_candidates(values(48, 60), 30, 36), (std::vector<double>{28}));
  // Over the ceiling 60 the simple sixths under 70 drop; the rest by closeness.
  EXPECT_EQ(below::sixths_below_offset_candidates(values(28, 60), 45, 70), (std::vector<double>{49, 50, 38, 37}));
  below::SixthsBelowValues c_major = values(28, 84);
  c_major.scale = std::vector<double>{0, 2, 4, 5, 7, 9, 11};
  EXPECT_EQ(below::sixths_below_offset_candidates(c_major, 52, 60), (std::vector<double>{52, 40, 28}));
  // A current pitch a third under the melody is no candidate; with no sixth
  // in the band the current pitch alone remains.
  EXPECT_EQ(below::sixths_below_position_candidates(values(28, 84), 57, 60), (std::vector<double>{52, 51, 40, 39, 28}));
  EXPECT_EQ(below::sixths_below_position_candidates(values(28, 20), 57, 60), (std::vector<double>{57}));
  EXPECT_TRUE(below::sixths_below_parallel_successors(values(28, 84), 52, 60, 60).empty());
  EXPECT_EQ(below::sixths_below_parallel_successors(values(28, 84), 52, 60, 62), (std::vector<double>{53, 54}));

  const std::vector<cm::MetaChordState> chords = {{0, "vi", std::nullopt}, {2, "vii°", std::nullopt},
                                                  {2, "??", std::nullopt}, {4, "IV", std::nullopt},
                                                  {4, "V", std::nullopt}};
  EXPECT_EQ(below::sixths_below_chord_triad_at(chords, 0, 1), (std::vector<double>{9, 0, 4}));
  EXPECT_EQ(below::sixths_below_chord_triad_at(chords, 0, 2), (std::vector<double>{11, 2, 5}));
  EXPECT_EQ(below::sixths_below_chord_triad_at(chords, 0, 4.005), (std::vector<double>{7, 11, 2}));
  EXPECT_FALSE(below::sixths_below_chord_triad_at(chords, 0, -1));
}

TEST(SixthsBelowCosts, CandidateLocalAndFallbackCosts) {
  const auto v = values(28, 84);
  struct Case {
    double x, h, m;
    bool fallback;
    double cost;
  };
  const Case cases[] = {
      {51, 51, 60, false, -32},                          // a sixth, in place
      {59, 59, 80, false, -14 + 8 - 18},                 // a compound sixth
      {47, 47, 80, false, -14 + 20 - 18},                // two octaves more
      {60, 60, 60, true, 2200 + 2600 + 2600 + 140 - 18},  // at the melody itself
      {50, 50, 57, true, 120 + 16 - 18},                 // a fifth, graded
      {50, 50, 57, false, 2200 - 18},                    // ungraded
      {39, 39, 46, true, 2200 + 260 + 36},               // graded only from 40 up
  };
  for (const Case& c : cases)
    EXPECT_NEAR(below::sixths_below_candidate_cost(v, c.x, c.h, c.m, std::nullopt, c.fallback), c.cost, 1e-9)
        << c.x << " under " << c.m;
  const below::Triad c_triad = std::vector<double>{0, 4, 7};
  EXPECT_NEAR(below::sixths_below_candidate_cost(v, 52, 52, 60, c_triad, false), -32 - 8, 1e-9);
  EXPECT_NEAR(below::sixths_below_candidate_cost(v, 51, 52, 60, c_triad, false), 0.95 - 32 + 8, 1e-9);

  EXPECT_NEAR(below::sixths_below_local_candidate_cost(v, 58, 58, 60, std::nullopt), 156 + 220, 1e-9);
  EXPECT_NEAR(below::sixths_below_local_candidate_cost(v, 46, 46, 60, std::nullopt), 156, 1e-9);
  EXPECT_NEAR(below::sixths_below_local_candidate_cost(v, 51, 49, 60, std::nullopt), 2.8, 1e-9);
  EXPECT_NEAR(below::sixths_below_fallback_sort_key(53, 51, 60, c_triad), 1.8 + 20 + 8, 1e-9);
}

// A voice wandering around the melody ends a sixth (or a sixth and an
// octave) under every note of a C major tune, in the scale.
TEST(SixthsBelowPass, SixthsUnderTheMelody) {
  const std::vector<Note> melody = line({72, 74, 76, 77, 79, 77, 76, 74, 72});
  std::vector<OutputHarmonyVoice> voices = {{"harmony-1", line({69, 71, 80, 74, 70, 62, 60, 55, 60})}};
  const std::vector<cm::MetaChordState> chords = {{0, "I", std::nullopt}, {3, "IV", std::nullopt},
                                                  {4, "V", std::nullopt}, {6, "I", std::nullopt}};
  const std::vector<double> scale = {0, 2, 4, 5, 7, 9, 11};
  below::SimpleHarmony6thsBelowArgs args;
  args.tonic = 0;
  args.melodyNotes = melody;
  args.chordStates = chords;
  args.rangeContext.harmonyMaxBelow = 84;
  args.rangeContext.harmonyMaxAbove = 96;
  args.scalePitchClasses = std::span<const double>(scale);
  args.harmonyMinPitchBass = 36;
  args.harmonyMinPitchUpper = 40;
  below::apply_simple_harmony_6ths_1v_below_final_pass_cleanup(voices, 1, args);
  for (std::size_t i = 0; i < melody.size(); ++i) {
    const double d = melody[i].pitch - voices[0].notes[i].pitch;
    EXPECT_TRUE(d == 8 || d == 9 || d == 20 || d == 21) << i << ": " << voices[0].notes[i].pitch;
    if (i > 0) {
      EXPECT_LT(std::fabs(voices[0].notes[i].pitch - voices[0].notes[i - 1].pitch), 12) << i;
    }
  }
}

// A line of sixths that jumps between the simple and the compound register
// ends without such jumps, still a sixth under every note (one melody note
// held in the middle).
TEST(SixthsBelowPass, LeapsBetweenRegistersAreRemoved) {
  const std::vector<Note> melody = line({72, 74, 76, 77, 76, 74, 74, 72});
  std::vector<OutputHarmonyVoice> voices = {{"harmony-1", line({63, 65, 55, 68, 67, 53, 65, 63})}};
  const std::vector<cm::MetaChordState> chords = {{0, "I", std::nullopt}};
  const std::vector<double> scale = {0, 2, 4, 5, 7, 9, 11};
  below::SimpleHarmony6thsBelowArgs args;
  args.tonic = 0;
  args.melodyNotes = melody;
  args.chordStates = chords;
  args.rangeContext.harmonyMaxBelow = 84;
  args.rangeContext.harmonyMaxAbove = 96;
  args.scalePitchClasses = std::span<const double>(scale);
  args.harmonyMinPitchBass = 36;
  args.harmonyMinPitchUpper = 40;
  below::apply_simple_harmony_6ths_1v_below_final_pass_cleanup(voices, 1, args);
  for (std::size_t i = 0; i < melody.size(); ++i) {
    const double d = melody[i].pitch - voices[0].notes[i].pitch;
    EXPECT_TRUE(d == 8 || d == 9 || d == 20 || d == 21) << i << ": " << voices[0].notes[i].pitch;
    if (i > 0) {
      EXPECT_LT(std::fabs(voices[0].notes[i].pitch - voices[0].notes[i - 1].pitch), 12) << i;
    }
  }
}
