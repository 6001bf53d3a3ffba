/*
 * Exercises a search that picks one pitch per position so that the sum of node costs and step
 * costs is smallest, and prices the current line by the same two functions. The tests fix the tie
 * tolerance, the treatment of non-finite costs, the results when no line can be chosen, and the
 * order in which the cost functions are called. The last test runs the plain search and the one
 * given a lower bound on step costs over the same generated inputs and requires identical results.
 */
#include "adapter/final_pass_sequence_optimizer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tessiro/panic.hpp"

namespace fpso = harmony_core::engine::final_pass_sequence_optimizer;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Lines = std::vector<std::vector<double>>;

double distance_to_60(std::size_t, double pitch) { return std::fabs(pitch - 60); }
double half_step(std::size_t, std::size_t, double a, double b) { return std::fabs(b - a) / 2; }

TEST(FinalPassSequenceOptimizer, CheapestLineAndCurrentLinePrice) {
  // Best line: 60 costs 0, 59 costs 1 plus a step of 0.5, 60 costs 0 plus 0.5, in total 2. The
  // current line costs 2 + (5 + 1.5) + (0 + 2.5) = 11, and the improvement is the difference.
  const auto r = fpso::optimize_final_pass_sequence({{60, 62, 64}, {59, 65}, {64, 60}}, {62, 65, 60}, distance_to_60,
                                                    half_step);
  EXPECT_EQ(r.bestPath, (std::vector<double>{60, 59, 60}));
  EXPECT_DOUBLE_EQ(r.bestPathScore, 2);
  EXPECT_DOUBLE_EQ(r.currentPathScore, 11);
  EXPECT_DOUBLE_EQ(r.improvement, 9);
}

TEST(FinalPassSequenceOptimizer, TiesWithinToleranceKeepTheEarlierCandidate) {
  const auto zero_node = [](std::size_t, double) { return 0.0; };
  const auto zero_step = [](std::size_t, std::size_t, double, double) { return 0.0; };
  EXPECT_EQ(fpso::optimize_final_pass_sequence({{1, 2, 3}, {4, 5}}, {1, 4}, zero_node, zero_step).bestPath,
            (std::vector<double>{1, 4}));

  struct Case {
    double second_cost;
    double expected;
  };
  // A later candidate wins only when it is cheaper by more than the tolerance: 5e-7 less keeps
  // pitch 1, 2e-6 less moves to pitch 2.
  for (const Case c : {Case{1 - 5e-7, 1}, Case{1 - 2e-6, 2}, Case{1, 1}}) {
    const auto node = [&](std::size_t, double pitch) { return pitch == 1 ? 1.0 : c.second_cost; };
    const auto r = fpso::optimize_final_pass_sequence({{1, 2}}, {1}, node, zero_step);
    EXPECT_EQ(r.bestPath, (std::vector<double>{c.expected})) << c.second_cost;
  }

  // Two predecessors whose offers differ by less than the tolerance: the
  // earlier one stays, even though the later one is a hair cheaper.
  const auto node = [](std::size_t p, double pitch) { return p == 0 && pitch == 2 ? 1 - 5e-7 : (p == 0 ? 1.0 : 0.0); };
  const auto r = fpso::optimize_final_pass_sequence({{1, 2}, {3}}, {1, 3}, node, zero_step);
  EXPECT_EQ(r.bestPath, (std::vector<double>{1, 3}));
}

// A node cost of minus infinity forbids the pitch just as plus infinity and NaN do; it must not
// win as the cheapest. With pitch 1 barred at both positions, only 2 then 3 is left.
TEST(FinalPassSequenceOptimizer, NonFiniteCostsForbidChoices) {
  for (const double bad : {kInf, -kInf, kNaN}) {
    const auto node = [&](std::size_t, double pitch) { return pitch == 1 ? bad : 5.0; };
    const auto r = fpso::optimize_final_pass_sequence({{1, 2}, {1, 3}}, {2, 3}, node, half_step);
    EXPECT_EQ(r.bestPath, (std::vector<double>{2, 3})) << bad;
  }
}

TEST(FinalPassSequenceOptimizer, NoFiniteLine) {
  struct Case {
    std::string what;
    Lines candidates;
    fpso::TransitionCost step;
  };
  const fpso::TransitionCost blocked = [](std::size_t, std::size_t, double, double) { return kInf; };
  const fpso::TransitionCost minus_inf = [](std::size_t, std::size_t, double a, double) {
    return a == 60 ? -kInf : 0.0;
  };
  const Case cases[] = {
      {"every step +inf", {{60, 62}, {60, 62}}, blocked},
      {"-inf total", {{60, 62}, {60}}, minus_inf},
      {"empty first", {{}, {60}, {60}}, half_step},
      {"empty middle", {{60}, {}, {60}}, half_step},
      {"empty last", {{60}, {60}, {}}, half_step},
  };
  for (const Case& c : cases) {
    // The current line has three pitches even where a case has two positions; the surplus pitch is
    // ignored.
    const auto r = fpso::optimize_final_pass_sequence(c.candidates, {60, 62, 64}, distance_to_60, c.step);
    EXPECT_EQ(r.bestPath, std::nullopt) << c.what;
    EXPECT_EQ(r.bestPathScore, kInf) << c.what;
    EXPECT_EQ(r.improvement, 0) << c.what;
  }
  // The current line is still priced.
  const auto r = fpso::optimize_final_pass_sequence({{60, 62}, {60, 62}}, {62, 60}, distance_to_60, blocked);
  EXPECT_EQ(r.currentPathScore, kInf);
  // The current line need not come from the candidates: 62 is not offered and the second list is
  // empty, yet it is priced at 2 + 0 plus a step of 1.
  const auto q = fpso::optimize_final_pass_sequence({{60}, {}}, {62, 60}, distance_to_60, half_step);
  EXPECT_DOUBLE_EQ(q.currentPathScore, 3);
}

TEST(FinalPassSequenceOptimizer, PositionsAndCurrentLength) {
  const auto none = fpso::optimize_final_pass_sequence({}, {}, distance_to_60, half_step);
  // With no positions both scores are infinite, not 0, and the improvement is 0 rather than the
  // NaN that subtracting infinities would give.
  EXPECT_EQ(none, (fpso::FinalPassSequenceResult{std::nullopt, kInf, kInf, 0}));

  // Only the first pitch of the current line counts here, as there is one position: 62 costs 2 and
  // 1000 is never priced. A current line shorter than the candidates panics instead.
  const auto longer = fpso::optimize_final_pass_sequence({{61}}, {62, 1000}, distance_to_60, half_step);
  EXPECT_EQ(longer, (fpso::FinalPassSequenceResult{std::vector<double>{61}, 1, 2, 1}));

  EXPECT_THROW(fpso::optimize_final_pass_sequence({{60}, {60}}, {60}, distance_to_60, half_step), tsr::Panic);
}

TEST(FinalPassSequenceOptimizer, CallOrderIsFixed) {
  std::vector<std::string> calls;
  const auto node = [&](std::size_t p, double x) {
    calls.push_back("n" + std::to_string(p) + ":" + std::to_string(static_cast<int>(x)));
    return x == 2 ? kInf : 0.0;
  };
  const auto step = [&](std::size_t a, std::size_t b, double x, double y) {
    calls.push_back("t" + std::to_string(a) + std::to_string(b) + ":" + std::to_string(static_cast<int>(x)) + ">" +
                    std::to_string(static_cast<int>(y)));
    return 0.0;
  };
  fpso::optimize_final_pass_sequence({{1, 2}, {3, 4}}, {1, 3}, node, step);
  // Each node is priced before the steps into it, and no step leaves pitch 2 because its node cost
  // is infinite. The last three calls price the current line afresh after the search, so costs are
  // not reused.
  EXPECT_EQ(calls, (std::vector<std::string>{"n0:1", "n0:2", "n1:3", "t01:1>3", "n1:4", "t01:1>4", "n0:1", "n1:3",
                                             "t01:1>3"}));
}

TEST(FinalPassSequenceOptimizer, AFloorOnTheStepsChangesNoResult) {
  // Steps at the floor and a hair over it (ties within and past the
  // tolerance), NaN and infinite steps, forbidden nodes, a negative floor and
  // fractional costs: the same result as the search that prices every step,
  // and some steps never priced.
  std::uint32_t seed = 7;
  // The fixed seed makes every run draw the same inputs. Unsigned arithmetic wraps by definition,
  // and the shift drops the low bits, which vary least in such a generator.
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  std::size_t priced_plain = 0;
  std::size_t priced_floor = 0;
  for (const double floor : {0.0, -3.5, 2.0}) {
    for (int trial = 0; trial < 40; ++trial) {
      const std::size_t n = 1 + next() % 7;
      Lines candidates(n);
      std::vector<double> current;
      for (auto& list : candidates) {
        // At least one candidate per position, so the remainder by size below is defined and the
        // current pitch is always one of the list. Pitches may repeat within a list.
        const std::size_t size = 1 + next() % 6;
        for (std::size_t i = 0; i < size; ++i) list.push_back(static_cast<double>(next() % 9));
        current.push_back(list[next() % size]);
      }
      const auto node = [&](std::size_t p, double x) {
        // The remainder is a whole number from 0 to 4, and 4 forbids the pitch: pitch 2 at
        // position 0 gives 14, remainder 4.
        const double v = std::fmod(x * 7 + static_cast<double>(p), 5);
        return v == 4 ? kInf : v * 0.75;
      };
      // No finite step may fall below the floor, or the bound handed to the second search would be
      // false. Pitches run from 0 to 8, so the distance does too; distances 0 and 4 land exactly
      // on the floor and 5 just above it.
      const auto step_cost = [&](double a, double b) {
        const double d = std::fabs(a - b);
        if (d == 7) return kNaN;
        if (d == 8) return kInf;
        if (d == 5) return floor + 1e-7;
        return floor + std::fmod(d * 3, 4) * 0.5;
      };
      // The step function captures this pointer by reference, so redirecting it between the two
      // searches counts their calls separately with one and the same cost function.
      std::size_t* counter = &priced_plain;
      const auto step = [&](std::size_t, std::size_t, double a, double b) {
        ++*counter;
        return step_cost(a, b);
      };
      const auto plain = fpso::optimize_final_pass_sequence_with(candidates, current, node, step);
      counter = &priced_floor;
      const auto fast = fpso::optimize_final_pass_sequence_with_floor(candidates, current, node, step, floor);
      EXPECT_EQ(fast.bestPath, plain.bestPath) << floor << " trial " << trial;
      // Comparing bit patterns is stricter than ==: it tells 0 from -0 and lets a NaN match an
      // identical NaN.
      const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
      EXPECT_EQ(bits(fast.bestPathScore), bits(plain.bestPathScore)) << floor << " trial " << trial;
      EXPECT_EQ(bits(fast.currentPathScore), bits(plain.currentPathScore)) << floor << " trial " << trial;
      EXPECT_EQ(bits(fast.improvement), bits(plain.improvement)) << floor << " trial " << trial;
    }
  }
  // Compared over all 120 trials together, since a single small input may leave nothing to skip.
  // Without this check, a search that ignored the floor would pass.
  EXPECT_LT(priced_floor, priced_plain);
}

}  // namespace
