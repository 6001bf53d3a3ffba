/*
 * Checks three penalties that rank candidate pitches, and the step that sorts a list by its
 * penalties and cuts it. The penalty tests run tables of worked cases whose expected values are
 * written as sums, so each number stands for one term. Neighbouring rows often differ in a single
 * input, and the difference between their sums isolates one rule. The sort test supplies made-up
 * penalties, so it depends on none of the formulas.
 */
#include "families/basic_triads/output_adapter_basic_triads_candidate_orders.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orders = harmony_core::engine::output_adapter_basic_triads_candidate_orders;

namespace {

const std::vector<double> kC = {0, 4, 7};
// The span only views kC, so kC has to stay declared above it: objects in one source file are
// initialised in order.
const std::optional<std::span<const double>> kChord = std::span<const double>(kC);
const std::optional<std::span<const double>> kNoChord;

}  // namespace

TEST(BasicTriadsCandidateOrders, AbovePenalty) {
  struct Case {
    std::string name;
    double c, m, h, ceiling;
    std::optional<std::span<const double>> chord;
    double expected;
  };
  // An empty chord drops the 52 for a foreign pitch but keeps the 220. Four semitones past the
  // ceiling, the chord tone 88 pays 24 + 6 * 4 = 48, and the same pitch without a chord pays 120 +
  // 18 * 4 = 192.
  const Case cases[] = {
      {"third above, held", 64, 60, 64, 80, kChord, 0},
      {"semitone above, foreign, moved", 61, 60, 64, 80, kChord, 9 * 2 + 3 + 220 + 52},
      {"foreign above the ceiling", 86, 72, 86, 84, kChord, 9 * 2 + 52 + 120 + 18 * 2},
      {"chord tone above the ceiling", 88, 72, 88, 84, kChord, 9 * 4 + 24 + 6 * 4},
      {"no chord: the higher rate", 88, 72, 88, 84, kNoChord, 9 * 4 + 120 + 18 * 4},
      {"empty chord counts as none", 61, 60, 61, 80, std::span<const double>(), 9 * 2 + 220},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(orders::above_cleanup_sort_penalty(c.c, c.m, c.h, c.ceiling, c.chord), c.expected) << c.name;
}

TEST(BasicTriadsCandidateOrders, BelowPenalty) {
  struct Case {
    std::string name;
    double c, m, h;
    bool flag;
    std::optional<double> r1, r2;
    std::vector<double> chord;
    double expected;
  };
  // Pitch 55 has class 7. With 7 as the last class passed it costs 0 although {0, 4, 9} lacks it;
  // with 2 there instead it costs 180. The flag changes one term, 110 to 220.
  const Case cases[] = {
      {"octave below a high melody", 48, 60, 48, false, 0, 7, kC, 0},
      {"melody at 52 takes the low targets", 40, 52, 40, false, 0, 7, kC, 0},
      {"melody at 53 takes the high targets", 40, 53, 40, false, 0, 7, kC, 28},
      {"semitone below, foreign", 59, 60, 59, false, 0, 7, kC, 28 * 2 + 1600 + 1700 + 180},
      {"whole tone above, flag set", 62, 60, 60, true, 0, 7, kC, 28 + 2 + 220 + 360 + 56},
      {"whole tone above, flag clear", 62, 60, 60, false, 0, 7, kC, 28 + 2 + 110 + 360 + 56},
      {"root or fifth class is never foreign", 55, 60, 55, false, 0, 7, {0, 4, 9}, 0},
      {"foreign without the exemption", 55, 60, 55, false, 0, 2, {0, 4, 9}, 180},
      {"no chord list", 59, 60, 59, false, std::nullopt, std::nullopt, {}, 28 * 2 + 1600 + 1700},
  };
  for (const Case& c : cases) {
    // An empty list becomes an absent chord. Otherwise the span views the row's own vector, which
    // outlives the call.
    const std::optional<std::span<const double>> chord =
        c.chord.empty() ? kNoChord : std::optional<std::span<const double>>(c.chord);
    EXPECT_DOUBLE_EQ(orders::below_cleanup_sort_penalty(c.c, c.m, c.h, c.flag, chord, c.r1, c.r2), c.expected)
        << c.name;
  }
}

TEST(BasicTriadsCandidateOrders, TransitionPenalty) {
  struct Case {
    std::string name;
    double c, m, h;
    std::optional<double> previous;
    double ceiling;
    double expected;
  };
  // Leap terms need a previous note and are scaled by 0.45: from 54 to 64 is 10, giving 0.45 *
  // (8.5 + 170 + 20) = 89.325. The width excess counts from 11, so 76 over 60 is 16 - 11 = 5 too
  // wide.
  const Case cases[] = {
      {"third above, first note", 64, 60, 64, std::nullopt, 80, 0},
      {"an octave leap from the previous note", 64, 60, 64, 52, 80, 0.45 * (10.2 + 1020 + 66)},
      {"small leap", 64, 60, 64, 60, 80, 0.45 * 0.85 * 4},
      {"leap of ten", 64, 60, 64, 54, 80, 0.45 * (8.5 + 170 + 20)},
      {"leap of two octaves", 64, 60, 64, 88, 80, 0.45 * (0.85 * 24 + 1700 + 78)},
      {"semitone above: both harsh rows", 61, 60, 61, std::nullopt, 80, 20 + 7200 + 4200 + 3200 + 3400 + 40},
      {"whole tone above: second row only", 62, 60, 62, std::nullopt, 80, 10 + 7200 + 4200 + 3400 + 40},
      {"tritone above: first row only", 66, 60, 66, std::nullopt, 80, 10 + 3200 + 40},
      {"octave below", 48, 60, 48, std::nullopt, 80, 980},
      {"too wide above", 76, 60, 76, std::nullopt, 80, 70 + 520 + 120 * 5},
      {"above the ceiling", 64, 60, 64, std::nullopt, 62, 6 + 3 * 2},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(orders::transition_sort_penalty(c.c, c.m, c.h, c.previous, kChord, c.ceiling), c.expected, 1e-9)
        << c.name;
}

TEST(BasicTriadsCandidateOrders, SortKeepsBuildOrderOnTiesAndCuts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    std::vector<double> candidates;
    std::vector<double> penalties;  // by position
    std::size_t keep;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"ties keep build order", {10, 11, 12}, {1, 0, 1}, 18, {11, 10, 12}},
      {"NaN keys sort last", {10, 11, 12}, {nan, 2, 1}, 18, {12, 11, 10}},
      {"the tail is cut", {10, 11, 12, 13}, {3, 2, 1, 0}, 2, {13, 12}},
      {"empty list", {}, {}, 18, {}},
  };
  for (const Case& c : cases) {
    // Sorting happens in place, so the row's own list stays in build order for the penalty lookup.
    std::vector<double> list = c.candidates;
    orders::sort_and_cut(
        list,
        [&](double x) {
          // The callback receives a pitch, not a position, so candidates within a row must be
          // distinct or the first match would answer for both.
          for (std::size_t i = 0; i < c.candidates.size(); ++i)
            if (c.candidates[i] == x) return c.penalties[i];
          return 0.0;
        },
        c.keep);
    EXPECT_EQ(list, c.expected) << c.name;
  }
}
