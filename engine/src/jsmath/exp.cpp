// The exponential: fdlibm's e_exp in FreeBSD's form, with the reduction
// and the polynomial computed as fused multiply-adds so that every platform
// rounds the same way.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "harmony_core/jsmath.hpp"
#include "jsmath/words.hpp"

namespace harmony_core::jsmath::exp {
namespace {

using namespace words;

// 2^k for a k in the normal exponent range, from its exponent bits.
double pow2(std::int32_t k) { return from_bits(static_cast<std::uint64_t>(0x3FF + k) << 52); }

constexpr double halF[2] = {0.5, -0.5};
// ln 2 as a head of 32 significant bits (so k * ln2HI is exact) and a tail.
constexpr double ln2HI[2] = {from_bits(0x3FE62E42FEE00000),    //  6.93147180369123816490e-01
                             from_bits(0xBFE62E42FEE00000)};   // -6.93147180369123816490e-01
constexpr double ln2LO[2] = {from_bits(0x3DEA39EF35793C76),    //  1.90821492927058770002e-10
                             from_bits(0xBDEA39EF35793C76)};   // -1.90821492927058770002e-10
constexpr double invln2 = from_bits(0x3FF71547652B82FE);       //  1.44269504088896338700e+00
constexpr double P1 = from_bits(0x3FC555555555553E);           //  1.66666666666666019037e-01
constexpr double P2 = from_bits(0xBF66C16C16BEBD93);           // -2.77777777770155933842e-03
constexpr double P3 = from_bits(0x3F11566AAF25DE2C);           //  6.61375632143793436117e-05
constexpr double P4 = from_bits(0xBEBBBD41C5D26BF1);           // -1.65339022054652515390e-06
constexpr double P5 = from_bits(0x3E66376972BEA4D0);           //  4.13813679705723846039e-08
constexpr double o_threshold = from_bits(0x40862E42FEFA39EF);  //  7.09782712893383973096e+02
constexpr double u_threshold = from_bits(0xC0874910D52D3051);  // -7.45133219101941108420e+02
constexpr double twom1000 = 0x1p-1000;
constexpr double e = from_bits(0x4005BF0A8B145769);  //  2.718281828459045, nearest e

}  // namespace

double exp(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const std::uint32_t hx = static_cast<std::uint32_t>(bits >> 32) & 0x7FFFFFFFU;
  const int s = static_cast<int>(bits >> 63);

  double hi = 0.0;
  double lo = 0.0;
  std::int32_t k = 0;
  bool full_reduction = false;

  if (hx >= 0x40862E42U) {  // |x| >= 709.78...
    if (hx >= 0x7FF00000U) {
      if ((bits & 0x000FFFFFFFFFFFFFU) != 0) return x + x;  // NaN
      return s == 0 ? x : 0.0;                              // exp(+-inf) = +inf, +0
    }
    if (x > o_threshold) return std::numeric_limits<double>::infinity();
    if (x < u_threshold) return 0.0;
    full_reduction = true;
  } else if (hx > 0x3FD62E42U) {  // |x| > ln2 / 2
    if (hx < 0x3FF0A2B2U) {       // and |x| < 1.5 ln2: k = +-1
      if (x == 1.0) return e;
      hi = x - ln2HI[s];
      lo = ln2LO[s];
      k = 1 - 2 * s;
      x = hi - lo;
    } else {
      full_reduction = true;
    }
  } else if (hx < 0x3E300000U) {  // |x| < 2^-28
    return 1.0 + x;
  }

  if (full_reduction) {
    k = static_cast<std::int32_t>(std::fma(x, invln2, halF[s]));
    const double t = static_cast<double>(k);
    hi = x - t * ln2HI[0];  // exact
    lo = t * ln2LO[0];
    x = hi - lo;
  }

  // x is now in [-ln2/2, ln2/2].
  const double t = x * x;
  const double p = std::fma(t, std::fma(t, std::fma(t, std::fma(t, P5, P4), P3), P2), P1);
  const double c = std::fma(-t, p, x);
  if (k == 0) return 1.0 - ((x * c) / (c - 2.0) - x);
  const double y = 1.0 - ((lo - (x * c) / (2.0 - c)) - hi);
  if (k < -1021) return y * pow2(k + 1000) * twom1000;
  if (k == 1024) return y * 2.0 * 0x1p1023;
  return y * pow2(k);
}

}  // namespace harmony_core::jsmath::exp
