// The shared pitch lists: the fast distinct list against the plain one.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "adapter/pitch_arithmetic.hpp"

namespace pa = harmony_core::engine::pitch_arithmetic;

namespace {

TEST(UniqueList, KeepsWhatAddUniqueKeepsInItsOrder) {
  // Whole pitches inside and at the edges of the table, signed zeros, values
  // between whole numbers, values far outside, infinities and NaN (never
  // equal to anything, so every NaN stays).
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<double>> cases = {
      {60, 64, 60, 67, 64, 48, 60},
      {0.0, -0.0, 0.0, -0.0},
      {-0.0, 0.0},
      {-512, 511, 512, -513, -512, 511, 512, -513},
      {60.5, 60, 60.5, 61, 60.25, 60},
      {1e300, -1e300, 1e300, inf, -inf, inf, 1e18, 1e18},
      {nan, 60, nan, 60},
  };
  for (const auto& values : cases) {
    std::vector<double> plain;
    pa::UniqueList fast;
    for (const double x : values) {
      pa::add_unique(plain, x);
      fast.add(x);
    }
    ASSERT_EQ(fast.items().size(), plain.size()) << values.size();
    for (std::size_t i = 0; i < plain.size(); ++i)
      EXPECT_EQ(std::bit_cast<std::uint64_t>(fast.items()[i]), std::bit_cast<std::uint64_t>(plain[i])) << i;
  }
}

}  // namespace
