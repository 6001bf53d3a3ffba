// The kept decisions match their inputs bit for bit, whatever the numbers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "adapter/output_adapter_search_memo.hpp"

namespace {

using harmony_core::engine::output_adapter_search_memo::SearchMemo;

TEST(SearchMemo, KeysMatchBitForBit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Kept {
    std::vector<double> key;
    int decision;
  };
  const std::vector<Kept> kept = {
      {{}, 1},          {{0}, 2},        {{-0.0}, 3},   {{0, 0}, 4},       {{60, 64, 67}, 5},
      {{60, 64}, 6},    {{nan}, 7},      {{-nan}, 8},   {{inf, -inf}, 9},  {{67, 64, 60}, 10},
      {{1e-300}, 11},   {{60, 64, 67, 0}, 12},
  };
  SearchMemo<int> memo;
  for (const auto& k : kept) {
    EXPECT_EQ(memo.find(k.key), nullptr);
    memo.keep(k.key, k.decision);
  }
  EXPECT_EQ(memo.size(), kept.size());
  for (const auto& k : kept) {
    const int* found = memo.find(k.key);
    ASSERT_NE(found, nullptr) << k.decision;
    EXPECT_EQ(*found, k.decision);
  }
  // Numbers equal as numbers but not as bits, and keys never kept, find nothing.
  EXPECT_EQ(memo.find(std::vector<double>{std::nan("1")}), nullptr);
  EXPECT_EQ(memo.find(std::vector<double>{60, 64, 67, -0.0}), nullptr);
  EXPECT_EQ(memo.find(std::vector<double>{64, 67, 60}), nullptr);
  // Keeping again replaces the decision.
  memo.keep(kept[4].key, 50);
  EXPECT_EQ(*memo.find(kept[4].key), 50);
  EXPECT_EQ(memo.size(), kept.size());
}

}  // namespace
