// Math.round, Math.pow's special cases, the forwarders to the engine's own
// elementary functions, and the Mulberry32 generator with its seeding.

#include "harmony_core/jsmath.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace harmony_core::jsmath {

double js_round(double x) {
  if (!std::isfinite(x) || std::fabs(x) >= 0x1p52) return x;  // already an integer, or NaN
  const double a = std::floor(x + 0.5);
  // x + 0.5 may have rounded up (0.49999999999999994 + 0.5 is 1): undo that.
  const double r = x < a - 0.5 ? a - 1.0 : a;
  if (r == 0.0) return std::signbit(x) ? -0.0 : 0.0;
  return r;
}

double js_sin(double x) { return sin::sin(x); }
double js_cos(double x) { return sin::cos(x); }
double js_exp(double x) { return exp::exp(x); }
double js_log(double x) { return log::log(x); }
double js_log2(double x) { return log2::log2(x); }

double js_pow(double base, double exponent) {
  // ECMAScript gives NaN where C's pow gives 1: a NaN exponent, and 1 or -1
  // raised to an infinite power.
  if (std::isnan(exponent)) return std::numeric_limits<double>::quiet_NaN();
  if (std::isinf(exponent) && std::fabs(base) == 1.0)
    return std::numeric_limits<double>::quiet_NaN();
  if (exponent == 2.0) return base * base;
  if (exponent == 0.5) {
    if (std::isinf(base)) return std::numeric_limits<double>::infinity();
    return std::sqrt(base + 0.0);  // -0 becomes +0
  }
  return std::pow(base, exponent);
}

double js_rem12_fmod(double x) { return std::fmod(x, 12.0); }

double js_min(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  if (a == b) return std::signbit(a) ? a : b;
  return a < b ? a : b;
}

double js_max(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  if (a == b) return std::signbit(a) ? b : a;
  return a > b ? a : b;
}

std::uint32_t seed_to_uint32(double seed) {
  if (!std::isfinite(seed)) return 0;
  // fmod is exact: the remainder of an integer modulo 2^32, with its sign.
  double r = std::fmod(std::trunc(seed), 0x1p32);
  if (r < 0.0) r += 0x1p32;
  return static_cast<std::uint32_t>(r);
}

double Mulberry32::draw() {
  state_ += 0x6D2B79F5U;
  std::uint32_t t = state_;
  t = (t ^ (t >> 15)) * (t | 1U);
  t ^= t + (t ^ (t >> 7)) * (t | 61U);
  t ^= t >> 14;
  return static_cast<double>(t) * 0x1p-32;
}

}  // namespace harmony_core::jsmath
