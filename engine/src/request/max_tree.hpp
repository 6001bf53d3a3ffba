#pragma once
// A max tree over a list of values: the first or the last index below a
// bound whose value lies above a probe, each found in O(log n). Over the
// ends of notes whose starts ascend it tells which of the notes begun by a
// time still sound then, however many overlap.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace harmony_core::engine::max_tree {

class MaxTree {
 public:
  MaxTree() = default;
  // A NaN value is above no probe.
  explicit MaxTree(std::span<const double> values) {
    leaves_ = 1;
    while (leaves_ < values.size()) leaves_ *= 2;
    nodes_.assign(2 * leaves_, -std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!std::isnan(values[i])) nodes_[leaves_ + i] = values[i];
    }
    for (std::size_t k = leaves_; k-- > 1;) nodes_[k] = std::max(nodes_[2 * k], nodes_[2 * k + 1]);
  }

  // The first index i < below with probe < value[i], if any.
  std::optional<std::size_t> first_above(std::size_t below, double probe) const { return first_above(0, below, probe); }

  // The first index i in [from, below) with probe < value[i], if any.
  std::optional<std::size_t> first_above(std::size_t from, std::size_t below, double probe) const {
    if (std::isnan(probe)) return std::nullopt;
    below = std::min(below, leaves_);
    // The subtrees that cover [from, below): the climb gathers those on the
    // left in order and those on the right from the right.
    std::size_t left[64];
    std::size_t right[64];
    std::size_t lefts = 0;
    std::size_t rights = 0;
    for (std::size_t lo = leaves_ + from, hi = leaves_ + below; lo < hi; lo /= 2, hi /= 2) {
      if (lo % 2 == 1) left[lefts++] = lo++;
      if (hi % 2 == 1) right[rights++] = --hi;
    }
    while (rights > 0) left[lefts++] = right[--rights];
    for (std::size_t k = 0; k < lefts; ++k) {
      std::size_t node = left[k];
      if (!(probe < nodes_[node])) continue;
      while (node < leaves_) node = probe < nodes_[2 * node] ? 2 * node : 2 * node + 1;
      return node - leaves_;
    }
    return std::nullopt;
  }

  // The last index i < below with probe < value[i], if any.
  std::optional<std::size_t> last_above(std::size_t below, double probe) const {
    if (std::isnan(probe) || below == 0) return std::nullopt;
    below = std::min(below, leaves_);
    // Walk up from leaf below - 1: at each step where the path leaves a left
    // sibling behind, that sibling covers indices before the current ones.
    std::size_t node = leaves_ + below - 1;
    if (probe < nodes_[node]) return below - 1;
    while (node > 1 && (node % 2 == 0 || !(probe < nodes_[node - 1]))) node /= 2;
    if (node <= 1) return std::nullopt;
    node -= 1;
    while (node < leaves_) node = probe < nodes_[2 * node + 1] ? 2 * node + 1 : 2 * node;
    return node - leaves_;
  }

 private:
  std::vector<double> nodes_;
  std::size_t leaves_ = 0;
};

}  // namespace harmony_core::engine::max_tree
