// Tests of the reproducible arithmetic against node's Math (the web front
// end's arithmetic) and against exact values.
//
// fixtures/jsmath_node.txt is made by fixtures/gen_jsmath_node.js under
// node v20. js_round, js_log2, js_pow's special cases and Mulberry32 must
// match it bit for bit. js_sin, js_cos, js_exp and js_log round their fused
// steps once where node (V8's fdlibm port) rounds twice, so they may differ
// in the last bit; on the fixture inputs they agree as follows (NaNs of any
// payload counted as equal):
//   sin  747 of 750 bit-identical, 3 one ulp off
//   cos  749 of 750 bit-identical, 1 one ulp off
//   exp  604 of 604 bit-identical
//   log  578 of 581 bit-identical, 3 one ulp off

#include "harmony_core/jsmath.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace harmony_core::jsmath;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kMinSub = std::numeric_limits<double>::denorm_min();

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }
double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

std::string describe(double x) {
  std::ostringstream out;
  out << std::hexfloat << x << " (0x" << std::hex << bits(x) << ")";
  return out.str();
}

// Bit-for-bit equality, except that any two NaNs are equal.
::testing::AssertionResult same_bits(double got, double want) {
  if ((std::isnan(got) && std::isnan(want)) || bits(got) == bits(want)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got " << describe(got) << ", want " << describe(want);
}

// Distance in units in the last place; +0 and -0 are one apart.
std::uint64_t ulp_distance(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) {
    return std::isnan(a) && std::isnan(b) ? 0 : std::numeric_limits<std::uint64_t>::max();
  }
  const auto key = [](double x) {
    const std::uint64_t u = bits(x);
    return (u >> 63) != 0 ? ~u : u | 0x8000000000000000U;
  };
  const std::uint64_t ka = key(a);
  const std::uint64_t kb = key(b);
  return ka > kb ? ka - kb : kb - ka;
}

// The fixture's cases by operation; every field is a hex number.
using Case = std::vector<std::uint64_t>;
const std::map<std::string, std::vector<Case>>& node_cases() {
  static const std::map<std::string, std::vector<Case>> cases = [] {
    std::map<std::string, std::vector<Case>> by_op;
    std::ifstream in(TSR_ENGINE_FIXTURES "/jsmath_node.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string op;
      std::string field;
      fields >> op;
      Case c;
      while (fields >> field) c.push_back(std::stoull(field, nullptr, 16));
      by_op[op].push_back(c);
    }
    return by_op;
  }();
  return cases;
}

const std::vector<Case>& cases_of(const std::string& op) {
  static const std::vector<Case> none;
  const auto it = node_cases().find(op);
  return it == node_cases().end() ? none : it->second;
}

// Checks fn against the fixture's results of op, allowing max_ulps; reports
// the first few mismatches only.
void expect_matches_node(const std::string& op, double (*fn)(double), std::uint64_t max_ulps) {
  const std::vector<Case>& cases = cases_of(op);
  ASSERT_GT(cases.size(), 500U) << op << ": fixture missing or short";
  int failures = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(c.size(), 2U);
    const double x = from_bits(c[0]);
    const double want = from_bits(c[1]);
    const double got = fn(x);
    if (ulp_distance(got, want) > max_ulps && ++failures <= 5) {
      ADD_FAILURE() << op << "(" << describe(x) << "): got " << describe(got) << ", node "
                    << describe(want);
    }
  }
  EXPECT_EQ(failures, 0) << op << ": mismatches beyond " << max_ulps << " ulp";
}

struct Unary {
  double x;
  double want;
};

TEST(JsmathRound, EdgeCases) {
  const Unary cases[] = {
      {2.5, 3.0},
      {-2.5, -2.0},
      {-1.5, -1.0},
      {0.5, 1.0},
      {-0.5, -0.0},
      {-0.49999999999999994, -0.0},
      {-0.0, -0.0},
      {0.0, 0.0},
      {0.49999999999999994, 0.0},
      {-0.2, -0.0},
      {1.4999999999999998, 1.0},
      {-7.5, -7.0},
      {4503599627370495.5, 4503599627370496.0},
      {-4503599627370495.5, -4503599627370495.0},
      {4503599627370496.0, 4503599627370496.0},
      {-4503599627370497.0, -4503599627370497.0},
      {1e300, 1e300},
      {kMinSub, 0.0},
      {-kMinSub, -0.0},
      {kInf, kInf},
      {-kInf, -kInf},
      {kNaN, kNaN},
  };
  for (const Unary& c : cases)
    EXPECT_TRUE(same_bits(js_round(c.x), c.want)) << "round(" << c.x << ")";
}

TEST(JsmathRound, MatchesNodeBitForBit) { expect_matches_node("round", js_round, 0); }

// The integer path against the C library's remainder, bit for bit: signed
// zeros, multiples of 12 on both sides, the ends of the exact integers,
// values past them, fractions, subnormals, infinities and NaN.
TEST(JsmathRem12, MatchesFmodBitForBit) {
  const double exact_end = 0x1p53;
  const double cases[] = {0.0,        -0.0,           1,           -1,          11,         -11,
                          12,         -12,            13,          -13,         24,         -24,
                          60,         -60,            127,         -127,        0.5,        -0.5,
                          12.5,       -12.5,          11.999999,   -1e-300,     kMinSub,    -kMinSub,
                          exact_end - 1, -(exact_end - 1), exact_end, -exact_end, exact_end + 2, 0x1p63,
                          -0x1p63,    0x1p64,         1e300,       -1e300,      kMax,       -kMax,
                          kInf,       -kInf,          kNaN,        -kNaN};
  for (const double x : cases) EXPECT_TRUE(same_bits(js_rem12(x), std::fmod(x, 12.0))) << describe(x);
  for (double x = -300; x <= 300; x += 0.25) EXPECT_TRUE(same_bits(js_rem12(x), std::fmod(x, 12.0))) << x;
}

TEST(JsmathPow, SpecialCases) {
  struct Binary {
    double base;
    double exponent;
    double want;
  };
  const Binary cases[] = {
      {1.0, kInf, kNaN},
      {1.0, -kInf, kNaN},
      {-1.0, kInf, kNaN},
      {-1.0, -kInf, kNaN},
      {1.0, kNaN, kNaN},
      {kNaN, 0.0, 1.0},
      {kNaN, -0.0, 1.0},
      {-kInf, 0.5, kInf},
      {kInf, 0.5, kInf},
      {-0.0, 0.5, 0.0},
      {-4.0, 0.5, kNaN},
      {2.0, 0.5, from_bits(0x3FF6A09E667F3BCD)},  // sqrt(2) correctly rounded
      {0.1, 2.0, 0.1 * 0.1},
      {-3.0000000000000004, 2.0, -3.0000000000000004 * -3.0000000000000004},
      {1e200, 2.0, kInf},
      {-0.0, 3.0, -0.0},
      {-0.0, -3.0, -kInf},
      {-kInf, 3.0, -kInf},
      {-kInf, -2.0, 0.0},
      {0.5, kInf, 0.0},
      {-2.0, 1.5, kNaN},
  };
  for (const Binary& c : cases) {
    EXPECT_TRUE(same_bits(js_pow(c.base, c.exponent), c.want))
        << "pow(" << c.base << ", " << c.exponent << ")";
  }
}

TEST(JsmathMinMax, NaNPropagatesAndNegativeZeroIsLower) {
  struct MinMax {
    double a;
    double b;
    double min;
    double max;
  };
  const MinMax cases[] = {
      {3, 5, 3, 5},
      {5, 3, 3, 5},
      {kNaN, 5, kNaN, kNaN},  // std::min and std::max would give a number for one of the two orders
      {5, kNaN, kNaN, kNaN},
      {-0.0, 0.0, -0.0, 0.0},
      {0.0, -0.0, -0.0, 0.0},
      {-kInf, kInf, -kInf, kInf},
  };
  for (const MinMax& c : cases) {
    EXPECT_TRUE(same_bits(js_min(c.a, c.b), c.min)) << "min(" << c.a << ", " << c.b << ")";
    EXPECT_TRUE(same_bits(js_max(c.a, c.b), c.max)) << "max(" << c.a << ", " << c.b << ")";
  }
}

TEST(JsmathPow, MatchesNodeOnSpecialValues) {
  const std::vector<Case>& cases = cases_of("pow");
  ASSERT_GT(cases.size(), 300U);
  for (const Case& c : cases) {
    ASSERT_EQ(c.size(), 3U);
    const double base = from_bits(c[0]);
    const double exponent = from_bits(c[1]);
    EXPECT_TRUE(same_bits(js_pow(base, exponent), from_bits(c[2])))
        << "pow(" << describe(base) << ", " << describe(exponent) << ")";
  }
}

TEST(JsmathLog2, EdgeCasesAndPowersOfTwo) {
  const Unary cases[] = {
      {1.0, 0.0},    {8.0, 3.0},
      {0.0, -kInf},  {-0.0, -kInf},
      {-1.0, kNaN},  {-kMinSub, kNaN},
      {-kInf, kNaN}, {kInf, kInf},
      {kNaN, kNaN},  {from_bits(0xFFF8000000000000), kNaN},  // NaN with the sign bit set
  };
  for (const Unary& c : cases)
    EXPECT_TRUE(same_bits(js_log2(c.x), c.want)) << "log2(" << c.x << ")";
  // Every power of two, subnormal ones included, gives its exponent exactly.
  for (int e = -1074; e <= 1023; ++e) {
    ASSERT_TRUE(same_bits(js_log2(std::ldexp(1.0, e)), static_cast<double>(e)))
        << "log2(2^" << e << ")";
  }
}

TEST(JsmathLog2, MatchesNodeBitForBit) { expect_matches_node("log2", js_log2, 0); }

TEST(JsmathExp, EdgeCases) {
  const double o_threshold = 709.782712893384;
  const double u_threshold = -745.1332191019411;
  const Unary cases[] = {
      {0.0, 1.0},
      {-0.0, 1.0},
      {1.0, 2.718281828459045},
      {o_threshold, from_bits(0x7FEFFFFFFFFFFF2A)},  // finite, just below the largest double
      {std::nextafter(o_threshold, kInf), kInf},
      {1000.0, kInf},
      {kMax, kInf},
      {u_threshold, kMinSub},
      {std::nextafter(u_threshold, -kInf), 0.0},
      {-1000.0, 0.0},
      {-kMax, 0.0},
      {kInf, kInf},
      {-kInf, 0.0},
      {kNaN, kNaN},
      {0x1p-29, 1.0 + 0x1p-29},  // |x| < 2^-28 gives 1 + x
      {-0x1p-30, 1.0 - 0x1p-30},
      {kMinSub, 1.0},
  };
  for (const Unary& c : cases) EXPECT_TRUE(same_bits(js_exp(c.x), c.want)) << "exp(" << c.x << ")";
  // Results below the normal range are gradual: k < -1021 scales in two steps.
  const double sub = js_exp(-740.0);
  EXPECT_GT(sub, 0.0);
  EXPECT_LT(sub, std::numeric_limits<double>::min());
}

TEST(JsmathLog, EdgeCases) {
  const Unary cases[] = {
      {1.0, 0.0},
      {0.0, -kInf},
      {-0.0, -kInf},
      {-1.0, kNaN},
      {-kMinSub, kNaN},
      {-kMax, kNaN},
      {-kInf, kNaN},
      {kInf, kInf},
      {kNaN, kNaN},
      {2.0, from_bits(0x3FE62E42FEFA39EF)},      // ln 2 correctly rounded
      {kMinSub, from_bits(0xC0874385446D71C3)},  // -744.4400719213812
  };
  for (const Unary& c : cases) EXPECT_TRUE(same_bits(js_log(c.x), c.want)) << "log(" << c.x << ")";
  // Subnormal arguments are scaled into range and give finite results.
  for (const std::uint64_t b :
       {0x0000000000000002ULL, 0x0000000012345678ULL, 0x000FFFFFFFFFFFFFULL}) {
    const double y = js_log(from_bits(b));
    EXPECT_TRUE(std::isfinite(y) && y < -708.0 && y > -745.0) << describe(from_bits(b));
  }
}

TEST(JsmathSinCos, EdgeCases) {
  EXPECT_TRUE(same_bits(js_sin(0.0), 0.0));
  EXPECT_TRUE(same_bits(js_sin(-0.0), -0.0));
  EXPECT_TRUE(same_bits(js_cos(0.0), 1.0));
  EXPECT_TRUE(same_bits(js_cos(-0.0), 1.0));
  // Below 2^-27 the sine is x and the cosine 1.
  for (const double x : {0x1p-28, -0x1p-28, std::nextafter(0x1p-27, 0.0), 1e-300, -kMinSub}) {
    EXPECT_TRUE(same_bits(js_sin(x), x)) << describe(x);
    EXPECT_TRUE(same_bits(js_cos(x), 1.0)) << describe(x);
  }
  for (const double x : {kInf, -kInf, kNaN}) {
    EXPECT_TRUE(std::isnan(js_sin(x))) << x;
    EXPECT_TRUE(std::isnan(js_cos(x))) << x;
  }
  // Through each reduction path: n = +-1, medium (one to three stages), large.
  const double path_args[] = {
      from_bits(0x3FE921FC00000000),  // just above pi/4
      from_bits(0x4002D97C7F3321D2),  // 3pi/4
      -from_bits(0x4002D97C7F3321D2),
      from_bits(0x401921FB54442D18),  // 2pi: the third stage
      0x1p19 * 1.5707963267948966,    // 2^19 * pi/2
      from_bits(0x413921FBFFFFFFFF),  // last medium argument
      from_bits(0x413921FC00000000),  // first large argument
      1e22,
      1e300,
      -1e300,
      kMax,
  };
  for (const double x : path_args) {
    const double s = js_sin(x);
    const double c = js_cos(x);
    EXPECT_TRUE(s >= -1.0 && s <= 1.0) << describe(x);
    EXPECT_TRUE(c >= -1.0 && c <= 1.0) << describe(x);
    EXPECT_NEAR(s * s + c * c, 1.0, 4e-16) << describe(x);
  }
  EXPECT_TRUE(same_bits(js_sin(1e300), -0.8178819121159085));
  EXPECT_TRUE(same_bits(js_cos(1e300), -0.5753861119575491));
}

// x - n*pi/2 against the exact remainder (computed with 2400-bit pi): y0 is
// that remainder rounded to a double, and y0 + y1 is within 2^-64 of it
// relatively. Large arguments report only the low three bits of n.
TEST(JsmathRemPio2, MatchesExactRemainder) {
  struct Reduction {
    std::uint64_t x;
    std::int64_t n;  // low three bits (0..7) where |n| >= 2^31
    std::uint64_t y0;
    std::uint64_t y1;
  };
  const Reduction cases[] = {
      {0x3FE921FC00000000ULL, 1, 0xBFE921FAA8885A31ULL, 0x3C8CB3B399D747F2ULL},   // just above pi/4
      {0xBFF921FB54442D18ULL, -1, 0x3C91A62633145C07ULL, 0xB91F1976B7ED8FBCULL},  // -pi/2
      {0x4000000000000000ULL, 1, 0x3FDB7812AEEF4B9FULL, 0xBC5A62633145C06EULL},
      {0x4002D97C00000000ULL, 1, 0x3FE921F95777A5CFULL, 0x3C8CB3B399D747F2ULL},
      {0xC024000000000000ULL, -6, 0xBFE268380CCDE2DDULL, 0x3C83C9CA64F45053ULL},
      {0x401921FB54442D18ULL, 4, 0xBCB1A62633145C07ULL, 0x393F1976B7ED8FBCULL},   // 2pi
      {0xC025FDBBE9BBA775ULL, -7, 0x3CBEE2C2D963A10CULL, 0x392326E07C4088EFULL},  // -7pi/2
      {0x40988B2F704A940AULL, 1000, 0x3D32C3BEB21E1E21ULL, 0x39D217B77BE77F97ULL},
      {0x40FE240C9FBE76C9ULL, 78595, 0x3FAA77D6FD0B81C6ULL, 0xBC483680732A7923ULL},
      {0xC11E848000000000ULL, -318310, 0x3FC6E254D0F6B398ULL, 0x3C6D69E1A79085E8ULL},
      {0x413921FBFFFFFFFFULL, 1048576, 0x3FE5777A5CD72CEDULL, 0xBC698A2E03707345ULL},
      {0x413921FC00000000ULL, 0, 0x3FE5777A5CF72CEDULL, 0xBC698A2E03707345ULL},  // 2^20 mod 8
      {0x4480F0CF064DD592ULL, 3, 0x3FE19EAB99633CD8ULL, 0xBC6269E0FC062C98ULL},  // 1e22
      {0xFE37E43C8800759CULL, 1, 0x3FE39E51E3B9D3D4ULL, 0xBC6BE718FF3EA04AULL},  // -1e300
      // 6381956970095103 * 2^797, the double closest to a multiple of pi/2 relative to its size.
      {0x7506AC5B262CA1FFULL, 5, 0x3C214AE72E6BA22FULL, 0xB8973EEF1477D90EULL},
      {0x7FEFFFFFFFFFFFFFULL, 2, 0xBF7453020FF06B39ULL, 0xBC1AFAD1027849E8ULL},
  };
  for (const Reduction& c : cases) {
    const double x = from_bits(c.x);
    const sin::RemPio2 r = sin::rem_pio2(x);
    if (std::fabs(x) < from_bits(0x413921FC00000000)) {  // medium range: the full count
      EXPECT_EQ(r.n, c.n) << describe(x);
    } else {
      EXPECT_EQ(r.n & 7, c.n) << describe(x);
      EXPECT_LE(std::abs(r.n), 7) << describe(x);
    }
    EXPECT_TRUE(same_bits(r.y0, from_bits(c.y0))) << describe(x);
    EXPECT_LE(std::fabs(r.y1 - from_bits(c.y1)), std::fabs(from_bits(c.y0)) * 0x1p-64)
        << describe(x);
  }
  // Inside pi/4 nothing is reduced; non-finite arguments give NaN.
  const sin::RemPio2 small = sin::rem_pio2(0.5);
  EXPECT_EQ(small.n, 0);
  EXPECT_TRUE(same_bits(small.y0, 0.5));
  EXPECT_TRUE(same_bits(small.y1, 0.0));
  EXPECT_TRUE(std::isnan(sin::rem_pio2(kInf).y0));
}

TEST(JsmathElementary, WithinOneUlpOfNode) {
  expect_matches_node("sin", js_sin, 1);
  expect_matches_node("cos", js_cos, 1);
  expect_matches_node("exp", js_exp, 1);
  expect_matches_node("log", js_log, 1);
  // The odd and even symmetries hold exactly.
  for (const Case& c : cases_of("sin")) {
    const double x = from_bits(c[0]);
    ASSERT_TRUE(same_bits(js_sin(-x), -js_sin(x))) << describe(x);
    ASSERT_TRUE(same_bits(js_cos(-x), js_cos(x))) << describe(x);
  }
}

// Arguments where rounding the fused steps once gives a different last bit
// than rounding each product and sum; the results were confirmed with an
// exact (rational) evaluation of the same steps. Some of them are also
// where node's twice-rounded result differs.
TEST(JsmathElementary, FusedStepsRoundOnce) {
  struct Golden {
    double (*fn)(double);
    const char* name;
    std::uint64_t x;
    std::uint64_t want;
  };
  const Golden cases[] = {
      {js_sin, "sin", 0xBFE8EC2544314F7AULL, 0xBFE67A6D0EE6E585ULL},
      {js_sin, "sin", 0xBFE6071D8E445083ULL, 0xBFE45432C44C0B05ULL},
      {js_sin, "sin", 0x3FE921FB00000000ULL, 0x3FE6A09E2AE9667DULL},  // node: ...667E
      {js_cos, "cos", 0xC1198A1433767968ULL, 0xBFDD06F21490790EULL},
      {js_cos, "cos", 0x411A25FC379927F8ULL, 0xBFE66CEDD10683BAULL},
      {js_cos, "cos", 0xC121047734F4C872ULL, 0x3FD7C0199098A4F7ULL},
      {js_cos, "cos", 0x3FE921FC00000000ULL, 0x3FE6A09DED101C53ULL},  // node: ...1C54
      {js_exp, "exp", 0xC04EB085EBBF8190ULL, 0x3A65D63E945C9691ULL},
      {js_exp, "exp", 0xC073DCA30DABF40FULL, 0x23470ADBB2229AE9ULL},
      {js_exp, "exp", 0xC083E49E36C8E81BULL, 0x0688793D6EC60D66ULL},
      {js_exp, "exp", 0x4079AC03A369675CULL, 0x64F80E198E0342B5ULL},
      {js_log, "log", 0x3FF21ED626DB8F89ULL, 0x3FBFDC21D1693E0FULL},
      {js_log, "log", 0x3FEA954CF4181A6EULL, 0xBFC7BD07DD66E635ULL},
      {js_log, "log", 0x3FF604FA9C8BD875ULL, 0x3FD4700614B9B27FULL},
      {js_log, "log", 0x3FF7AE1024558CEEULL, 0x3FD9172BF8EF1BADULL},  // node: ...1BAC
  };
  for (const Golden& c : cases) {
    EXPECT_TRUE(same_bits(c.fn(from_bits(c.x)), from_bits(c.want)))
        << c.name << "(" << describe(from_bits(c.x)) << ")";
  }
}

TEST(Mulberry32, FirstDraws) {
  Mulberry32 g(42);
  EXPECT_EQ(g.draw(), 0.6011037519201636);
  EXPECT_EQ(g.state(), 42U + 0x6D2B79F5U);  // the state advances before mixing
  EXPECT_EQ(g.draw(), 0.44829055899754167);
  EXPECT_EQ(g.draw(), 0.8524657934904099);
  Mulberry32 zero(seed_to_uint32(0.0));
  EXPECT_EQ(zero.draw(), 0.26642920868471265);
  // Used through the random-source interface.
  Mulberry32 h(42);
  harmony_core::engine::stochastic_sampling::Draw& source = h;
  EXPECT_EQ(source.draw(), 0.6011037519201636);
}

TEST(Mulberry32, SeedConversion) {
  struct Seed {
    double seed;
    std::uint32_t state;
  };
  const Seed cases[] = {
      {42.0, 42U},
      {42.9, 42U},
      {-42.9, 4294967254U},
      {-1.0, 4294967295U},
      {-0.9, 0U},
      {-0.0, 0U},
      {4294967296.0 + 5.7, 5U},
      {-4294967296.0 - 5.7, 4294967291U},
      {2147483648.0, 2147483648U},
      {4294967295.5, 4294967295U},
      {9007199254740994.0, 2U},
      {kNaN, 0U},
      {kInf, 0U},
      {-kInf, 0U},
      {1e300, 0U},
      {-1e300, 0U},
  };
  for (const Seed& c : cases) EXPECT_EQ(seed_to_uint32(c.seed), c.state) << describe(c.seed);
}

TEST(Mulberry32, MatchesNode) {
  const std::vector<Case>& seeds = cases_of("seed");
  ASSERT_GT(seeds.size(), 40U);
  for (const Case& c : seeds) {
    ASSERT_EQ(c.size(), 2U);
    EXPECT_EQ(seed_to_uint32(from_bits(c[0])), c[1]) << describe(from_bits(c[0]));
  }
  const std::vector<Case>& sequences = cases_of("mulberry");
  ASSERT_GT(sequences.size(), 20U);
  for (const Case& c : sequences) {
    ASSERT_EQ(c.size(), 9U);
    Mulberry32 g(static_cast<std::uint32_t>(c[0]));
    for (std::size_t i = 1; i < c.size(); ++i) {
      EXPECT_TRUE(same_bits(g.draw(), from_bits(c[i]))) << "state " << c[0] << ", draw " << i;
    }
  }
}

}  // namespace
