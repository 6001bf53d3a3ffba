// The base-2 logarithm: FreeBSD's e_log2 with its k_log1p kernel, in plain
// separately rounded arithmetic. The result is assembled from a head and a
// tail so that an exact power of two returns its exponent exactly.

#include <bit>
#include <cstdint>
#include <limits>

#include "harmony_core/jsmath.hpp"
#include "jsmath/words.hpp"

namespace harmony_core::jsmath::log2 {
namespace {

using namespace words;

constexpr double two54 = 0x1p54;
// 1/ln 2 as a head of 32 significant bits and a tail.
constexpr double ivln2hi = from_bits(0x3FF7154765200000);  // 1.44269504072144627571e+00
constexpr double ivln2lo = from_bits(0x3DE705FC2EEFA200);  // 1.67517131648865118353e-10
// Coefficients of the approximation of log(1+f) (as in e_log).
constexpr double Lg1 = from_bits(0x3FE5555555555593);  // 6.666666666666735130e-01
constexpr double Lg2 = from_bits(0x3FD999999997FA04);  // 3.999999999940941908e-01
constexpr double Lg3 = from_bits(0x3FD2492494229359);  // 2.857142874366239149e-01
constexpr double Lg4 = from_bits(0x3FCC71C51D8E78AF);  // 2.222219843214978396e-01
constexpr double Lg5 = from_bits(0x3FC7466496CB03DE);  // 1.818357216161805012e-01
constexpr double Lg6 = from_bits(0x3FC39A09D078C69F);  // 1.531383769920937332e-01
constexpr double Lg7 = from_bits(0x3FC2F112DF3E5244);  // 1.479819860511658591e-01

// log(1+f) - f + f*f/2 for 1 + f in [sqrt(2)/2, sqrt(2)).
double k_log1p(double f) {
  const double s = f / (2.0 + f);
  const double z = s * s;
  const double w = z * z;
  const double t1 = w * (Lg2 + w * (Lg4 + w * Lg6));
  const double t2 = z * (Lg1 + w * (Lg3 + w * (Lg5 + w * Lg7)));
  const double r = t2 + t1;
  const double hfsq = (0.5 * f) * f;
  return s * (hfsq + r);
}

}  // namespace

double log2(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  std::int32_t hx = high_word(x);
  const std::uint32_t lx = static_cast<std::uint32_t>(bits);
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
  if (hx == 0x3FF00000 && lx == 0) return 0.0;

  // x = 2^k * (1 + f) with 1 + f in [sqrt(2)/2, sqrt(2)).
  k += (hx >> 20) - 1023;
  hx &= 0x000FFFFF;
  const std::int32_t i = (hx + 0x95F64) & 0x100000;
  x = with_high_word(x, hx | (i ^ 0x3FF00000));
  k += i >> 20;
  const double y = static_cast<double>(k);
  const double f = x - 1.0;
  const double hfsq = (0.5 * f) * f;
  const double r = k_log1p(f);

  // log(1+f) = hi + lo, with hi short enough that hi * ivln2hi is exact.
  const double hi = clear_low_word(f - hfsq);
  const double lo = ((f - hi) - hfsq) + r;
  double val_hi = hi * ivln2hi;
  double val_lo = (lo + hi) * ivln2lo + lo * ivln2hi;

  // Add k to the head, carrying the rounding error of the sum into the tail.
  const double w = y + val_hi;
  val_lo += (y - w) + val_hi;
  val_hi = w;
  return val_lo + val_hi;
}

}  // namespace harmony_core::jsmath::log2
