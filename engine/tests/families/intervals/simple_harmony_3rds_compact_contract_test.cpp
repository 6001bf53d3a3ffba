/*
 * Checks which pitch pairs, one above and one below a melody note, are offered as split thirds.
 * The tests go through collect, which fixes the switch to on and the leap limit to 11, so a row
 * varies just the gaps, the melody, the scale and the neighbours. Pairs come out with the upper
 * gaps as the outer order and the lower gaps as the inner one, and the comparisons depend on that
 * order.
 */
#include "families/intervals/output_adapter_simple_harmony_3rds_compact_contract.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <vector>

namespace cc = harmony_core::engine::output_adapter_simple_harmony_3rds_compact_contract;
using Pairs = std::vector<cc::SplitPair>;

namespace {

const std::vector<double> kThirds = {3, 4};
const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

Pairs collect(std::vector<double> up, std::vector<double> low, double m,
              std::optional<std::vector<double>> scale = std::nullopt, cc::SplitPairNeighbours nb = {}) {
  std::optional<std::span<const double>> s;
  // The span views the by-value parameter, which lives until the call below has returned.
  if (scale) s = std::span<const double>(*scale);
  return cc::collect_transition_safe_split_pairs(true, s, up, m, 11, low, nb);
}

}  // namespace

TEST(CompactSplitContract, PairsByGapsRangeAndScale) {
  // (M + 3, M - 3) is a tritone apart and never offered.
  EXPECT_EQ(collect(kThirds, kThirds, 60), (Pairs{{63, 56}, {64, 57}, {64, 56}}));
  EXPECT_EQ(collect({3}, {3}, 60), Pairs{});
  EXPECT_EQ(collect({4}, {4}, 60), (Pairs{{64, 56}}));
  // Span alone does not decide: (62, 55) is 7 wide like (63, 56), yet it is refused.
  EXPECT_EQ(collect({2}, {5}, 60), Pairs{});
  EXPECT_EQ(collect({2}, {3}, 60), (Pairs{{62, 57}}));
  // Upper 109 is dropped and 108 kept; in the next row lower 27 is dropped and 28 kept.
  EXPECT_EQ(collect(kThirds, {4}, 105), (Pairs{{108, 101}}));
  EXPECT_EQ(collect({4}, kThirds, 31), (Pairs{{35, 28}}));
  // Scale {C major} over E: (68, 61) is off the scale, (67, 60) is in it.
  EXPECT_EQ(collect(kThirds, kThirds, 64, kCMajor), (Pairs{{67, 60}}));
  // An empty scale counts as no scale, not as one that refuses every pitch.
  EXPECT_EQ(collect(kThirds, kThirds, 64, std::vector<double>{}), collect(kThirds, kThirds, 64));
  // Repeated gaps keep repeated pairs.
  EXPECT_EQ(collect({4, 4}, {4}, 60), (Pairs{{64, 56}, {64, 56}}));
}

TEST(CompactSplitContract, NeighboursAndSwitch) {
  cc::SplitPairNeighbours nb;
  nb.previousUpper = 60;
  // From 60 to 71 is 11, just within the limit; 72 would be 12.
  EXPECT_EQ(collect({11}, {3}, 60, std::nullopt, nb), (Pairs{{71, 57}}));
  EXPECT_EQ(collect({12}, {3}, 60, std::nullopt, nb), Pairs{});
  nb = {};
  // The lower voice would go from 57 to 70, a move of 13.
  nb.nextLower = 70;
  EXPECT_EQ(collect({4}, {3}, 60, std::nullopt, nb), Pairs{});
  EXPECT_TRUE(cc::has_transition_safe_split_pair_opportunity(true, std::nullopt, kThirds, kThirds, 60, {}));
  EXPECT_FALSE(cc::has_transition_safe_split_pair_opportunity(true, std::nullopt, kThirds, kThirds, 60, nb));
  EXPECT_TRUE(cc::collect_transition_safe_split_pairs(false, std::nullopt, kThirds, 60, 11, kThirds, {}).empty());
  EXPECT_FALSE(cc::has_transition_safe_split_pair_opportunity(false, std::nullopt, kThirds, kThirds, 60, {}));
}
