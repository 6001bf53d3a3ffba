/*
 * Pins the cost functions for two voices above the melody to worked numbers: the cost of a stacked
 * pair, of moving from one pair to the next, and of a single upper-voice candidate, along with the
 * harshness counts and the blocked chord tones. An infinite cost means that a candidate is
 * forbidden, and finite costs are written as the sums of their terms so that a changed weight can
 * be traced. The helpers limits() and query() supply the settings and a pair that equals the
 * current one, and tests then alter single fields.
 */
#include "families/basic_triads/output_adapter_basic_triads_2v_above_costs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace costs = harmony_core::engine::output_adapter_basic_triads_2v_above_costs;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const std::vector<double> kC = {0, 4, 7};

// The floor is 40 and the widened ceiling an octave over the normal one: a ceiling of 84 allows up
// to 96 in high mode. Leaving out the scale means no scale restriction.
costs::PairLimits limits(double ceiling, std::optional<std::vector<double>> scale = std::nullopt) {
  return {40, ceiling, ceiling + 12, std::move(scale)};
}

// The candidate is also the current pair, so it is priced without any move away from the present
// pitches. The first class is taken as the root and the third as the fifth. The chord is kept as a
// view, so the caller's list must outlive the query.
costs::StackQuery query(double a, double b, double melody, std::span<const double> chord, bool high = false) {
  costs::StackQuery q;
  q.a = a;
  q.b = b;
  q.currentLower = a;
  q.currentUpper = b;
  q.melody = melody;
  q.chordPcs = chord;
  q.root = chord.empty() ? std::nullopt : std::optional<double>(chord[0]);
  q.fifth = chord.size() >= 3 ? std::optional<double>(chord[2]) : std::nullopt;
  q.high = high;
  return q;
}

}  // namespace

TEST(BasicTriads2vAboveCosts, StackCostWorkedTotals) {
  struct Case {
    std::string name;
    costs::StackQuery q;
    double ceiling;
    double expected;
  };
  // The totals are 1103, 866 and 2280. A spacing of 3 costs 1172 and a spacing of 4 costs 960, so
  // the wider third is the cheaper of the two.
  const Case cases[] = {
      // per voice -16 each, stack sophistication -37, spacing 3: 1160 + 12.
      {"close third and fifth over the root", query(64, 67, 60, kC), 84, -16 - 16 - 37 + 1172},
      // third on top (-8 in the sophistication), root in the bass (-22).
      {"root in the bass, third on top", query(60, 64, 55, kC), 84, -16 - 16 - 40 + 960 - 22},
      // high mode: lower under the melody +86, upper 2 above earns -126, tritone spacing +1650.
      {"high mode around the melody", query(80, 86, 84, kC, true), 90, 236 + 406 + 1638},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(costs::pair_stack_cost(limits(c.ceiling), c.q), c.expected) << c.name;
}

TEST(BasicTriads2vAboveCosts, StackCostVetoes) {
  const std::vector<double> c7 = {0, 4, 7, 10};
  const std::vector<double> d_major = {2, 6, 9};
  struct Case {
    std::string name;
    costs::StackQuery q;
    std::optional<std::vector<double>> scale;
    bool forbidden;
  };
  // Rows come largely in pairs that show which vetoes high mode lifts: the normal ceiling, a lower
  // voice under the melody and a lower voice off the chord. In the scale row 66 is a chord tone of
  // D major and is still refused, since class 6 is not in the scale. Two semitones over the melody
  // are refused over 62, foreign to C, and allowed over 70, a tone of the seventh chord.
  const Case cases[] = {
      {"crossed pair", query(67, 64, 55, kC), std::nullopt, true},
      {"upper above the ceiling", query(64, 88, 55, kC), std::nullopt, true},
      {"upper above the ceiling, high mode inside the widened one", query(64, 88, 55, kC, true), std::nullopt, false},
      {"lower under the floor", query(36, 40, 31, kC), std::nullopt, true},
      {"lower on the melody", query(64, 67, 64, kC), std::nullopt, true},
      {"lower under the melody", query(64, 67, 65, kC), std::nullopt, true},
      {"lower under the melody, high mode", query(64, 67, 65, kC, true), std::nullopt, false},
      {"lower not a chord tone", query(62, 67, 55, kC), std::nullopt, true},
      {"lower not a chord tone, high mode", query(62, 67, 55, kC, true), std::nullopt, false},
      {"outside the scale", query(66, 69, 60, d_major), std::vector<double>{0, 2, 4, 5, 7, 9, 11}, true},
      {"empty chord list", query(64, 67, 60, {}), std::nullopt, true},
      {"two above a foreign melody", query(64, 67, 62, kC), std::nullopt, true},
      {"two above a chord-tone melody", query(72, 76, 70, c7), std::nullopt, false},
  };
  for (const Case& c : cases) {
    const double cost = costs::pair_stack_cost(limits(84, c.scale), c.q);
    EXPECT_EQ(std::isinf(cost), c.forbidden) << c.name << ": " << cost;
  }
  // A lower voice off the chord is allowed in high mode and pays 150 instead of earning 16.
  costs::StackQuery off = query(62, 67, 55, kC, true);
  costs::StackQuery on = query(60, 67, 55, kC, true);
  // Both queries now share the current pair 62 and 67, so they differ in the candidate's lower
  // pitch alone.
  on.currentLower = 62;
  EXPECT_GT(costs::pair_stack_cost(limits(84), off), costs::pair_stack_cost(limits(84), on));
}

TEST(BasicTriads2vAboveCosts, PreviousPairMotion) {
  costs::StackQuery q = query(64, 67, 60, kC);
  const double base = costs::pair_stack_cost(limits(84), q);
  q.previous = std::pair<double, double>{52, 67};
  // Lower leaps an octave: (12 - 11) * 150 + 520; the spacing changes by 12: +110.
  EXPECT_DOUBLE_EQ(costs::pair_stack_cost(limits(84), q) - base, 670 + 110);
  q.previous = std::pair<double, double>{56, 67};
  // From 56 to 64 is a leap of 8, which pays 48 for the one semitone past 7 and not the 520 of the
  // octave. The spacing goes from 11 to 3 and costs the same 110, so the total is 158.
  EXPECT_DOUBLE_EQ(costs::pair_stack_cost(limits(84), q) - base, (8 - 7) * 48 + 110);
}

TEST(BasicTriads2vAboveCosts, TransitionCost) {
  std::vector<costs::SeqState> states(2);
  states[0].currentLower = 60;
  states[0].currentUpper = 76;
  states[0].melody = 65;
  states[1].currentLower = 60;
  states[1].currentUpper = 76;
  states[1].melody = 65;
  states[1].pairs = {{72, 76}, {60, 76}};
  // NaN in place of a pair index stands for the current pair of that state. The first state has no
  // pairs, so its side of the move is always given this way here.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The lower voice leaps 12 and the spacing shrinks by 12.
  EXPECT_DOUBLE_EQ(costs::pair_transition_cost(states, 0, 1, nan, 0), 0.55 * 12 + 120 + 880 + (12 - 6) * 20 + 110);
  // Pair 1 equals the current pair, so by index or by NaN the move is from 60, 76 to itself and
  // costs nothing.
  EXPECT_DOUBLE_EQ(costs::pair_transition_cost(states, 0, 1, nan, 1), 0);
  EXPECT_DOUBLE_EQ(costs::pair_transition_cost(states, 0, 1, nan, nan), 0);
  // Under a low melody the wide lower voice pays for its distance and its jump.
  states[0].melody = 55;
  states[1].melody = 55;
  // The lower voice is 17 and the upper 21 over the melody of 55. That adds 1887 to the 1236.6 of
  // the same move under the higher melody, 3123.6 in all.
  EXPECT_DOUBLE_EQ(costs::pair_transition_cost(states, 0, 1, nan, 0),
                   0.55 * 12 + 1000 + 230 + (17 - 12) * 55 + 300 + (21 - 17) * 62 + 360 + (21 - 17) * 26 + 320 +
                       (12 - 7) * 20 + 180);
}

TEST(BasicTriads2vAboveCosts, UpperVoiceCandidateCost) {
  costs::UpperCandidateSetup setup;
  setup.lower = 60;
  setup.melody = 64;
  setup.ceiling = 90;
  setup.current = 72;
  setup.chordPcs = kC;
  struct Case {
    std::string name;
    double x;
    std::optional<double> previous;
    double expected;
  };
  // The base price is 10 per semitone from the current 72. Pitch 77 adds 12 for being one semitone
  // from a chord tone and a flat 26, giving 88. With a previous note at 72 a leap of 7 adds 1.1
  // per semitone, giving 77.7, while a leap of 14 is forbidden.
  const Case cases[] = {
      {"tritone from the melody", 70, std::nullopt, kInf},
      {"minor ninth from the melody is allowed", 77, std::nullopt, 10 * 5 + 12 * 1 + 26},
      {"octave and a fifth over the melody... a chord tone", 79, std::nullopt, 10 * 7},
      {"not above the lower voice", 60, std::nullopt, kInf},
      {"above the ceiling", 91, std::nullopt, kInf},
      {"a wider leap from the previous note", 86, 72, kInf},
      {"a leap no wider than the current one", 79, 72, 10 * 7 + 1.1 * 7},
  };
  for (const Case& c : cases) {
    setup.previous = c.previous;
    EXPECT_DOUBLE_EQ(costs::upper_voice_candidate_cost(setup, c.x), c.expected) << c.name;
  }
}

TEST(BasicTriads2vAboveCosts, HarshnessCountsAndBlockedTones) {
  // The three pairs lie over, around and under the melody of 60. Whole arrays are compared, so the
  // order of the eight counts matters as much as their values.
  EXPECT_EQ(costs::pair_harshness_counts(64, 65, 60), (std::array<double, 8>{1, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(costs::pair_harshness_counts(59, 62, 60), (std::array<double, 8>{1, 1, 1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(costs::pair_harshness_counts(55, 59, 60), (std::array<double, 8>{1, 0, 2, 0, 0, 1, 1, 1}));
  struct Case {
    double melody, k;
    bool blocked;
  };
  // E, a tone of the C chord, is blocked a semitone under 65 and a tritone under 70. B is no chord
  // tone and stays unblocked at the same two distances.
  const Case cases[] = {{65, 64, true}, {65, 71, false}, {70, 64, true}, {72, 71, false}};
  for (const Case& c : cases) EXPECT_EQ(costs::is_blocked_chord_tone(kC, c.melody, c.k), c.blocked) << c.melody << " " << c.k;
}
