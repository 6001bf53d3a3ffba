#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "planning/cadence_detector.hpp"
#include "planning/phrase_lookup.hpp"

namespace cd = harmony_core::engine::cadence_detector;
namespace pl = harmony_core::engine::phrase_lookup;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

std::vector<cd::PhraseBoundary> at(const std::vector<double>& positions) {
  std::vector<cd::PhraseBoundary> out;
  for (const double p : positions) out.push_back({0, p, "strong"});
  return out;
}

}  // namespace

// The phrase of a beat is the last boundary in list order at or before it,
// else the first: the same as a scan of the list, whether the list is in
// order or not, repeats a position, holds -0 or NaN, or is empty.
TEST(PhraseLookup, HolderIsTheLastBoundaryAtOrBeforeTheBeat) {
  const std::vector<std::vector<double>> lists = {
      {}, {0}, {0, 4, 8}, {8, 0, 4, 4}, {3, kNaN, 1, -0.0, 0.0, 3}, {kNaN}, {5, 5, 2},
  };
  const double beats[] = {-kInf, -1, -0.0, 0, 0.5, 1, 2, 3, 3.5, 4, 5, 7.99, 8, 9, kInf, kNaN};
  for (const std::vector<double>& list : lists) {
    const pl::PhraseSpans spans(at(list), {});
    const std::vector<double> scanned = list.empty() ? std::vector<double>{0} : list;
    for (const double t : beats) {
      std::size_t expected = 0;
      for (std::size_t k = 0; k < scanned.size(); ++k) {
        if (scanned[k] <= t) expected = k;
      }
      EXPECT_EQ(spans.holder(t), expected) << "beat " << t << " in a list of " << list.size();
    }
  }
}

// A beat set matches as == does (-0 matches 0, a NaN matches nothing), and,
// asked for the same beat, lets a NaN match a NaN.
TEST(PhraseLookup, BeatSetMatchesByEquality) {
  const std::vector<double> beats = {3, -0.0, kNaN, 1e300};
  const pl::BeatSet set(beats);
  EXPECT_TRUE(set.contains(0));
  EXPECT_TRUE(set.contains(3));
  EXPECT_TRUE(set.contains(1e300));
  EXPECT_FALSE(set.contains(2));
  EXPECT_FALSE(set.contains(kNaN));
  EXPECT_TRUE(set.contains_same_beat(kNaN));
  EXPECT_TRUE(set.contains_same_beat(3));
  const std::vector<double> numbers = {1, 2};
  EXPECT_FALSE(pl::BeatSet(numbers).contains_same_beat(kNaN));
  EXPECT_FALSE(pl::BeatSet().contains(0));
}
