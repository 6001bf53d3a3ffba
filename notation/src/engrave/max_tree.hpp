#pragma once
// A maximum tree over a list of values, for listing the entries before a
// position whose value exceeds a threshold without visiting the others.

#include <cstddef>
#include <vector>

namespace notation_core::engrave {

// A value that is not a number never exceeds anything.
class MaxTree {
 public:
  MaxTree() = default;
  explicit MaxTree(const std::vector<double>& values);

  // Calls f(i) for every leaf i < end whose value is greater than x, in ascending i.
  template <class F>
  void each_above(std::size_t end, double x, F&& f) const {
    if (size_ == 0 || end == 0) return;
    visit(1, 0, size_, end, x, f);
  }

 private:
  template <class F>
  void visit(std::size_t node, std::size_t lo, std::size_t hi, std::size_t end, double x, F& f) const {
    if (lo >= end || !(max_[node] > x)) return;
    if (hi - lo == 1) {
      f(lo);
      return;
    }
    const std::size_t mid = lo + (hi - lo) / 2;
    visit(2 * node, lo, mid, end, x, f);
    visit(2 * node + 1, mid, hi, end, x, f);
  }
  void build(std::size_t node, std::size_t lo, std::size_t hi, const std::vector<double>& values);

  std::size_t size_ = 0;
  std::vector<double> max_;
};

}  // namespace notation_core::engrave
