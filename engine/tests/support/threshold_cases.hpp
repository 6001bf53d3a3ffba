#pragma once
// One table row per pass rule that rewrites only from a threshold saving, and
// the check that each rule answers exactly from its threshold.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace threshold_cases {

// `pays(saving)` answers for a rewrite that saves `saving`.
struct ThresholdCase {
  std::string pass;
  double threshold;
  bool inclusive;  // false: the saving must exceed the threshold
  std::function<bool(double saving)> pays;
};

// Each rule answers at its threshold as its kind says, refuses just under it
// and with a NaN saving, and accepts just over it (`step` away).
inline void expect_rewrites_from_threshold(const std::vector<ThresholdCase>& cases, double step = 0.001) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pass);
    EXPECT_EQ(c.pays(c.threshold), c.inclusive);
    EXPECT_FALSE(c.pays(c.threshold - step));
    EXPECT_TRUE(c.pays(c.threshold + step));
    EXPECT_FALSE(c.pays(std::numeric_limits<double>::quiet_NaN()));
  }
}

}  // namespace threshold_cases
