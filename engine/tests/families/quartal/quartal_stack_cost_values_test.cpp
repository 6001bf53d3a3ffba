// The stack costs of the quartal passes for two voices above the melody and
// one below, priced by their tables: each row names the terms it pays (v0,
// v1, v2 are the middle, top and low voices), and together the rows reach
// every term the pitches can reach, so a changed constant shows.

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "families/quartal/final_pass_quartal_3v_above_stack_cleanup.hpp"
#include "families/quartal/output_adapter_quartal_3v_above_soft_redistribution_cleanup.hpp"
#include "families/quartal/output_adapter_quartal_3v_above_transition_cleanup.hpp"

namespace tc = harmony_core::engine::output_adapter_quartal_3v_above_transition_cleanup;
namespace sr = harmony_core::engine::output_adapter_quartal_3v_above_soft_redistribution_cleanup;
namespace sc = harmony_core::engine::final_pass_quartal_3v_above_stack_cleanup;

namespace {

using Stack = std::array<double, 3>;
const std::vector<double> kCMajorScale = {0, 2, 4, 5, 7, 9, 11};

TEST(QuartalStackCostValues, TransitionCleanupNodeCost) {
  // C major (root C, fifth G); ceilings 84 for voice 0 and 88 for voice 1.
  struct Case {
    Stack s;
    double m;
    Stack current;
    double time;
    bool cross0, cross1, scale;
    double cost;
  };
  const Case cases[] = {
      {{67, 72, 48}, 60, {67, 72, 48}, 0, false, false, false, 66},  // bass12, root
      {{67, 72, 43}, 60, {67, 72, 43}, 0, false, false, false, -4},  // bass1719, fifth, v2int
      {{67, 72, 57}, 60, {67, 72, 57}, 0, false, false, false, 1250},  // bassclose, nct2, v2int
      {{67, 72, 58}, 60, {67, 72, 58}, 0, false, false, false, 1518},  // bassclose, bassrub, nct2, v2int
      {{67, 72, 54}, 60, {67, 72, 54}, 0, false, false, false, 1562},  // basstritone, nct2, v2int
      {{67, 74, 55}, 60, {67, 74, 55}, 1, false, false, false, 206},  // coverage, fifthweak, nct1
      {{64, 72, 53}, 60, {64, 72, 53}, 0, false, false, false, 28},  // gap, nct2, v0fourth
      {{76, 79, 60}, 67, {76, 79, 60}, 1, false, false, false, 1014},  // gap, gapclose, rootweak, v1high
      {{70, 76, 55}, 60, {70, 76, 55}, 0, false, false, false, 1977},  // fifth, gap, gapharsh, nct0, v0int
      {{74, 76, 60}, 67, {74, 76, 60}, 0, false, false, false, 1814},  // gap, gapclose, gaprub, nct0, root
      {{48, 67, 45}, 60, {48, 67, 45}, 0, true, true, false, 896},  // gap, lowclose, nct2, v0below, v0belowroom, v2int
      {{51, 67, 45}, 60, {51, 67, 45}, 0, true, true, false, 1024},  // coverage, gap, lowharsh, nct0, nct2, v0below, v0belowroom, v2int
      {{52, 67, 50}, 60, {52, 67, 50}, 0, true, true, false, 995},  // gap, lowclose, lowrub, nct2, v0below, v0belowroom, v0int, v2int
      {{67, 72, 53}, 60, {69, 71, 54}, 0, false, false, false, 38.35},  // motion, nct2
      {{63, 72, 55}, 60, {63, 72, 55}, 0, false, false, true, 1864},  // fifth, nct0, scale, v0close
      {{61, 76, 60}, 67, {61, 76, 60}, 0, true, true, false, 1283},  // gap, nct0, root, v0below, v0belowroom, v0bharsh, v0int
      {{58, 67, 48}, 60, {58, 67, 48}, 0, true, true, false, 727},  // bass12, nct0, root, v0below, v0belowroom, v0brub, v0int
      {{66, 76, 55}, 60, {66, 76, 55}, 0, false, false, false, 857},  // fifth, gap, nct0, v0harsh, v0int
      {{79, 84, 65}, 72, {79, 84, 65}, 0, false, false, false, 150},  // nct2, v0high, v1high
      {{69, 76, 60}, 67, {69, 76, 60}, 0, false, false, false, 1121},  // nct0, root, v0close, v0int, v0rub, v0tooclose
      {{73, 76, 55}, 60, {73, 76, 55}, 0, false, false, false, 1096},  // fifth, gap, gapclose, nct0, v0int, v0wide
      {{55, 60, 45}, 67, {55, 60, 45}, 0, true, true, false, 1138},  // nct2, v0below, v0belowroom, v1below, v1belowroom, v2int
      {{72, 77, 64}, 83, {72, 77, 64}, 0, true, true, false, 1889},  // bass1719, nct1, v0below, v0int, v1below, v1belowroom, v1bharsh, v1int, v2int
      {{60, 65, 55}, 67, {60, 65, 55}, 0, true, true, false, 1440},  // bass12, fifth, nct1, v0below, v0belowroom, v1below, v1belowroom, v1brub, v1int
      {{79, 84, 76}, 83, {79, 84, 76}, 0, true, true, false, 2556},  // v0below, v0high, v1close, v1harsh, v1high, v1int, v1rub
      {{67, 79, 48}, 60, {67, 79, 48}, 0, false, false, false, 148},  // bass12, root, v1high, v1int, v1wide
  };
  for (const Case& k : cases) {
    tc::StackPosition at;
    at.root = 0;
    at.fifth = 7;
    at.pcs = {0, 4, 7};
    at.melody = k.m;
    at.time = k.time;
    at.current = k.current;
    at.cross0 = k.cross0;
    at.cross1 = k.cross1;
    at.c0 = 84;
    at.c1 = 88;
    const auto scale = k.scale ? std::optional<std::vector<double>>(kCMajorScale) : std::nullopt;
    EXPECT_NEAR(tc::stack_node_cost(k.s, at, scale), k.cost, 1e-9)
        << k.s[0] << " " << k.s[1] << " " << k.s[2] << " over " << k.m;
  }
  // Refused stacks: out of order, a semitone over the low voice, over a
  // ceiling, or an upper voice under the melody without leave.
  tc::StackPosition at;
  at.pcs = {0, 4, 7};
  at.melody = 60;
  at.c0 = 84;
  at.c1 = 88;
  for (const Stack& s : {Stack{72, 67, 48}, Stack{67, 72, 59}, Stack{67, 72, 61}, Stack{85, 89, 48}, Stack{55, 72, 48}})
    EXPECT_EQ(tc::stack_node_cost(s, at, std::nullopt), std::numeric_limits<double>::infinity()) << s[0];
}

TEST(QuartalStackCostValues, TransitionCleanupTransitionCost) {
  struct Case {
    Stack a;
    double mj;
    Stack b;
    double mi;
    double cost;
  };
  const Case cases[] = {
      {{64, 67, 55}, 60, {76, 67, 55}, 60, 1443.5},  // count1, gapchange, leaps
      {{64, 67, 55}, 60, {76, 79, 55}, 60, 3315.04},  // count2, leaps, wideV1
      {{64, 67, 55}, 60, {76, 79, 67}, 60, 4844.52},  // count3, leaps, wideV1, wideV2
      {{64, 67, 55}, 67, {64, 67, 55}, 67, 220},  // octbass
      {{64, 67, 55}, 60, {66, 69, 57}, 62, 807.02},  // leaps, parallel
      {{64, 67, 55}, 62, {64, 67, 55}, 64, 162},  // side0, smooth
      {{64, 67, 55}, 67, {64, 67, 55}, 64, 222},  // side1, smooth
      {{64, 67, 55}, 60, {54, 67, 55}, 60, 516.25},  // a leap of 10, side0, gapchange
  };
  for (const Case& k : cases)
    EXPECT_NEAR(tc::stack_transition_cost(k.a, k.mj, k.b, k.mi), k.cost, 1e-9) << k.b[0] << " " << k.b[1] << " " << k.b[2];
}

TEST(QuartalStackCostValues, SoftRedistributionStackCost) {
  // Ceiling 84: the melody counts as high from 80. v0tooclose and v1close
  // (under 3 from the melody) are refused before they could be priced.
  struct Chord {
    std::vector<double> pcs;
    double root, fifth;
  };
  const Chord kC{{0, 4, 7}, 0, 7};
  const Chord kF{{5, 9, 0}, 5, 0};
  const Chord kAm{{9, 0, 4}, 9, 4};
  struct Case {
    Stack s, current;
    double m, time;
    Chord chord;
    bool scale;
    double cost;
  };
  const Case cases[] = {
      {{60, 64, 43}, {60, 64, 43}, 55, 0, kC, false, 52},  // bass12, fifth, v0fourth
      {{67, 72, 41}, {67, 72, 41}, 60, 0, kC, false, 217},  // bass1719, missing, nct2, v2int
      {{60, 67, 52}, {60, 67, 52}, 55, 0, kC, false, 1190},  // bassclose, v0fourth, v2int
      {{67, 72, 58}, {67, 72, 58}, 60, 0, kC, false, 1677},  // bassclose, bassrub, missing, nct2, v2int
      {{67, 72, 54}, {67, 72, 54}, 60, 0, kC, false, 1649},  // basstritone, missing, nct2, v2int
      {{64, 84, 60}, {64, 84, 60}, 80, 0, kC, false, 1020},  // lowclose, missing, pair, root, v0below, v1high, v1int, v2int
      {{58, 67, 52}, {58, 67, 52}, 55, 0, kC, false, 1888},  // bassclose, lowharsh, missing, nct0, v0close, v2int
      {{64, 84, 62}, {64, 84, 62}, 80, 0, kC, false, 1222},  // lowclose, lowrub, missing, nct2, pair, v0below, v1high, v1int, v2int
      {{67, 72, 40}, {69, 71, 41}, 60, 0, kC, false, 58.35},  // motion, v2int
      {{64, 69, 55}, {64, 69, 55}, 60, 0, kC, false, 192},  // fifth, missing, nct1, v0fourth
      {{72, 76, 70}, {72, 76, 70}, 84, 0, kC, false, 543},  // missing, nct2, outer, v0below, v1below
      {{64, 67, 48}, {64, 67, 48}, 55, 1, kC, false, 1022},  // pair, pairclose, rootweak, v0int
      {{67, 72, 46}, {67, 72, 46}, 60, 0, kC, true, 1590},  // missing, nct2, scale
      {{62, 67, 41}, {62, 67, 41}, 55, 0, kC, false, 560},  // missing, nct0, nct2, thin
      {{79, 84, 52}, {79, 84, 52}, 67, 0, kC, false, 259},  // v0high, v0int, v1high, v1int, v2int
      {{77, 84, 60}, {77, 84, 60}, 80, 0, kF, false, 751},
      {{76, 81, 72}, {76, 81, 72}, 84, 0, kAm, false, 634},  // bass12, v0below, v1below, v1belowclose  // fifth, missing, v0below, v0belowclose, v1high, v1int, v2int
  };
  for (const Case& k : cases) {
    sr::RedistributionPosition at;
    at.m = k.m;
    at.t = k.time;
    at.high = k.m >= 80;
    at.pcs = k.chord.pcs;
    at.root = k.chord.root;
    at.fifth = k.chord.fifth;
    const auto scale = k.scale ? std::optional<std::vector<double>>(kCMajorScale) : std::nullopt;
    EXPECT_NEAR(sr::redistribution_stack_cost(k.s, k.current, at, 84, scale), k.cost, 1e-9)
        << k.s[0] << " " << k.s[1] << " " << k.s[2] << " over " << k.m;
  }
}

TEST(QuartalStackCostValues, StackCleanupVoiceCost) {
  // One upper voice at x (present pitch c) over melody m, floor 40, ceiling
  // 84, with the other upper voice and voice 2 as neighbours. A voice 1 or 2
  // over the melody is refused, so `close` is never priced.
  const std::array<double, 3> kCMajor{0, 4, 7};
  const std::array<double, 3> kEMajor{4, 8, 11};
  struct Case {
    double x, c, m;
    std::array<double, 3> triad;
    double other, low;
    double cost;
  };
  const Case cases[] = {
      {64, 64, 60, kCMajor, 48, 48, -32},  // fresh, triad
      {80, 80, 60, kCMajor, 64, 48, 168},  // high, offtriad
      {63, 66, 60, kCMajor, 47, 48, 94.05},  // motion, offtriad
      {72, 72, 80, kCMajor, 60, 68, 96},  // triad, under
      {80, 80, 80, kEMajor, 64, 68, 642},  // high, triad, under, unison
      {72, 72, 60, kCMajor, 75, 48, 230},  // triad, upclose
      {63, 63, 60, kCMajor, 56, 48, 74},  // offtriad, upfourth
      {63, 63, 60, kCMajor, 50, 48, 350},  // offtriad, upsemiwide
      {63, 63, 60, kCMajor, 47, 62, 290},  // offtriad, v2semi
      {64, 64, 60, kCMajor, 52, 53, 130},  // triad, v2semiwide
      {63, 63, 60, kCMajor, 47, 57, 260},  // offtriad, v2tritone
      {63, 63, 60, kCMajor, 47, 61, 180},  // offtriad, v2whole
      {83, 83, 60, kCMajor, 67, 53, 482},  // high, offtriad, wideharsh
  };
  for (const Case& k : cases) {
    const std::vector<sc::Neighbour> neighbours{{k.other, true}, {k.low, false}};
    EXPECT_NEAR(sc::stack_voice_cost(k.x, k.c, k.m, 40, 84, k.triad, neighbours, std::nullopt), k.cost, 1e-9)
        << k.x << " over " << k.m;
  }
}

}  // namespace
