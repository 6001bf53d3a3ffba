#pragma once
// Keeping the best few of a ranked list without sorting all of it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <numeric>
#include <queue>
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

// The stable sort of `items` by key, ascending (or descending), NaN keys
// last, as tsr::stable_sort_by_key_nan_last gives it, in place by insertion:
// for the few entries of one position, where std::stable_sort would take a
// buffer from the heap.
template <typename T, typename Key>
void stable_sort_few_by_key_nan_last(std::vector<T>& items, Key key, bool descending = false) {
  const auto before = [descending](double a, double b) {
    return descending ? tsr::nan_last_greater(a, b) : tsr::nan_last_less(a, b);
  };
  for (std::size_t i = 1; i < items.size(); ++i) {
    T x = std::move(items[i]);
    const double kx = key(x);
    std::size_t j = i;
    for (; j > 0 && before(kx, key(items[j - 1])); --j) items[j] = std::move(items[j - 1]);
    items[j] = std::move(x);
  }
}

// The `count`-th lowest of the keys added so far, +inf until `count` of them
// are in (and for a count of 0). Any entry whose key is above it has `count`
// lower keys before it, so it can never be among the `count` lowest.
class CountthLowest {
 public:
  explicit CountthLowest(std::size_t count) : count_(count) {}
  // Takes a key that is a number (NaN keys never lower the bound).
  void add(double key) {
    if (count_ == 0 || std::isnan(key)) return;
    if (lowest_.size() < count_) {
      lowest_.push(key);
    } else if (key < lowest_.top()) {
      lowest_.pop();
      lowest_.push(key);
    }
  }
  double bound() const {
    return count_ == 0 || lowest_.size() < count_ ? std::numeric_limits<double>::infinity() : lowest_.top();
  }
  void clear() { lowest_ = {}; }

 private:
  std::size_t count_;
  std::priority_queue<double> lowest_;
};

}  // namespace harmony_core::engine::output_adapter_ranking
