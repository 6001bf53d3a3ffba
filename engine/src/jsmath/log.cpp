// The natural logarithm: fdlibm's e_log, with its product-and-sum steps
// computed as fused multiply-adds so that every platform rounds the same way.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "harmony_core/jsmath.hpp"
#include "jsmath/words.hpp"

namespace harmony_core::jsmath::log {
namespace {

using namespace words;

// ln 2 as a head with trailing zero bits (so k * ln2_hi is exact) and a tail.
constexpr double ln2_hi = from_bits(0x3FE62E42FEE00000);  // 6.93147180369123816490e-01
constexpr double ln2_lo = from_bits(0x3DEA39EF35793C76);  // 1.90821492927058770002e-10
constexpr double two54 = 0x1p54;
// Coefficients of the approximation of log(1+f) on [sqrt(2)/2 - 1, sqrt(2) - 1].
constexpr double Lg1 = from_bits(0x3FE5555555555593);    // 6.666666666666735130e-01
constexpr double Lg2 = from_bits(0x3FD999999997FA04);    // 3.999999999940941908e-01
constexpr double Lg3 = from_bits(0x3FD2492494229359);    // 2.857142874366239149e-01
constexpr double Lg4 = from_bits(0x3FCC71C51D8E78AF);    // 2.222219843214978396e-01
constexpr double Lg5 = from_bits(0x3FC7466496CB03DE);    // 1.818357216161805012e-01
constexpr double Lg6 = from_bits(0x3FC39A09D078C69F);    // 1.531383769920937332e-01
constexpr double Lg7 = from_bits(0x3FC2F112DF3E5244);    // 1.479819860511658591e-01
constexpr double third = from_bits(0x3FD5555555555555);  // 0.33333333333333333

}  // namespace

double log(double x) {
  std::int32_t hx = high_word(x);
  const std::uint32_t lx = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(x));
  std::int32_t k = 0;

  if (hx < 0x00100000) {  // x < 2^-1022, negative, or NaN with the sign bit set
    if ((static_cast<std::uint32_t>(hx & 0x7FFFFFFF) | lx) == 0) {
      return -std::numeric_limits<double>::infinity();
    }
    if (hx < 0) return std::numeric_limits<double>::quiet_NaN();
    k -= 54;  // subnormal: scale into the normal range
    x *= two54;
    hx = high_word(x);
  }
  if (hx >= 0x7FF00000) return x + x;

  // x = 2^k * (1 + f) with 1 + f in [sqrt(2)/2, sqrt(2)).
  k += (hx >> 20) - 1023;
  hx &= 0x000FFFFF;
  std::int32_t i = (hx + 0x95F64) & 0x100000;
  x = with_high_word(x, hx | (i ^ 0x3FF00000));
  k += i >> 20;
  const double f = x - 1.0;
  const double dk = static_cast<double>(k);

  if ((0x000FFFFF & (2 + hx)) < 3) {  // |f| < 2^-20
    if (f == 0.0) {
      if (k == 0) return 0.0;
      return std::fma(dk, ln2_hi, dk * ln2_lo);
    }
    const double r = (f * f) * std::fma(f, -third, 0.5);
    if (k == 0) return f - r;
    return std::fma(dk, ln2_hi, -(std::fma(dk, -ln2_lo, r) - f));
  }

  const double s = f / (2.0 + f);
  const double z = s * s;
  const double w = z * z;
  const double t1 = w * std::fma(w, std::fma(w, Lg6, Lg4), Lg2);
  const double t2 = z * std::fma(w, std::fma(w, std::fma(w, Lg7, Lg5), Lg3), Lg1);
  const double r = t2 + t1;
  i = (hx - 0x6147A) | (0x6B851 - hx);

  if (i > 0) {  // f far from zero: keep f*f/2 separately for accuracy
    const double hfsq = (0.5 * f) * f;
    if (k == 0) return f - std::fma(-s, hfsq + r, hfsq);
    return std::fma(dk, ln2_hi, -((hfsq - std::fma(s, hfsq + r, dk * ln2_lo)) - f));
  }
  if (k == 0) return std::fma(-s, f - r, f);
  return std::fma(dk, ln2_hi, -(std::fma(s, f - r, -(dk * ln2_lo)) - f));
}

}  // namespace harmony_core::jsmath::log
