/*
 * Checks how a harmony step is scored against the melody's step, which pitches are offered as
 * parallel continuations, and whether a wanted gap from the melody fits between floor and ceiling.
 * Scores are costs, so a lower number is better and a negative one is a reward. The candidate and
 * gap checks cover the edges: a held melody, empty or unbounded ranges, and targets exactly on a
 * limit.
 */
#include "families/intervals/attainable_parallel_motion.hpp"
#include "families/intervals/output_adapter_interval_family_export_validation.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace apm = harmony_core::engine::attainable_parallel_motion;
namespace ifv = harmony_core::engine::output_adapter_interval_family_export_validation;

TEST(AttainableParallelMotion, StepCosts) {
  const apm::AttainableParallelMotionScoreOptions defaults;
  struct Case {
    double prev_h, h, prev_m, m, cost;
  };
  // Equal steps earn the full reward of -48. Moving up 1 against the melody's 2 costs 1.1 more,
  // giving -46.9, while holding or moving the other way costs far more. With a held melody the
  // score is 0, even for a leap of 6.
  const Case cases[] = {
      {64, 66, 60, 62, -48}, {64, 65, 60, 62, -46.9}, {64, 62, 60, 62, 188},
      {64, 64, 60, 62, 109}, {64, 78, 60, 62, 121.2}, {64, 70, 60, 60, 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(apm::score_attainable_parallel_motion(defaults, c.prev_h, c.h, c.prev_m, c.m), c.cost, 1e-9)
        << c.prev_h << "->" << c.h;
  apm::AttainableParallelMotionScoreOptions custom;
  // The reward is set as a positive number and lowers the cost, hence -10.
  custom.parallel_reward = 10;
  EXPECT_DOUBLE_EQ(apm::score_attainable_parallel_motion(custom, 64, 66, 60, 62), -10);
}

TEST(AttainableParallelMotion, Candidates) {
  const std::vector<double> thirds = {3, 4};
  apm::AttainableParallelFamilyRequest r;
  r.placement = "above";
  r.allowed_interval_classes = thirds;
  r.previous_harmony_pitch = 64;
  r.previous_melody_pitch = 60;
  r.melody_pitch = 62;
  r.min_pitch = 60;
  r.max_pitch = 80;
  // 77 and 78 are thirds an octave wider and also within 60 to 80, yet they must not be listed.
  EXPECT_EQ(apm::build_attainable_parallel_family_candidates(r), (std::vector<double>{65, 66}));

  r.melody_pitch = 60;  // held melody
  EXPECT_TRUE(apm::build_attainable_parallel_family_candidates(r).empty());
  // The melody moves again, so the empty answer that follows comes from the range alone: 81 is
  // over 80.
  r.melody_pitch = 62;
  r.min_pitch = 81;  // empty range
  EXPECT_TRUE(apm::build_attainable_parallel_family_candidates(r).empty());
  r.min_pitch = -std::numeric_limits<double>::infinity();  // unbounded: nothing, and no endless walk
  EXPECT_TRUE(apm::build_attainable_parallel_family_candidates(r).empty());
  r.min_pitch = -1e15;  // far below: the walk starts near the line
  EXPECT_EQ(apm::build_attainable_parallel_family_candidates(r), (std::vector<double>{65, 66}));

  const std::vector<double> fifteen = {15};
  r.allowed_interval_classes = fifteen;
  // 15 is not folded to 3; otherwise 65 would come back, as it did for the thirds.
  EXPECT_TRUE(apm::build_attainable_parallel_family_candidates(r).empty());
}

TEST(AttainableRoleGaps, FloorCeilingAndSide) {
  const ifv::VoiceCeilingFn ceiling = [](std::size_t voice, std::string_view side) {
    return side == "above" ? 84.0 : (voice == 1 ? 50.0 : 70.0);
  };
  struct Case {
    std::size_t voice;
    const char* side;
    double gap;
    bool lift;
    bool expected;
  };
  // Melody 72; upper floor 48, bass floor 36 for voice 1.
  for (const auto& c : std::vector<Case>{{0, "above", 12, false, true},   // 84 is the ceiling itself
                                         {0, "above", 13, false, false},  // 85 over it
                                         {0, "above", 13, true, true},    // lifted to the target
                                         {0, "above", 40, true, false},   // the lift stops at 108
                                         {0, "above", 0, false, false},   // at the melody: no side
                                         {0, "below", 24, false, true},   // 48 on the upper floor
                                         {0, "below", 25, false, false},
                                         {1, "below", 36, false, true},   // the bass floor for the bass voice
                                         {1, "below", 12, false, false},  // 60 over the bass voice's 50
                                         {2, "sideways", 12, false, true}}) {
    // The target is 72 plus or minus the gap, and both limits are inclusive. The "sideways" row
    // shows that an unknown side counts as below: 72 - 12 = 60 fits under voice 2's 70, while 84
    // would not.
    EXPECT_EQ(ifv::is_preferred_role_gap_attainable(c.voice, c.side, &ceiling, 1, 72, c.gap, 36, 48, c.lift),
              c.expected)
        << c.voice << " " << c.side << " " << c.gap;
  }
  // No ceiling function: 108 caps; no floors: 0.
  EXPECT_TRUE(ifv::is_preferred_role_gap_attainable(0, "above", nullptr, std::nullopt, 72, 36, std::nullopt,
                                                    std::nullopt, false));
  EXPECT_FALSE(ifv::is_preferred_role_gap_attainable(0, "above", nullptr, std::nullopt, 72, 37, std::nullopt,
                                                     std::nullopt, false));
  const std::vector<double> gaps = {12, 13, 12, 24};
  // The targets are 84, 85, 84 and 96 against a ceiling of 84. Gaps that fit keep their order and
  // duplicates, so 12 appears twice.
  EXPECT_EQ(ifv::attainable_preferred_gaps(gaps, 0, "above", &ceiling, std::nullopt, 72, std::nullopt, 48, false),
            (std::vector<double>{12, 12}));
}
