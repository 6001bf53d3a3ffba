#include "request/latest_begun.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace lb = harmony_core::engine::latest_begun;

namespace {

// A timed state; a negative id is one the lookups pass over.
struct State {
  double start;
  int id;
};

std::optional<int> readable(const State& s) { return s.id < 0 ? std::nullopt : std::optional<int>(s.id); }

}  // namespace

// The index answers as the plain lookup, in order or not: ties go to the later
// state, unreadable states are passed over, NaN starts never count, and a NaN
// or infinite time is answered as the plain lookup answers it.
TEST(LatestBegun, TheIndexAnswersAsThePlainLookup) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<State>> lists = {
      {},
      {{0, 1}},
      {{0, 1}, {1, 2}, {1, 3}, {2, -1}, {4, 5}},
      {{0, -1}, {0, 2}, {0, -3}, {3, -4}, {3, -5}},
      {{-inf, 1}, {0, 2}, {0, 3}, {inf, 4}},
      {{2, 1}, {0, 2}, {1, 3}, {1, -4}},    // out of order
      {{0, 1}, {nan, 2}, {1, 3}, {2, 4}},   // a NaN start
      {{-0.0, 1}, {0.0, 2}, {0.5, -3}},     // equal zeros
  };
  const std::vector<double> times = {-inf, -1, 0, 0.5, 1, 1.5, 2, 3, 4, 10, inf, nan};
  for (std::size_t l = 0; l < lists.size(); ++l) {
    const std::span<const State> states(lists[l]);
    const auto start = [](const State& s) { return s.start; };
    const lb::LatestBegunIndex<State> index(states, start);
    for (const double t : times) {
      EXPECT_EQ(index.find(t, readable), lb::latest_begun(states, t, start, readable)) << "list " << l << " at " << t;
    }
  }
  EXPECT_TRUE(lb::LatestBegunIndex<State>(std::span<const State>(lists[2]), [](const State& s) { return s.start; })
                  .ordered());
  EXPECT_FALSE(lb::LatestBegunIndex<State>(std::span<const State>(lists[5]), [](const State& s) { return s.start; })
                   .ordered());
  EXPECT_FALSE(lb::LatestBegunIndex<State>(std::span<const State>(lists[6]), [](const State& s) { return s.start; })
                   .ordered());
}
