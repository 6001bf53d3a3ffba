// Adoption margins of the three-voice stack cleanups, just under and at each margin.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "families/basic_triads/output_adapter_basic_triads_3v_above_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_above_redistributed_family.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_above_redistributed_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_below_stack_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_below_transition_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_both_cleanup.hpp"

namespace above = harmony_core::engine::output_adapter_basic_triads_3v_above_cleanup;
namespace redistributed = harmony_core::engine::output_adapter_basic_triads_3v_above_redistributed_cleanup;
namespace below = harmony_core::engine::output_adapter_basic_triads_3v_below_stack_cleanup;
namespace family = harmony_core::engine::output_adapter_basic_triads_3v_above_redistributed_family;
namespace transition = harmony_core::engine::output_adapter_basic_triads_3v_below_transition_cleanup;
namespace both = harmony_core::engine::output_adapter_basic_triads_3v_both_cleanup;

namespace {

// The candidate always scores 100 and the current stack 100 plus the saving, so the saving alone
// decides. The margin is 30, or 24 with the low flag set, and a saving exactly at the margin is
// accepted.
TEST(StackCleanupMargins, AboveStackSearch) {
  struct Case {
    double saving;
    bool low;
    bool accepted;
  };
  const Case cases[] = {{30, false, true}, {29.9, false, false}, {24, true, true}, {23.9, true, false}};
  for (const Case& c : cases)
    EXPECT_EQ(above::above_stack_accepts(100 + c.saving, 100, c.low), c.accepted) << c.saving << " low " << c.low;
}

// A gain of 24 is enough by itself, and 18 is enough when below is allowed. Fewer non-triad notes
// lower the bar to zero: 23.9 and even 0 then pass, but -0.1 fails, so that flag never excuses a
// worse score.
TEST(StackCleanupMargins, RedistributedStackCleanup) {
  struct Case {
    double gain;
    bool below_allowed;
    bool fewer_non_triad;
    bool accepted;
  };
  const Case cases[] = {
      {24, false, false, true},  {23.9, false, false, false}, {23.9, false, true, true},
      {18, true, false, true},   {17.9, true, false, false},  {0, false, true, true},
      {-0.1, false, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(redistributed::redistributed_cleanup_accepts(c.gain, c.below_allowed, c.fewer_non_triad), c.accepted)
        << c.gain << " " << c.below_allowed << " " << c.fewer_non_triad;
}

// The fault kind picks the rule. A strict fault takes any gain above zero, but not zero itself. A
// soft fault needs 18 with the melody at 53 and only 16 with it at 52, both inclusive. Without a
// fault even a gain of 500 is refused, so a stack that has none is left as it is.
TEST(StackCleanupMargins, BelowFinalStackCleanup) {
  using below::BelowFault;
  struct Case {
    BelowFault fault;
    double gain;
    double m;
    bool accepted;
  };
  const Case cases[] = {
      {BelowFault::Strict, 0.001, 72, true}, {BelowFault::Strict, 0, 72, false},  {BelowFault::Soft, 18, 53, true},
      {BelowFault::Soft, 17.9, 53, false},   {BelowFault::Soft, 16, 52, true},    {BelowFault::Soft, 15.9, 52, false},
      {BelowFault::None, 500, 72, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(below::below_stack_accepts(c.fault, c.gain, c.m), c.accepted) << c.gain << " at " << c.m;
}

// The sequence stages compare the optimizer's improvement with their margin; a
// NaN improvement (a broken cost) never writes.
TEST(StackCleanupMargins, RedistributedSequenceStage) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The nextafter entry is the largest double below 28. It fails only if the comparison has no
  // tolerance, which 27.9 alone would not show.
  const std::pair<double, bool> cases[] = {
      {28, true}, {27.9, false}, {std::nextafter(28.0, 0.0), false}, {1e9, true}, {0, false}, {nan, false},
  };
  for (const auto& [improvement, accepted] : cases)
    EXPECT_EQ(family::sequence_path_accepts(improvement), accepted) << improvement;
}

TEST(StackCleanupMargins, BelowTransitionLine) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Same pattern with a margin of 10; the 28 shows that the larger margin of the redistributed
  // stage is not needed here.
  const std::pair<double, bool> cases[] = {
      {10, true}, {9.9, false}, {std::nextafter(10.0, 0.0), false}, {28, true}, {0, false}, {nan, false},
  };
  for (const auto& [improvement, accepted] : cases)
    EXPECT_EQ(transition::transition_path_accepts(improvement), accepted) << improvement;
}

TEST(StackCleanupMargins, RedistributedLocalRepairs) {
  struct Saving {
    double current;
    double best;
    bool accepted;
  };
  // The margin is 16: 116 against 100 passes and 115.9 does not. The last entry compares with 0
  // instead of 100 because 100 plus the double just under 16 would round to 116 and land on the
  // margin.
  const Saving crossing[] = {{116, 100, true}, {115.9, 100, false}, {std::nextafter(16.0, 0.0), 0, false}};
  for (const Saving& c : crossing)
    EXPECT_EQ(family::crossing_repair_accepts(c.current, c.best), c.accepted) << c.current << " vs " << c.best;

  // Fewer leaps win outright, even with the same largest leap and score. With equal counts, one of
  // two gains is enough: the largest leap shrinks by at least 2 (14 to 12 passes, 14 to 12.1 does
  // not), or the score falls by at least 14 (100 to 86 passes, 86.1 does not).
  struct Case {
    int leaps;
    double largest;
    double score;
    bool accepted;
  };
  // Against a line of two octave leaps, the largest 14, scored 100.
  const Case leap[] = {
      {1, 14, 100, true},   {2, 12, 100, true},  {2, 12.1, 100, false}, {2, 13, 86, true},
      {2, 13, 86.1, false}, {2, 14, 86, true},   {2, 14, 87, false},
  };
  for (const Case& c : leap)
    EXPECT_EQ(family::leap_repair_gains(c.leaps, 2, c.largest, 14, c.score, 100), c.accepted)
        << c.leaps << " " << c.largest << " " << c.score;
}

TEST(StackCleanupMargins, BothSidesFinalPassCleanup) {
  struct Saving {
    double current;
    double best;
    bool accepted;
  };
  // The margin is 18, inclusive. The best score of 0 in the last entry keeps the subtraction
  // exact, so the value just under 18 stays under it.
  const Saving revoicing[] = {{118, 100, true}, {117.9, 100, false}, {std::nextafter(18.0, 0.0), 0, false}};
  for (const Saving& c : revoicing)
    EXPECT_EQ(both::stack_revoicing_accepts(c.current, c.best), c.accepted) << c.current << " vs " << c.best;

  struct Case {
    double improvement;
    bool pair;
    bool bass;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each improvement goes to both stages. The pair stage needs 18 and the bass stage 12, so 17.9
  // is refused by the first and accepted by the second, while NaN is refused by both.
  const Case stages[] = {
      {18, true, true}, {17.9, false, true}, {12, false, true}, {11.9, false, false}, {nan, false, false},
  };
  for (const Case& c : stages) {
    EXPECT_EQ(both::pair_stage_accepts(c.improvement), c.pair) << c.improvement;
    EXPECT_EQ(both::bass_stage_accepts(c.improvement), c.bass) << c.improvement;
  }
}

}  // namespace
