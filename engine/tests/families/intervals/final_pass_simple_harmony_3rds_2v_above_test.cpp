#include "families/intervals/final_pass_simple_harmony_3rds_2v_above.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/interval_pass_fixture.hpp"

namespace above = harmony_core::engine::final_pass_simple_harmony_3rds_2v_above;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using interval_pass_fixture::line;

namespace {

above::ThirdsAboveFacts facts(double melody, double lower, double upper) {
  above::ThirdsAboveFacts f;
  f.melody = melody;
  f.presentLower = lower;
  f.presentUpper = upper;
  f.floor = 40;
  f.ceiling = 108;
  return f;
}

}  // namespace

TEST(ThirdsAboveCosts, LeapAndMotion) {
  struct Case {
    double d, cost;
  };
  const Case leaps[] = {{0, 0}, {9, 8.1}, {10, 189}, {11.5, 10.35 + 160 + 50}, {12, 1058.8}, {23, 20.7 + 980 + 816},
                        {24, 1725.6}};
  for (const Case& c : leaps) EXPECT_NEAR(above::leap_cost(c.d), c.cost, 1e-9) << c.d;
  EXPECT_EQ(above::pair_motion_cost(64, 67, 64, 67, 60, 62), 0);
  // The upper voice alone leaps an octave: leap, one large leap, the
  // octave itself and the spacing change of 12.
  EXPECT_NEAR(above::pair_motion_cost(64, 67, 64, 79, 60, 60), 1588.8, 1e-9);
  // Both voices an octave: 340 for two large leaps, 220 + 280 for octaves.
  EXPECT_NEAR(above::pair_motion_cost(64, 67, 76, 79, 60, 60), 2 * 1058.8 + 340 + 500, 1e-9);
  // Crossing to the melody's other side: 150 for the lower voice, 220 for the upper.
  EXPECT_NEAR(above::pair_motion_cost(64, 67, 64, 67, 60, 66), 150, 1e-9);
  EXPECT_NEAR(above::pair_motion_cost(64, 67, 64, 67, 60, 68), 370, 1e-9);
}

TEST(ThirdsAboveCosts, PairScores) {
  above::ThirdsAboveFacts f = facts(60, 64, 67);
  f.chordPcs = {0, 4, 7};
  f.scale = std::vector<double>{0, 2, 4, 5, 7, 9, 11};
  // A major third with a minor third above it: nothing to pay.
  EXPECT_EQ(above::score_pair_candidate(64, 67, f), 0);
  EXPECT_TRUE(std::isinf(above::score_pair_candidate(67, 67, f)));
  EXPECT_TRUE(std::isinf(above::score_pair_candidate(60, 67, f)));
  // The root under a strong beat earns 20, on a weak beat 10.
  f.rootPc = 4;
  EXPECT_EQ(above::score_pair_candidate(64, 67, f), -20);
  f.start = 1;
  EXPECT_EQ(above::score_pair_candidate(64, 67, f), -10);

  // Near the ceiling the pair may sit under the melody, measured against the
  // gaps below it.
  above::ThirdsAboveFacts h = facts(60, 55, 63);
  EXPECT_TRUE(std::isinf(above::score_pair_candidate(55, 63, h)));
  h.nearCeiling = true;
  EXPECT_NEAR(above::score_pair_candidate(55, 63, h), 14 * 3 + 12 * 4 + 150 + 24 + 34, 1e-9);
  EXPECT_TRUE(std::isinf(above::score_pair_candidate(44, 63, h)));
  EXPECT_TRUE(std::isinf(above::score_pair_candidate(40, 48, h)));
}

TEST(ThirdsAboveCosts, CompactStackCost) {
  // Over melody 60, each pair against itself as the present pair: 18 and 8 per
  // semitone above the melody, the chord-tone and compactness terms, and the
  // leaps to the pairs held around it.
  const std::vector<double> e_major = {4, 8, 11};
  const std::vector<double> c_major = {0, 4, 7};
  struct Case {
    above::Pair pair;
    const std::vector<double>* chord;
    std::optional<above::Pair> previous, next;
    double cost;
  };
  const Case cases[] = {
      {{64, 68}, &e_major, std::nullopt, std::nullopt, 18 * 4 + 8 * 8},
      {{64, 68}, &c_major, std::nullopt, std::nullopt, 136 + 3},
      {{64, 68}, &e_major, above::Pair{64, 80}, std::nullopt, 136 + 0.16 * 1058.8},
      {{64, 68}, &e_major, std::nullopt, above::Pair{52, 68}, 136 + 0.12 * 1058.8},
      // The upper voice 10 above the melody: no compact stack.
      {{63, 70}, &e_major, std::nullopt, std::nullopt, 54 + 80 + 12 + 4 + 3 + 1200},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(above::compact_stack_cost(c.pair, c.pair, 60, *c.chord, c.previous, c.next), c.cost, 1e-9)
        << c.pair.first << "," << c.pair.second;
  EXPECT_NEAR(above::compact_stack_cost({64, 68}, {63, 70}, 60, e_major, std::nullopt, std::nullopt),
              136 + 0.2 + 0.16 * 2, 1e-9);
}

TEST(ThirdsAboveCosts, VoiceCandidates) {
  above::ThirdsAboveFacts f = facts(60, 64, 67);
  // No chord: still offsets, gaps and stacks, all above the melody, the
  // present pitch first (it wins its tie), at most 32.
  const auto lower = above::build_voice_candidates(0, f, std::nullopt);
  ASSERT_FALSE(lower.empty());
  EXPECT_LE(lower.size(), 32u);
  EXPECT_EQ(lower.front(), 64);
  for (const double p : lower) EXPECT_GT(p, 60);
  const auto upper = above::build_voice_candidates(1, f, 67);
  // The upper voice pays for standing at or under the lower one's pitch, so
  // those pitches come last.
  ASSERT_FALSE(upper.empty());
  bool under = false;
  for (const double p : upper) {
    EXPECT_GT(p, 60);
    if (p <= 64) under = true;
    if (under) {
      EXPECT_LE(p, 64) << "a pitch over the lower voice after one under it";
    }
  }
  // Nothing inside the range: one pitch, clamped.
  f.floor = 100;
  EXPECT_EQ(above::build_voice_candidates(0, f, std::nullopt), std::vector<double>{100});
  f.floor = 40;
  f.ceiling = 50;
  EXPECT_EQ(above::build_voice_candidates(1, f, std::nullopt), std::vector<double>{50});
  // A scale keeps only its tones.
  f.ceiling = 108;
  f.scale = std::vector<double>{0, 4, 7};
  for (const double p : above::build_voice_candidates(0, f, std::nullopt))
    EXPECT_TRUE(std::fmod(p, 12) == 0 || std::fmod(p, 12) == 4 || std::fmod(p, 12) == 7) << p;
  EXPECT_TRUE(above::is_compact_third_stack(64, 67, 60));
  EXPECT_TRUE(above::is_compact_third_stack(64, 68, 60));
  EXPECT_FALSE(above::is_compact_third_stack(63, 69, 60));
  EXPECT_FALSE(above::is_compact_third_stack(67, 72, 60));
}

// A pair lying under the melody, with an octave leap in it, ends as thirds
// stacked over a C major melody; the upper voice's extra note stays.
TEST(ThirdsAbovePass, StacksThirdsOverTheMelody) {
  const std::vector<Note> melody = line({60, 62, 64, 65, 67, 65, 64, 62});
  std::vector<OutputHarmonyVoice> voices = {{"harmony-1", line({52, 53, 55, 57, 59, 57, 55, 53})},
                                            {"harmony-2", line({55, 57, 67, 60, 62, 60, 59, 57, 30})}};
  const std::vector<cm::MetaChordState> chords = {
      {0, "I", std::nullopt}, {2, "IV", std::nullopt}, {4, "V", std::nullopt}, {6, "I", std::nullopt}};
  const std::vector<double> scale = {0, 2, 4, 5, 7, 9, 11};
  above::SimpleHarmony3rds2vAboveArgs args;
  args.tonic = 0;
  args.chordStates = chords;
  args.melodyNotes = melody;
  args.scalePitchClasses = std::span<const double>(scale);
  args.harmonyMinPitchUpper = 40;
  args.maxPitch = 96;
  above::apply_simple_harmony_3rds_2v_above_final_pass_cleanup(voices, 2, args);
  const auto again = voices;
  ASSERT_EQ(voices[1].notes.size(), 9u);
  EXPECT_EQ(voices[1].notes[8].pitch, 30);
  for (std::size_t i = 0; i < melody.size(); ++i) {
    const double m = melody[i].pitch;
    const double l = voices[0].notes[i].pitch;
    const double u = voices[1].notes[i].pitch;
    EXPECT_TRUE(l - m == 3 || l - m == 4) << i << ": " << l << " over " << m;
    EXPECT_GT(u, l) << i;
    if (i > 0) {
      EXPECT_LT(std::fabs(u - voices[1].notes[i - 1].pitch), 12) << i;
    }
  }
  // A second run finds nothing to change.
  above::apply_simple_harmony_3rds_2v_above_final_pass_cleanup(voices, 2, args);
  EXPECT_EQ(voices, again);
}
