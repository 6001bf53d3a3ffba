#include "engrave/max_tree.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace notation_core::engrave {

MaxTree::MaxTree(const std::vector<double>& values) : size_(values.size()) {
  if (size_ == 0) return;
  max_.assign(4 * size_, -std::numeric_limits<double>::infinity());
  build(1, 0, size_, values);
}

void MaxTree::build(std::size_t node, std::size_t lo, std::size_t hi, const std::vector<double>& values) {
  if (hi - lo == 1) {
    // Not a number never exceeds a threshold: it is kept as the lowest value.
    if (!std::isnan(values[lo])) max_[node] = values[lo];
    return;
  }
  const std::size_t mid = lo + (hi - lo) / 2;
  build(2 * node, lo, mid, values);
  build(2 * node + 1, mid, hi, values);
  max_[node] = std::max(max_[2 * node], max_[2 * node + 1]);
}

}  // namespace notation_core::engrave
