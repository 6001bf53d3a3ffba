#pragma once
// Ranking of a candidate list by a cost that advances the per-thread work
// counters, with each distinct candidate costed once. The counters end as if
// the cost had been evaluated for both operands of every comparison of the
// sort, so the work a search reports does not depend on this saving.
//
// Candidates are told apart by the bit patterns of their pitches (-0 counts
// as 0). The sort is stable and ascending: a candidate goes before another
// only when its cost is strictly less. Up to 20 candidates are sorted by
// straight insertion (each one compared backwards with its predecessors
// until one does not follow it), longer lists by a top-down merge sort that
// splits n candidates into the first n / 2 (rounded down) and the rest. When
// some cost is NaN the comparisons evaluate the costs afresh instead, and
// those evaluations count themselves.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace harmony_core::engine::score_once_sort {

// The cost of candidate `index`; may advance the work counters.
using Cost = std::function<double(std::size_t index)>;
// The pitches that identify candidate `index`.
using Pitches = std::function<std::vector<double>(std::size_t index)>;

// The ranked order of candidates 0 to count - 1.
std::vector<std::size_t> score_once_order(std::size_t count, const Cost& cost, const Pitches& pitches);

// Candidates ranked by costs already known, and how many comparisons the
// ranking made: the order score_once_order gives for those costs, by the
// same comparisons, which a caller whose cost counts a fixed amount per
// evaluation charges as two evaluations each. Nothing is counted here.
struct CostRanking {
  std::vector<std::size_t> order;
  std::uint64_t comparisons = 0;
};
CostRanking rank_by_cost(std::span<const double> costs);

// Sorts `items` in place into the ranked order.
template <class T, class CostOf, class PitchesOf>
void score_once_sort(std::vector<T>& items, CostOf cost_of, PitchesOf pitches_of) {
  const std::vector<std::size_t> order = score_once_order(
      items.size(), [&](std::size_t i) { return static_cast<double>(cost_of(items[i])); },
      [&](std::size_t i) { return std::vector<double>(pitches_of(items[i])); });
  std::vector<T> ranked;
  ranked.reserve(items.size());
  for (const std::size_t i : order) ranked.push_back(std::move(items[i]));
  items = std::move(ranked);
}

}  // namespace harmony_core::engine::score_once_sort
