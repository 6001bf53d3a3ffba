#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "adapter/output_adapter_below_register_continuity.hpp"

namespace brc = harmony_core::engine::output_adapter_below_register_continuity;

namespace {

TEST(BelowRegisterLadder, OctavesOfTheVoicesClassInTheBandUnderTheMelody) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double v, m, floor, ceiling;
    std::vector<double> want;
  } cases[] = {
      {50, 60, 0, 127, {38, 50}},      // band 36 .. 59
      {30, 60, 28, 127, {30, 42, 54}}, // a voice under m - 24 keeps its own octave in reach
      {50, 60, 0, 45, {38}},           // the ceiling cuts the voice's own pitch off
      {50, 60, 60, 127, {}},           // a floor above m - 1
      {50, 60, 0, none, {38, 50}},     // a NaN ceiling leaves m - 1
      {50, 1e300, 0, 1e300, {50, 62, 74, 86, 98, 110, 122}},  // far pitches stay in 0..127 and end
  };
  for (const auto& c : cases) EXPECT_EQ(brc::register_ladder(c.v, c.m, c.floor, c.ceiling), c.want) << c.v << " " << c.m;
}

}  // namespace
