#pragma once
// Reproducible arithmetic: the ECMAScript Math operations the engine computes
// with, bit for bit the same on every machine, and the engine's only
// pseudo-random generator.

#include <cmath>
#include <cstdint>

#include "harmony_core/draw.hpp"

namespace harmony_core::jsmath {

namespace sin {
// x - n*pi/2 as the unevaluated sum y0 + y1 (|y0 + y1| <= pi/4), with the
// signed quadrant count n.
struct RemPio2 {
  std::int32_t n;
  double y0;
  double y1;
};
RemPio2 rem_pio2(double x);
double sin(double x);
double cos(double x);
}  // namespace sin

namespace exp {
double exp(double x);
}
namespace log {
double log(double x);
}
namespace log2 {
double log2(double x);
}

// Math.round: nearest integer, halves toward +infinity, a zero keeps the sign of x.
double js_round(double x);
double js_sin(double x);
double js_cos(double x);
double js_exp(double x);
double js_log(double x);
double js_log2(double x);
// Math.pow's special cases over the C library's pow.
double js_pow(double base, double exponent);
// Math.min and Math.max of two numbers: a NaN operand gives NaN, and -0 is
// below +0. The style-family passes take their bounds with these.
double js_min(double a, double b);
double js_max(double a, double b);

// x % 12, ECMAScript's remainder (the C library's fmod): exact, with the sign
// of x, so -0 and a negative multiple of 12 give -0; NaN for a NaN or
// infinite x. An integral x under 2^53 in magnitude takes an integer
// remainder, which gives the same bits as fmod without its cost. That path
// is inlined everywhere (the callers run it per candidate pitch); the rest
// goes out of line.
double js_rem12_fmod(double x);
[[gnu::always_inline]] inline double js_rem12(double x) {
  if (std::fabs(x) < 0x1p53) {
    const auto v = static_cast<std::int64_t>(x);
    if (static_cast<double>(v) == x) {
      const std::int64_t r = v % 12;
      return r == 0 ? std::copysign(0.0, x) : static_cast<double>(r);
    }
  }
  return js_rem12_fmod(x);
}

// js_rem12(js_rem12(x) + 12): the pitch class of x, 0 <= result < 12 (+0
// for a multiple of 12), NaN for a NaN or infinite x. An integral x under
// 2^53 in magnitude takes one integer remainder, which gives the same bits.
[[gnu::always_inline]] inline double js_pitch_class(double x) {
  if (std::fabs(x) < 0x1p53) {
    const auto v = static_cast<std::int64_t>(x);
    if (static_cast<double>(v) == x) {
      const std::int64_t r = v % 12;
      return static_cast<double>(r < 0 ? r + 12 : r);
    }
  }
  return js_rem12(js_rem12(x) + 12.0);
}

// ECMAScript ToUint32 of a JSON number: the generator seed of a request.
std::uint32_t seed_to_uint32(double seed);

class Mulberry32 final : public engine::stochastic_sampling::Draw {
 public:
  explicit Mulberry32(std::uint32_t state) : state_(state) {}
  double draw() override;
  std::uint32_t state() const { return state_; }

 private:
  std::uint32_t state_;
};

}  // namespace harmony_core::jsmath
