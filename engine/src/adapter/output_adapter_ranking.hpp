#pragma once
// Keeping the best few of a ranked list without sorting all of it.

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

#include "tessiro/numeric.hpp"

namespace harmony_core::engine::output_adapter_ranking {

// The `count` entries of `items` with the lowest key, lowest first, in the
// very order a stable ascending sort with NaN keys last would put first:
// among equal keys the earlier entry leads.
template <typename T, typename Key>
std::vector<T> lowest_by_key_nan_last(const std::vector<T>& items, Key key, std::size_t count) {
  const std::size_t keep = std::min(count, items.size());
  std::vector<double> keys;
  keys.reserve(items.size());
  for (const T& item : items) keys.push_back(key(item));
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                    [&](std::size_t a, std::size_t b) {
                      if (tsr::nan_last_less(keys[a], keys[b])) return true;
                      if (tsr::nan_last_less(keys[b], keys[a])) return false;
                      return a < b;
                    });
  std::vector<T> kept;
  kept.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i) kept.push_back(items[order[i]]);
  return kept;
}

}  // namespace harmony_core::engine::output_adapter_ranking
