#pragma once
// Small arithmetic shared by the tier-3 refinement modules: ECMAScript
// minimum and maximum, index tests for positions held as floats, pitch and
// interval classes.

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::tier3_refinement_detail {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Math.min / Math.max: a NaN operand gives NaN.
inline double js_min(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : (b < a ? b : a); }
inline double js_max(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : (b > a ? b : a); }

// x as an index below `size` when it is a whole, non-negative number there.
inline std::optional<std::size_t> whole_index(double x, std::size_t size) {
  if (!(x >= 0) || !(x < static_cast<double>(size)) || std::floor(x) != x) return std::nullopt;
  return static_cast<std::size_t>(x);
}

// The element at x, or NaN when x is no index of the list.
inline double at_or_nan(const std::vector<double>& list, double x) {
  const auto i = whole_index(x, list.size());
  return i ? list[*i] : kNaN;
}

// ((p mod 12) + 12) mod 12 with the floating remainder.
inline double pitch_class(double p) { return jsmath::js_rem12(jsmath::js_rem12(p) + 12.0); }
// The floating remainder of |a - b| by 12.
inline double interval_class(double a, double b) { return jsmath::js_rem12(std::fabs(a - b)); }

inline bool contains(const std::vector<double>& list, double x) {
  for (double v : list) {
    if (v == x) return true;
  }
  return false;
}

// Both non-zero with the same sign.
inline bool same_motion(double a, double b) { return (a > 0 && b > 0) || (a < 0 && b < 0); }
// Both non-zero with opposite signs.
inline bool opposite_motion(double a, double b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }

}  // namespace harmony_core::engine::tier3_refinement_detail
