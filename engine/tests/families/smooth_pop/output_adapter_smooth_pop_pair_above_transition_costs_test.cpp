/*
 * Checks the prices by which pair sequences are compared: the cost of one pair over its melody
 * note, the cost of the step between two notes, and the node cost that picks which pair of a note
 * is priced. An infinite cost marks a forbidden pair. Expected values are written as sums where
 * several terms meet, so a changed weight shows which term moved.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_transition_costs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "request/work_count.hpp"

namespace tr = harmony_core::engine::output_adapter_smooth_pop_pair_above_transition;
namespace work_count = harmony_core::engine::work_count;
using tr::PitchPair;
using tr::SequenceState;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

SequenceState note(double melody, PitchPair current, std::vector<double> pcs, bool relaxed = false, double time = 1) {
  SequenceState s;
  s.melody = melody;
  s.current = current;
  s.pcs = std::move(pcs);
  s.relaxed = relaxed;
  s.time = time;
  return s;
}

}  // namespace

TEST(SmoothPopPairAboveTransitionCosts, PairCostWorkedValues) {
  const tr::TransitionFrame f;  // no scale, floor 40, ceilings 84 and 96
  struct Case {
    const char* what;
    SequenceState s;
    double a, b, cost;
  };
  // The first two rows differ only in the chord: with D in it, 74, 78 and 81 form the shell and
  // cost nothing; without it the same minor third costs 1500. The tritone rows differ only in the
  // relaxed flag, which turns a forbidden pair into one costing 1006.
  const std::vector<Case> cases = {
      {"compact shell over D major: nothing to pay", note(74, {78, 81}, {2, 6, 9}), 78, 81, 0},
      {"the same minor third without the shell", note(74, {78, 81}, {6, 9, 1}), 78, 81, 1500},
      {"relaxed: a tritone over the melody costs its clash", note(72, {78, 82}, {6, 10, 1}, true), 78, 82,
       12 + 14 + 980},
      {"not relaxed: the same tritone is forbidden", note(72, {78, 82}, {6, 10, 1}), 78, 82, kInf},
      {"unison", note(72, {76, 79}, {0, 4, 7}, true), 76, 76, kInf},
      {"crossed", note(72, {76, 79}, {0, 4, 7}, true), 79, 76, kInf},
      {"lower voice on the melody", note(72, {76, 79}, {0, 4, 7}, true), 72, 79, kInf},
      {"upper voice on the melody", note(72, {76, 79}, {0, 4, 7}, true), 60, 72, kInf},
      {"over the ceiling", note(72, {76, 79}, {0, 4, 7}, true), 76, 88, kInf},
  };
  for (const auto& c : cases) EXPECT_EQ(tr::transition_pair_cost(f, c.s, c.a, c.b), c.cost) << c.what;

  // The loop above has already priced pairs, so the counters are cleared first; one call must then
  // add exactly one to counter 6.
  work_count::reset();
  (void)tr::transition_pair_cost(f, cases[0].s, 78, 81);
  EXPECT_EQ(work_count::counts()[6], 1u);
}

TEST(SmoothPopPairAboveTransitionCosts, UncoveredChordTonesCountUnlessBlocked) {
  const tr::TransitionFrame f;
  // E-A over a melody C sounds none of either chord, so only the
  // incomplete-chord term differs: all three tones of (2, 5, 8) cost 950,
  // of (1, 3, 8) only two, C# being blocked by the melody's C.
  const SequenceState over_abm = note(72, {76, 81}, {1, 3, 8});
  const SequenceState over_dfa = note(72, {76, 81}, {2, 5, 8});
  EXPECT_EQ(tr::transition_pair_cost(f, over_dfa, 76, 81) - tr::transition_pair_cost(f, over_abm, 76, 81), 950);
}

TEST(SmoothPopPairAboveTransitionCosts, StepCostWorkedValues) {
  const tr::TransitionFrame f;
  // NaN in place of a candidate index selects the note's current pair, which is why these states
  // carry no candidates.
  const double cur = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<SequenceState> states;
    double cost;
  };
  // A chord change is read from the root, not from the pitch classes: the held-tone rows share the
  // same pcs, yet only the one with a new root costs 640 instead of 520.
  auto rooted = [](SequenceState s, double root) {
    s.root = root;
    return s;
  };
  // In the octave row each voice costs 10.2 + 1250 + 95 = 1355.2, together 2710.4, and a further
  // 320 falls on the step. In the held rows 81 is class 9, outside {7, 11, 2}.
  const std::vector<Case> cases = {
      {"both voices leap an octave", {note(60, {72, 76}, {0, 4, 7}), note(60, {84, 88}, {0, 4, 7})}, 3030.4},
      {"held non-chord upper tone, lower held, an alternative exists",
       {note(72, {76, 81}, {0, 4, 7}), note(74, {76, 81}, {7, 11, 2})},
       520},
      {"the same across a chord change",
       {note(72, {76, 81}, {0, 4, 7}), rooted(note(74, {76, 81}, {7, 11, 2}), 7)},
       640},
      {"the same with the lower voice moving",
       {note(72, {75, 81}, {0, 4, 7}), note(74, {76, 81}, {7, 11, 2})},
       0.85 + 700},
      {"held non-chord upper tone without an alternative",
       {note(72, {77, 81}, {0, 4, 7}), note(74, {77, 81}, {7, 11, 2})},
       0},
      {"lower voice crosses the melody, close pair",
       {note(72, {70, 76}, {0, 4, 7}), note(72, {74, 77}, {0, 4, 7})},
       0.85 * 4 + 0.85 * 1 + 120 + 440},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(tr::transition_step_cost(f, c.states, 0, 1, cur, cur), c.cost, 1e-9) << c.what;
}

TEST(SmoothPopPairAboveTransitionCosts, NodeCostReadsCandidateOrCurrentPair) {
  const tr::TransitionFrame f;
  std::vector<SequenceState> states = {note(74, {78, 81}, {6, 9, 1})};
  states[0].candidates = {{78, 81}, {74, 81}};
  const double cur = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(tr::transition_node_cost(f, states, 0, cur), 1500);
  EXPECT_EQ(tr::transition_node_cost(f, states, 0, 0), 1500);
  // Candidate 1 puts the lower voice on the melody's 74, which is forbidden, while NaN and index 0
  // both lead to 78-81.
  EXPECT_EQ(tr::transition_node_cost(f, states, 0, 1), kInf);
}
