#include "request/score_once_sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "request/work_count.hpp"

namespace sos = harmony_core::engine::score_once_sort;
namespace wc = harmony_core::engine::work_count;

namespace {

struct Item {
  int id = 0;
  double cost = 0;
  std::vector<double> pitches;
  std::uint64_t work = 1;  // added to counter 3 by each evaluation of the cost
};

// Ranks `items`, counting the evaluations; counter 6 goes up by one and
// counter 3 by the item's work per evaluation. Returns the ids in rank order.
std::vector<int> rank(std::vector<Item> items, int& evaluations) {
  evaluations = 0;
  sos::score_once_sort(
      items,
      [&](const Item& it) {
        ++evaluations;
        wc::advance(6);
        wc::advance_by(3, it.work);
        return it.cost;
      },
      [](const Item& it) { return it.pitches; });
  std::vector<int> ids;
  for (const Item& it : items) ids.push_back(it.id);
  return ids;
}

std::vector<Item> thirty(double (*cost)(int)) {
  std::vector<Item> items;
  for (int i = 0; i < 30; ++i) items.push_back({i, cost(i), {static_cast<double>(i)}});
  return items;
}

}  // namespace

TEST(ScoreOnceSort, FiveItemsReplayTheInsertionSortComparisons) {
  wc::reset();
  wc::set(3, 100);
  wc::set(9, 7);
  // Item 3 has the pitches of item 1 (-0 counts as 0): it shares its record.
  const std::vector<Item> items = {
      {0, 3, {60, 64}, 1}, {1, 1, {0.0, 62}, 2}, {2, 4, {59, 67}, 3}, {3, 1, {-0.0, 62}, 4}, {4, 5, {55, 65}, 5}};
  int evaluations = 0;
  EXPECT_EQ(rank(items, evaluations), (std::vector<int>{1, 3, 0, 2, 4}));  // equal costs keep their order
  EXPECT_EQ(evaluations, 4);
  // Comparisons (1,0) (2,0) (3,2) (3,0) (3,1) (4,2), item 3 counting item 1's work 2.
  const wc::Counts c = wc::counts();
  EXPECT_EQ(c[6], 12u);
  EXPECT_EQ(c[3], 100u + 3 + 4 + 5 + 3 + 4 + 8);
  EXPECT_EQ(c[9], 7u);  // untouched counters keep their values
  EXPECT_EQ(c[0], 0u);
}

TEST(ScoreOnceSort, ThirtyItemsReplayTheMergeSortComparisons) {
  struct Case {
    const char* name;
    double (*cost)(int);
    std::uint64_t counter;  // twice the merge sort's comparisons
  };
  const Case cases[] = {
      {"ascending", [](int i) { return static_cast<double>(i); }, 2 * 71},
      {"descending", [](int i) { return static_cast<double>(29 - i); }, 2 * 77},
  };
  for (const Case& c : cases) {
    wc::reset();
    std::vector<Item> items = thirty(c.cost);
    int evaluations = 0;
    const std::vector<int> ids = rank(items, evaluations);
    EXPECT_EQ(evaluations, 30) << c.name;
    EXPECT_EQ(wc::counts()[6], c.counter) << c.name;
    EXPECT_EQ(wc::counts()[3], c.counter) << c.name;
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.cost < b.cost; });
    for (std::size_t k = 0; k < items.size(); ++k) EXPECT_EQ(ids[k], items[k].id) << c.name;
  }
}

TEST(ScoreOnceSort, ThirtyItemsWithTiesSortStably) {
  wc::reset();
  std::vector<Item> items = thirty([](int i) { return static_cast<double>((i * 7) % 5); });
  int evaluations = 0;
  const std::vector<int> ids = rank(items, evaluations);
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.cost < b.cost; });
  for (std::size_t k = 0; k < items.size(); ++k) EXPECT_EQ(ids[k], items[k].id);
}

TEST(ScoreOnceSort, ANaNCostIsEvaluatedAfreshInEveryComparison) {
  wc::reset();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  int evaluations = 0;
  EXPECT_EQ(rank({{0, 1, {60}}, {1, nan, {61}}, {2, 0, {62}}}, evaluations), (std::vector<int>{0, 1, 2}));
  // Three recorded (then undone) and two comparisons of two fresh ones each.
  EXPECT_EQ(evaluations, 3 + 4);
  EXPECT_EQ(wc::counts()[6], 4u);
}

// Ranking known costs must give score_once_order's order for them and make
// its comparisons (two evaluations each there), with ties, NaNs and both
// the insertion and the merge sort.
TEST(ScoreOnceSort, RankingKnownCostsMatchesTheCountedRanking) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::vector<double>> cases = {{}, {4}, {2, 1}, {3, 1, 4, 1, 5}};
  for (const std::size_t n : {20u, 21u, 30u, 257u}) {
    std::vector<double> ties;
    std::vector<double> spread;
    std::vector<double> some_nan;
    for (std::size_t i = 0; i < n; ++i) {
      ties.push_back(static_cast<double>((i * 7) % 5));
      spread.push_back(static_cast<double>((i * 37) % 101) - 0.5 * static_cast<double>(i % 3));
      some_nan.push_back(i % 9 == 4 ? nan : static_cast<double>((i * 13) % 17));
    }
    cases.push_back(ties);
    cases.push_back(spread);
    cases.push_back(some_nan);
  }
  for (const auto& costs : cases) {
    wc::reset();
    const std::vector<std::size_t> want = sos::score_once_order(
        costs.size(),
        [&](std::size_t i) {
          wc::advance(6);
          return costs[i];
        },
        [](std::size_t i) { return std::vector<double>{static_cast<double>(i)}; });
    const sos::CostRanking got = sos::rank_by_cost(costs);
    EXPECT_EQ(got.order, want) << costs.size();
    EXPECT_EQ(2 * got.comparisons, wc::counts()[6]) << costs.size();
  }
}
