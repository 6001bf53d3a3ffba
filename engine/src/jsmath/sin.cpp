// Sine, cosine and their argument reduction: fdlibm 5.3's s_sin, s_cos,
// k_sin, k_cos, e_rem_pio2 and k_rem_pio2, with the product-and-sum steps
// computed as single fused multiply-adds so that every platform rounds the
// same way.

#include <bit>
#include <cmath>
#include <cstdint>

#include "harmony_core/jsmath.hpp"
#include "jsmath/words.hpp"

namespace harmony_core::jsmath::sin {
namespace {

using namespace words;

// Kernel polynomial coefficients (k_sin.c, k_cos.c).
constexpr double S1 = from_bits(0xBFC5555555555549);  // -1.66666666666666324348e-01
constexpr double S2 = from_bits(0x3F8111111110F8A6);  //  8.33333333332248946124e-03
constexpr double S3 = from_bits(0xBF2A01A019C161D5);  // -1.98412698298579493134e-04
constexpr double S4 = from_bits(0x3EC71DE357B1FE7D);  //  2.75573137070700676789e-06
constexpr double S5 = from_bits(0xBE5AE5E68A2B9CEB);  // -2.50507602534068634195e-08
constexpr double S6 = from_bits(0x3DE5D93A5ACFD57C);  //  1.58969099521155010221e-10

constexpr double C1 = from_bits(0x3FA555555555554C);  //  4.16666666666666019037e-02
constexpr double C2 = from_bits(0xBF56C16C16C15177);  // -1.38888888888741095749e-03
constexpr double C3 = from_bits(0x3EFA01A019CB1590);  //  2.48015872894767294178e-05
constexpr double C4 = from_bits(0xBE927E4F809C52AD);  // -2.75573143513906633035e-07
constexpr double C5 = from_bits(0x3E21EE9EBDB4B1C4);  //  2.08757232129817482790e-09
constexpr double C6 = from_bits(0xBDA8FAE9BE8838D4);  // -1.13596475577881948265e-11

// Argument reduction (e_rem_pio2.c): 2/pi, and pi/2 split into a 33-bit head
// and successive 33-bit pieces, each with the tail that remains after it.
constexpr double invpio2 = from_bits(0x3FE45F306DC9C883);  // 6.36619772367581382433e-01
constexpr double pio2_1 = from_bits(0x3FF921FB54400000);   // 1.57079632673412561417e+00
constexpr double pio2_1t = from_bits(0x3DD0B4611A626331);  // 6.07710050650619224932e-11
constexpr double pio2_2 = from_bits(0x3DD0B4611A600000);   // 6.07710050630396597660e-11
constexpr double pio2_2t = from_bits(0x3BA3198A2E037073);  // 2.02226624879595063154e-21
constexpr double pio2_3 = from_bits(0x3BA3198A2E000000);   // 2.02226624871116645580e-21
constexpr double pio2_3t = from_bits(0x397B839A252049C1);  // 8.47842766036889956997e-32

constexpr double two24 = 0x1p24;
constexpr double twon24 = 0x1p-24;

// High words of n*pi/2 for n = 1..32; an argument sharing one may cancel badly.
constexpr std::int32_t npio2_hw[32] = {
    0x3FF921FB, 0x400921FB, 0x4012D97C, 0x401921FB, 0x401F6A7A, 0x4022D97C, 0x4025FDBB, 0x402921FB,
    0x402C463A, 0x402F6A7A, 0x4031475C, 0x4032D97C, 0x40346B9C, 0x4035FDBB, 0x40378FDB, 0x403921FB,
    0x403AB41B, 0x403C463A, 0x403DD85A, 0x403F6A7A, 0x40407E4C, 0x4041475C, 0x4042106C, 0x4042D97C,
    0x4043A28C, 0x40446B9C, 0x404534AC, 0x4045FDBB, 0x4046C6CB, 0x40478FDB, 0x404858EB, 0x404921FB,
};

// The first 1584 bits of 2/pi, 24 bits per entry.
constexpr std::int32_t two_over_pi[66] = {
    0xA2F983, 0x6E4E44, 0x1529FC, 0x2757D1, 0xF534DD, 0xC0DB62, 0x95993C, 0x439041, 0xFE5163,
    0xABDEBB, 0xC561B7, 0x246E3A, 0x424DD2, 0xE00649, 0x2EEA09, 0xD1921C, 0xFE1DEB, 0x1CB129,
    0xA73EE8, 0x8235F5, 0x2EBB44, 0x84E99C, 0x7026B4, 0x5F7E41, 0x3991D6, 0x398353, 0x39F49C,
    0x845F8B, 0xBDF928, 0x3B1FF8, 0x97FFDE, 0x05980F, 0xEF2F11, 0x8B5A0A, 0x6D1F6D, 0x367ECF,
    0x27CB09, 0xB74F46, 0x3F669E, 0x5FEA2D, 0x7527BA, 0xC7EBE5, 0xF17B3D, 0x0739F7, 0x8A5292,
    0xEA6BFB, 0x5FB11F, 0x8D5D08, 0x560330, 0x46FC7B, 0x6BABF0, 0xCFBC20, 0x9AF436, 0x1DA9E3,
    0x91615E, 0xE61B08, 0x659985, 0x5F14A0, 0x68408D, 0xFFD880, 0x4D7327, 0x310606, 0x1556CA,
    0x73A8C9, 0x60E27B, 0xC08C6B,
};

// pi/2 in 24-bit pieces (k_rem_pio2.c); precision index 2 uses the first five.
constexpr double PIo2[5] = {
    0x1.921fb4p+0,   // 1.57079625129699707031e+00
    0x1.4442dp-24,   // 7.54978941586159635335e-08
    0x1.846988p-48,  // 5.39030252995776476554e-15
    0x1.8cc516p-72,  // 3.28200341580791294123e-22
    0x1.01b838p-96,  // 1.27065575308067607349e-29
};

// Scratch size of the large-argument kernel.
constexpr int kScratch = 20;

// fdlibm's k_rem_pio2 for double precision (prec = 2): x[0..nx-1] are the
// 24-bit pieces of the argument scaled by 2^-e0; returns the low three bits
// of the quadrant count and the reduced value as y[0] + y[1].
int kernel_rem_pio2(const double* x, double* y, int e0, int nx) {
  constexpr int jk = 4;
  constexpr int jp = jk;
  std::int32_t iq[kScratch] = {};
  double f[kScratch] = {};
  double fq[kScratch] = {};
  double q[kScratch] = {};

  // jx, jv and q0 (q0 < 3).
  const int jx = nx - 1;
  int jv = (e0 - 3) / 24;
  if (jv < 0) jv = 0;
  int q0 = e0 - 24 * (jv + 1);

  // f[0..jx+jk], where f[jx+jk] = two_over_pi[jv+jk].
  {
    int j = jv - jx;
    const int m = jx + jk;
    for (int i = 0; i <= m; ++i, ++j) f[i] = j < 0 ? 0.0 : static_cast<double>(two_over_pi[j]);
  }

  // q[0..jk]; every product and partial sum here is an exact integer.
  for (int i = 0; i <= jk; ++i) {
    double fw = 0.0;
    for (int j = 0; j <= jx; ++j) fw += x[j] * f[jx + i - j];
    q[i] = fw;
  }

  int jz = jk;
  int n = 0;
  int ih = 0;
  double z = 0.0;
  for (;;) {
    // Distill q[] into 24-bit integers iq[], lowest first.
    {
      int i = 0;
      int j = jz;
      z = q[jz];
      for (; j > 0; ++i, --j) {
        const double fw = static_cast<double>(static_cast<std::int32_t>(twon24 * z));
        iq[i] = static_cast<std::int32_t>(z - two24 * fw);
        z = q[j - 1] + fw;
      }
    }

    // The integer part modulo 8 is the quadrant count.
    z = std::scalbn(z, q0);
    z -= 8.0 * std::floor(z * 0.125);
    n = static_cast<std::int32_t>(z);
    z -= static_cast<double>(n);
    ih = 0;
    if (q0 > 0) {  // iq[jz-1] holds the low bits of n
      const std::int32_t i = iq[jz - 1] >> (24 - q0);
      n += i;
      iq[jz - 1] -= i << (24 - q0);
      ih = iq[jz - 1] >> (23 - q0);
    } else if (q0 == 0) {
      ih = iq[jz - 1] >> 23;
    } else if (z >= 0.5) {
      ih = 2;
    }

    if (ih > 0) {  // fraction above one half: take 1 - fraction, one more quadrant
      n += 1;
      int carry = 0;
      for (int i = 0; i < jz; ++i) {
        const std::int32_t j = iq[i];
        if (carry == 0) {
          if (j != 0) {
            carry = 1;
            iq[i] = 0x1000000 - j;
          }
        } else {
          iq[i] = 0xFFFFFF - j;
        }
      }
      if (q0 > 0) {
        switch (q0) {
          case 1:
            iq[jz - 1] &= 0x7FFFFF;
            break;
          case 2:
            iq[jz - 1] &= 0x3FFFFF;
            break;
          default:
            break;
        }
      }
      if (ih == 2) {
        z = 1.0 - z;
        if (carry != 0) z -= std::scalbn(1.0, q0);
      }
    }

    // When the fraction so far is all zeros, bring in more bits of 2/pi.
    if (z == 0.0) {
      std::int32_t j = 0;
      for (int i = jz - 1; i >= jk; --i) j |= iq[i];
      if (j == 0) {
        int k = 1;
        while (iq[jk - k] == 0) ++k;  // number of terms needed
        for (int i = jz + 1; i <= jz + k; ++i) {
          f[jx + i] = static_cast<double>(two_over_pi[jv + i]);
          double fw = 0.0;
          for (int jj = 0; jj <= jx; ++jj) fw += x[jj] * f[jx + i - jj];
          q[i] = fw;
        }
        jz += k;
        continue;
      }
    }
    break;
  }

  // Drop zero terms, or split the last one into 24-bit pieces.
  if (z == 0.0) {
    jz -= 1;
    q0 -= 24;
    while (iq[jz] == 0) {
      --jz;
      q0 -= 24;
    }
  } else {
    z = std::scalbn(z, -q0);
    if (z >= two24) {
      const double fw = static_cast<double>(static_cast<std::int32_t>(twon24 * z));
      iq[jz] = static_cast<std::int32_t>(z - two24 * fw);
      jz += 1;
      q0 += 24;
      iq[jz] = static_cast<std::int32_t>(fw);
    } else {
      iq[jz] = static_cast<std::int32_t>(z);
    }
  }

  // The 24-bit pieces as doubles.
  {
    double fw = std::scalbn(1.0, q0);
    for (int i = jz; i >= 0; --i) {
      q[i] = fw * static_cast<double>(iq[i]);
      fw *= twon24;
    }
  }

  // fq[jz-i] = sum of PIo2[k] * q[i+k], each step one fused multiply-add.
  for (int i = jz; i >= 0; --i) {
    double acc = 0.0;
    for (int k = 0; k <= jp && k <= jz - i; ++k) acc = std::fma(q[i + k], PIo2[k], acc);
    fq[jz - i] = acc;
  }

  // Compress fq[] into y[0] + y[1].
  double fw = 0.0;
  for (int i = jz; i >= 0; --i) fw += fq[i];
  y[0] = ih == 0 ? fw : -fw;
  fw = fq[0] - fw;
  for (int i = 1; i <= jz; ++i) fw += fq[i];
  y[1] = ih == 0 ? fw : -fw;
  return n & 7;
}

// Sine of x + y for |x| <= pi/4; iy = 0 means y is zero.
double kernel_sin(double x, double y, int iy) {
  if (abs_high_word(x) < 0x3E400000) return x;  // |x| < 2^-27
  const double z = x * x;
  const double v = z * x;
  const double r = std::fma(z, std::fma(z, std::fma(z, std::fma(z, S6, S5), S4), S3), S2);
  if (iy == 0) return std::fma(v, std::fma(z, r, S1), x);
  return x - std::fma(v, -S1, std::fma(z, std::fma(y, 0.5, -(v * r)), -y));
}

// Cosine of x + y for |x| <= pi/4.
double kernel_cos(double x, double y) {
  const std::int32_t ix = abs_high_word(x);
  if (ix < 0x3E400000) return 1.0;  // |x| < 2^-27
  const double z = x * x;
  const double p =
      std::fma(z, std::fma(z, std::fma(z, std::fma(z, std::fma(z, C6, C5), C4), C3), C2), C1);
  const double r = p * z;
  const double m = std::fma(z, r, -(x * y));
  if (ix < 0x3FD33333) return 1.0 - std::fma(z, 0.5, -m);  // |x| < 0.3
  // Subtract a short head qx of z/2 from 1 exactly, and the rest from m.
  const double qx =
      ix > 0x3FE90000 ? 0.28125 : from_words(static_cast<std::uint32_t>(ix - 0x00200000), 0);
  const double hz = std::fma(z, 0.5, -qx);
  const double a = 1.0 - qx;
  return (m - hz) + a;
}

}  // namespace

RemPio2 rem_pio2(double x) {
  const std::int32_t hx = high_word(x);
  const std::int32_t ix = hx & 0x7FFFFFFF;
  if (ix <= 0x3FE921FB) return {0, x, 0.0};  // |x| <= pi/4

  if (ix < 0x4002D97C) {  // |x| < 3pi/4: n = +-1
    if (hx > 0) {
      double z = x - pio2_1;
      if (ix != 0x3FF921FB) {
        const double y0 = z - pio2_1t;
        return {1, y0, (z - y0) - pio2_1t};
      }
      z = z - pio2_2;  // near pi/2: one more piece of pi/2
      const double y0 = z - pio2_2t;
      return {1, y0, (z - y0) - pio2_2t};
    }
    double z = x + pio2_1;
    if (ix != 0x3FF921FB) {
      const double y0 = z + pio2_1t;
      return {-1, y0, (z - y0) + pio2_1t};
    }
    z = z + pio2_2;
    const double y0 = z + pio2_2t;
    return {-1, y0, (z - y0) + pio2_2t};
  }

  if (ix < 0x413921FC) {  // |x| below about 2^19 * pi/2
    double t = std::fabs(x);
    const std::int32_t n = static_cast<std::int32_t>(std::fma(t, invpio2, 0.5));
    const double fn = static_cast<double>(n);
    double r = std::fma(fn, -pio2_1, t);
    double w = fn * pio2_1t;
    double y0 = 0.0;
    if (n < 32 && ix != npio2_hw[n - 1]) {
      y0 = r - w;  // no cancellation to fear
    } else {
      // Count the bits lost to cancellation; refine with further pieces of pi/2.
      const std::int32_t j = ix >> 20;
      y0 = r - w;
      std::int32_t i = j - ((high_word(y0) >> 20) & 0x7FF);
      if (i > 16) {
        t = r;
        w = fn * pio2_2;
        r = t - w;
        w = std::fma(fn, pio2_2t, -((t - r) - w));
        y0 = r - w;
        i = j - ((high_word(y0) >> 20) & 0x7FF);
        if (i > 49) {
          t = r;
          w = fn * pio2_3;
          r = t - w;
          w = std::fma(fn, pio2_3t, -((t - r) - w));
          y0 = r - w;
        }
      }
    }
    const double y1 = (r - y0) - w;
    if (hx < 0) return {-n, -y0, -y1};
    return {n, y0, y1};
  }

  if (ix >= 0x7FF00000) return {0, x - x, x - x};  // infinity or NaN

  // Large arguments: |x| = z * 2^e0 with 2^23 <= z < 2^24, cut into 24-bit pieces.
  const std::int32_t e0 = (ix >> 20) - 1046;
  double z = from_words(static_cast<std::uint32_t>(ix) - (static_cast<std::uint32_t>(e0) << 20),
                        low_word(x));
  double tx[3];
  for (int i = 0; i < 2; ++i) {
    tx[i] = static_cast<double>(static_cast<std::int32_t>(z));
    z = (z - tx[i]) * two24;
  }
  tx[2] = z;
  int nx = 3;
  while (nx > 1 && tx[nx - 1] == 0.0) --nx;
  double y[2];
  const std::int32_t n = kernel_rem_pio2(tx, y, e0, nx);
  if (hx < 0) return {-n, -y[0], -y[1]};
  return {n, y[0], y[1]};
}

double sin(double x) {
  const std::int32_t ix = abs_high_word(x);
  if (ix <= 0x3FE921FB) return kernel_sin(x, 0.0, 0);
  if (ix >= 0x7FF00000) return x - x;
  const RemPio2 r = rem_pio2(x);
  switch (r.n & 3) {
    case 0:
      return kernel_sin(r.y0, r.y1, 1);
    case 1:
      return kernel_cos(r.y0, r.y1);
    case 2:
      return -kernel_sin(r.y0, r.y1, 1);
    default:
      return -kernel_cos(r.y0, r.y1);
  }
}

double cos(double x) {
  const std::int32_t ix = abs_high_word(x);
  if (ix <= 0x3FE921FB) return kernel_cos(x, 0.0);
  if (ix >= 0x7FF00000) return x - x;
  const RemPio2 r = rem_pio2(x);
  switch (r.n & 3) {
    case 0:
      return kernel_cos(r.y0, r.y1);
    case 1:
      return -kernel_sin(r.y0, r.y1, 1);
    case 2:
      return -kernel_cos(r.y0, r.y1);
    default:
      return kernel_sin(r.y0, r.y1, 1);
  }
}

}  // namespace harmony_core::jsmath::sin
