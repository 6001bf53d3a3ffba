// The shared pitch lists: the fast distinct list against the plain one.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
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
  // A list emptied with clear() after each case keeps the same as a new one.
  pa::UniqueList reused;
  for (const auto& values : cases) {
    std::vector<double> plain;
    pa::UniqueList fast;
    reused.clear();
    for (const double x : values) {
      pa::add_unique(plain, x);
      fast.add(x);
      reused.add(x);
    }
    for (const pa::UniqueList* list : {&fast, &reused}) {
      ASSERT_EQ(list->items().size(), plain.size()) << values.size();
      for (std::size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(list->items()[i]), std::bit_cast<std::uint64_t>(plain[i])) << i;
    }
  }
}

TEST(UniqueList, OctaveGridKeepsWhatEveryAnchorAndClassAddsInOrder) {
  // Anchors sharing an octave (in any order, at its edges, a signed zero),
  // repeated and fractional classes, a NaN anchor or class (never equal, so
  // each one adds its own), and none of either: the same values, bit for
  // bit and in order, as adding every anchor's every class one by one.
  // Infinite anchors under infinite classes make NaN, huge ones overflow.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> anchors;
    std::vector<double> classes;
    int below;
  };
  const Case cases[] = {
      {{67, 72, 62, 60, 71.5, 55, 48, 59}, {0, 4, 7, 0, 7}, 3},
      {{60, 59.99, 47, 72, 60}, {2, 5, 9}, 2},
      {{-0.0, 0.0, 11, -1, -12.5}, {0, 0.5, 11.75, 0.5}, 2},
      {{60, nan, 64, nan}, {0, 4, 7}, 3},
      {{60, 64, 48}, {0, nan, 4, nan}, 2},
      {{-inf, -inf, 60, inf, inf}, {inf, 0, inf}, 2},
      {{-inf, -inf, 60, inf, inf, 1e308, 1e308}, {0, 4}, 3},
      {{}, {0, 4, 7}, 3},
      {{60, 72}, {}, 3},
  };
  for (const auto& c : cases) {
    pa::UniqueList plain;
    for (const double a : c.anchors) {
      const double b = std::floor(a / 12);
      for (const double k : c.classes)
        for (int d = -c.below; d <= 2; ++d) plain.add(12 * (b + d) + k);
    }
    pa::UniqueList fast;
    fast.add(60);  // a value already in before the grid
    fast.add_octave_grid(c.anchors, c.classes, c.below);
    pa::UniqueList expect;
    expect.add(60);
    for (const double x : plain.items()) expect.add(x);
    ASSERT_EQ(fast.items().size(), expect.items().size()) << c.anchors.size() << " anchors";
    for (std::size_t i = 0; i < expect.items().size(); ++i)
      EXPECT_EQ(std::bit_cast<std::uint64_t>(fast.items()[i]), std::bit_cast<std::uint64_t>(expect.items()[i])) << i;
  }
}

}  // namespace
