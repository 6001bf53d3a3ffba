#include "families/intervals/final_pass_simple_harmony_3rds_2v_below.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "request/work_count.hpp"
#include "support/interval_pass_fixture.hpp"

namespace below = harmony_core::engine::final_pass_simple_harmony_3rds_2v_below;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;
using harmony_core::engine::output_adapter_range_policy::OutputAdapterRangeContext;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using interval_pass_fixture::line;

TEST(ThirdsBelowCosts, LeapsAndMotion) {
  struct Case {
    double d, cost;
  };
  const Case leaps[] = {{9, 7.2}, {10, 200}, {11.5, 9.2 + 170 + 55}, {12, 1179.6}, {14, 11.2 + 1100 + 210}};
  for (const Case& c : leaps) EXPECT_NEAR(below::leap_cost(c.d), c.cost, 1e-9) << c.d;
  EXPECT_EQ(below::pair_motion_cost({60, 55}, {60, 55}), 0);
  EXPECT_NEAR(below::pair_motion_cost({60, 55}, {72, 55}), 1519.6, 1e-9);
  EXPECT_NEAR(below::pair_motion_cost({60, 55}, {70, 45}), 400, 1e-9);
  EXPECT_NEAR(below::pair_motion_cost({60, 55}, {48, 43}), 2 * 1179.6 + 260 + 220 + 160, 1e-9);
  // The pass's searches rely on no move costing less than nothing.
  for (double du = -30; du <= 30; du += 0.5)
    for (double dl = -30; dl <= 30; dl += 0.5) ASSERT_GE(below::pair_motion_cost({60, 50}, {60 + du, 50 + dl}), 0);
  // Whole steps under 128 read their costs from a table, others work them
  // out: both sides of its end, and steps off the whole numbers.
  struct Move {
    double du, dl, cost;
  };
  const Move moves[] = {{3, 0, 2.4},          {10, 11, 200 + 222.8},   {12, 12, 2 * 1179.6 + 260 + 220 + 160},
                        {127, 0, 9321.6 + 120}, {128, 0, 9392.4 + 120}, {127.5, 0, 9357 + 120},
                        {0, 126, 9250.8 + 120}, {0, 9.5, 7.6}};
  for (const Move& m : moves)
    EXPECT_NEAR(below::pair_motion_cost({140, 130}, {140 + m.du, 130 - m.dl}), m.cost, 1e-9) << m.du << "," << m.dl;
}

TEST(ThirdsBelowCosts, PairScores) {
  below::BelowChordFacts chord{{0, 4, 7}, 0, 7, 0};
  const std::optional<std::vector<double>> no_scale;
  // Only the span's distance to the gap table (20) and the fifth's bonus.
  EXPECT_NEAR(below::score_pair_candidate({60, 55}, {60, 55}, 64, chord, no_scale), 12, 1e-9);
  chord.rootPc = 7;
  chord.start = 2;
  EXPECT_NEAR(below::score_pair_candidate({60, 55}, {60, 55}, 64, chord, no_scale), -8, 1e-9);
  chord.start = 1;
  EXPECT_NEAR(below::score_pair_candidate({60, 55}, {60, 55}, 64, chord, no_scale), 6, 1e-9);
  EXPECT_TRUE(std::isinf(below::score_pair_candidate({55, 55}, {55, 55}, 64, chord, no_scale)));
  EXPECT_TRUE(std::isinf(below::score_pair_candidate({64, 55}, {64, 55}, 64, chord, no_scale)));
  // Off the scale: once for the pair.
  const std::optional<std::vector<double>> c_major = std::vector<double>{0, 2, 4, 5, 7, 9, 11};
  EXPECT_NEAR(below::score_pair_candidate({61, 54}, {61, 54}, 64, chord, c_major) -
                  below::score_pair_candidate({61, 54}, {61, 54}, 64, chord, no_scale),
              1800, 1e-9);
  // Whole classes are looked up in a table of the scale's and the chord's
  // classes, any other by a scan: a fractional class in either list counts
  // only for a pitch of that very class.
  const std::optional<std::vector<double>> odd_scale = std::vector<double>{0, 2, 4, 5.5, 7, 9, 11};
  const below::BelowChordFacts odd_chord{{0, 5.5, 7}, std::nullopt, std::nullopt, 1};
  for (const double l : {53.0, 53.5, 54.0, 55.0}) {
    const double with = below::score_pair_candidate({60, l}, {60, l}, 64, odd_chord, odd_scale);
    const double without = below::score_pair_candidate({60, l}, {60, l}, 64, odd_chord, no_scale);
    const double c = std::fmod(l, 12);
    const bool in_scale = std::count(odd_scale->begin(), odd_scale->end(), c) > 0;
    EXPECT_EQ(with - without, in_scale ? 0 : 1800) << l;
    const below::BelowChordFacts no_chord{{}, std::nullopt, std::nullopt, 1};
    const bool chord_tone = std::count(odd_chord.chordPcs.begin(), odd_chord.chordPcs.end(), c) > 0;
    // The upper 60 is a chord tone of the odd chord too.
    EXPECT_EQ(below::score_pair_candidate({60, l}, {60, l}, 64, no_chord, no_scale) - without,
              30 + (chord_tone ? 22 : 0))
        << l;
  }

  const std::vector<double> triad = {0, 4, 7};
  EXPECT_EQ(below::score_neighbour_pair({60, 55}, {60, 55}, std::nullopt, std::nullopt, triad), 0);
  EXPECT_NEAR(below::score_neighbour_pair({60, 55}, {60, 55}, below::Pair{72, 55}, std::nullopt, triad), 369.512,
              1e-9);
  EXPECT_NEAR(below::score_neighbour_pair({60, 55}, {60, 55}, std::nullopt, below::Pair{60, 43}, triad),
              0.14 * 1179.6 + 120, 1e-9);
}

TEST(ThirdsBelowCosts, CompactStacks) {
  struct Case {
    double a, b;
    bool compact;
  };
  const Case cases[] = {{57, 53, true},  {57, 52, true},  {56, 53, true}, {56, 52, true}, {56, 51, true},
                        {57, 54, false}, {55, 51, false}, {57, 50, false}, {60, 56, false}, {53, 57, false}};
  for (const Case& c : cases) EXPECT_EQ(below::is_compact_stack(60, c.a, c.b), c.compact) << c.a << "," << c.b;

  // The compact run's cost under melody 60, each pair against itself as the
  // present pair: 18 and 8 per semitone under the melody, the chord-tone and
  // compactness terms, and the leaps to the pairs held around it.
  const std::vector<double> f_major = {5, 9, 0};
  const std::vector<double> c_major = {0, 4, 7};
  struct CostCase {
    below::Pair pair;
    const std::vector<double>* chord;
    std::optional<below::Pair> previous, next;
    double cost;
  };
  const CostCase costs[] = {
      {{57, 53}, &f_major, std::nullopt, std::nullopt, 18 * 3 + 8 * 7},
      {{57, 53}, &c_major, std::nullopt, std::nullopt, 117},
      {{57, 53}, &f_major, below::Pair{69, 53}, std::nullopt, 110 + 0.18 * 1179.6},
      {{57, 53}, &f_major, std::nullopt, below::Pair{57, 41}, 110 + 0.1 * 1179.6},
      // A tritone under the melody: no compact stack.
      {{57, 54}, &f_major, std::nullopt, std::nullopt, 54 + 48 + 4 + 3 + 1200},
  };
  for (const CostCase& c : costs)
    EXPECT_NEAR(below::compact_stack_cost(c.pair, c.pair, 60, *c.chord, c.previous, c.next), c.cost, 1e-9)
        << c.pair.first << "," << c.pair.second;
  // Distance from the present pair.
  EXPECT_NEAR(below::compact_stack_cost({57, 53}, {55, 50}, 60, f_major, std::nullopt, std::nullopt),
              110 + 0.2 * 2 + 0.16 * 3, 1e-9);
}

TEST(ThirdsBelowCosts, Candidates) {
  OutputAdapterRangeContext rc;
  rc.harmonyMaxBelow = 84;
  const below::BelowChordFacts chord{{0, 4, 7}, 0, 7, 0};
  // Melody 40: the lower voice's floor is 29; 28 is out, 29 pays 6.
  below::BelowCandidateRequest low{1, 31, 36, 40, std::nullopt};
  const auto lows = below::build_voice_candidates(low, chord, 40, 28, rc, std::nullopt);
  EXPECT_LE(lows.size(), 20u);
  EXPECT_EQ(std::count(lows.begin(), lows.end(), 28.0), 0);
  for (const double p : lows) EXPECT_TRUE(p >= 29 && p < 40) << p;
  // 29: a semitone off the gap 10, two from the present pitch, no chord
  // tone, one under 30.
  EXPECT_NEAR(below::voice_candidate_cost(low, chord, 29), 10 + 2 + 14 + 6, 1e-9);
  EXPECT_EQ(below::voice_candidate_cost(low, chord, 31), 0);
  struct Bound {
    int side;
    double m, floor;
  };
  const Bound bounds[] = {{0, 48, 34}, {1, 48, 29}, {0, 55, 36}, {1, 55, 31}, {0, 62, 38}, {1, 62, 33},
                          {0, 63, 40}, {1, 63, 28}};
  for (const Bound& b : bounds) EXPECT_EQ(below::voice_bounds(b.side, b.m, 40, 28, rc).first, b.floor) << b.side << b.m;
  // A ceiling under the floor: the floor wins.
  rc.harmonyMaxBelow = 30;
  below::BelowCandidateRequest up{0, 57, 53, 60, std::nullopt};
  EXPECT_EQ(below::build_voice_candidates(up, chord, 40, 28, rc, std::nullopt), std::vector<double>{38});
}

namespace {

// A pair crossing the melody and an out-of-key lower voice under a C major
// melody, with the pass's arguments over them.
struct CrossingPair {
  std::vector<Note> melody = line({72, 74, 76, 77, 76, 74, 72});
  std::vector<OutputHarmonyVoice> voices = {{"harmony-1", line({69, 78, 72, 74, 72, 71, 69})},
                                            {"harmony-2", line({65, 66, 68, 70, 68, 66, 65})}};
  std::vector<cm::MetaChordState> chords = {{0, "I", std::nullopt}, {1, "V", std::nullopt},
                                            {2, "I", std::nullopt}, {3, "IV", std::nullopt},
                                            {4, "I", std::nullopt}, {5, "V", std::nullopt},
                                            {6, "I", std::nullopt}};
  std::vector<double> scale = {0, 2, 4, 5, 7, 9, 11};
  below::SimpleHarmony3rds2vBelowArgs args() const {
    below::SimpleHarmony3rds2vBelowArgs a;
    a.tonic = 0;
    a.chordStates = chords;
    a.rangeContext.harmonyMaxBelow = 84;
    a.melodyNotes = melody;
    a.scalePitchClasses = std::span<const double>(scale);
    a.harmonyMinPitchBass = 28;
    a.harmonyMinPitchUpper = 40;
    return a;
  }
};

}  // namespace

// The pair and the lower voice become thirds stacked under the melody,
// without a harsh lower voice.
TEST(ThirdsBelowPass, StacksThirdsUnderTheMelody) {
  CrossingPair c;
  const std::vector<Note>& melody = c.melody;
  const std::vector<double>& scale = c.scale;
  std::vector<OutputHarmonyVoice>& voices = c.voices;
  below::apply_simple_harmony_3rds_2v_below_final_pass_cleanup(voices, 2, c.args());
  for (std::size_t i = 0; i < melody.size(); ++i) {
    const double m = melody[i].pitch;
    const double u = voices[0].notes[i].pitch;
    const double l = voices[1].notes[i].pitch;
    EXPECT_TRUE(m - u == 3 || m - u == 4) << i << ": " << u << " under " << m;
    // A third under the upper voice, or a fourth where that third would make
    // a tritone with the melody (B under F).
    const double span = std::fmod(u - l, 12);
    const double against_melody = std::fmod(m - l, 12);
    EXPECT_TRUE(span == 3 || span == 4 || span == 5) << i << ": " << l << " under " << u;
    EXPECT_TRUE(against_melody != 1 && against_melody != 6 && against_melody != 11) << i << ": " << l;
    EXPECT_TRUE(std::find(scale.begin(), scale.end(), std::fmod(l, 12)) != scale.end()) << i << ": " << l;
  }
}

// Within a request the pass counts the moves its sequence search prices past
// its positions; with room for the positions alone, pricing them spends the
// budget and the pass leaves the voices as they were.
TEST(ThirdsBelowPass, CountsTheMovesItsSearchPrices) {
  namespace wc = harmony_core::engine::work_count;
  const std::uint64_t positions = 7 * 4650;
  for (const bool room : {true, false}) {
    CrossingPair c;
    const auto start = c.voices;
    wc::RequestScope request;
    if (!room) wc::advance_passes(wc::kRequestBudget - positions);
    below::apply_simple_harmony_3rds_2v_below_final_pass_cleanup(c.voices, 2, c.args());
    if (room) {
      EXPECT_GT(wc::request_work(), positions);
      EXPECT_NE(c.voices, start);
    } else {
      EXPECT_TRUE(wc::request_spent());
      EXPECT_EQ(c.voices, start);
    }
  }
}
