#pragma once
// Numeric helpers: saturating float-to-integer conversion and a total order
// for sorting numbers that may be NaN.

#include <algorithm>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace tsr {

// Converts toward zero with saturation: NaN gives 0, values beyond the
// integer type's range give its bound. (A plain cast of such a value is
// undefined behaviour.)
template <std::integral Int>
constexpr Int saturating_cast(double v) {
  if (std::isnan(v)) return 0;
  constexpr auto lo = std::numeric_limits<Int>::min();
  constexpr auto hi = std::numeric_limits<Int>::max();
  if (v <= static_cast<double>(lo)) return lo;
  // The double nearest hi may round up past it, so compare with >=.
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<Int>(v);
}

// Strict weak orders over doubles with every NaN after all numbers and NaNs
// equivalent among themselves, so a stable sort keeps them in input order.
inline bool nan_last_less(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}
inline bool nan_last_greater(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a > b;
}

// Stable sort of a range by a double key, ascending (or descending), NaN keys last.
template <class Range, class Key>
void stable_sort_by_key_nan_last(Range& range, Key key, bool descending = false) {
  std::stable_sort(std::begin(range), std::end(range), [&](const auto& x, const auto& y) {
    const double a = key(x);
    const double b = key(y);
    return descending ? nan_last_greater(a, b) : nan_last_less(a, b);
  });
}

// The same double bit for bit: a NaN matches only the same NaN, and -0
// never matches 0.
inline bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

}  // namespace tsr
