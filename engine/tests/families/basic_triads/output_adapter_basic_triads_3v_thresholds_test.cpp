// Adoption margins of the three-voice stack cleanups, just under and at each margin.
#include <gtest/gtest.h>

#include "families/basic_triads/output_adapter_basic_triads_3v_above_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_above_redistributed_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_below_stack_cleanup.hpp"

namespace above = harmony_core::engine::output_adapter_basic_triads_3v_above_cleanup;
namespace redistributed = harmony_core::engine::output_adapter_basic_triads_3v_above_redistributed_cleanup;
namespace below = harmony_core::engine::output_adapter_basic_triads_3v_below_stack_cleanup;

namespace {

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

}  // namespace
