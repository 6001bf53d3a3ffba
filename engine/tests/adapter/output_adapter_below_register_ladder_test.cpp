#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "adapter/output_adapter_below_register_continuity.hpp"

namespace brc = harmony_core::engine::output_adapter_below_register_continuity;

namespace {

TEST(BelowRegisterLadder, OctavesOfTheVoicesClassInTheBandUnderTheMelody) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v, m, floor, ceiling;
    std::vector<double> want;
  } cases[] = {
      {50, 60, 0, 127, {38, 50}},       // band 36 .. 59
      {30, 60, 28, 127, {30, 42, 54}},  // a voice under m - 24 keeps its own octave in reach
      {50, 60, 0, 45, {38}},            // the ceiling cuts the voice's own pitch off
      {50, 60, 60, 127, {}},            // a floor above m - 1
      {50, 60, 36, 127, {38, 50}},      // a rung on the bottom itself is kept
      {50, 60, 0, none, {38, 50}},      // a NaN ceiling leaves m - 1
      {50, 60, none, 127, {38, 50}},    // a NaN floor leaves min(v, m - 24)
      {none, 60, 28, 127, {}},          // a voice without a pitch has no class
      {50.5, 60, 0, 127, {38.5, 50.5}}, // a fractional pitch keeps its fraction
      {50, 150, 0, 200, {50, 62, 74, 86, 98, 110, 122, 134, 146}},  // no cut at 127
      {50, 60, inf, 127, {}},           // a bottom no octave reaches
      {50, 60, 1e300, inf, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(brc::register_ladder(c.v, c.m, c.floor, c.ceiling), c.want) << c.v << " " << c.m;
  // A band without end still gives a ladder that ends.
  const auto far = brc::register_ladder(50, 1e300, 0, 1e300);
  ASSERT_EQ(far.size(), brc::kMaxLadderRungs);
  EXPECT_EQ(far.front(), 50);
  EXPECT_EQ(far[1], 62);
}

}  // namespace
