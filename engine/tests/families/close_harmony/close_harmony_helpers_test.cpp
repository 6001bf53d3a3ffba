/*
 * Checks the close-harmony helpers by calling them directly, without running a pass. Two tests
 * hold a shortcut against the plain computation: the line search with a floor against the one that
 * prices every step, and the prebuilt chord table against the walk over the chord states. The
 * other two compare the scale reduction and the adaptive pitch floor with results written out by
 * hand. The tests share no mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "families/close_harmony/close_harmony_line_support.hpp"
#include "families/close_harmony/output_adapter_close_harmony_3v_above.hpp"
#include "families/close_harmony/output_adapter_close_harmony_range_semantics.hpp"

namespace ch = harmony_core::engine::output_adapter_close_harmony_3v_above;
namespace rs = harmony_core::engine::output_adapter_close_harmony_range_semantics;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;

namespace {

// NaN compares unequal to everything, itself included, so results that contain it cannot be
// checked with EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// With a floor under its steps the cheapest line passes over predecessors
// that cannot win: the same line and total as pricing every step, near-ties
// and costs that forbid a candidate included, from fewer steps priced.
TEST(CloseHarmonyHelpers, CheapestLineWithAFloorFindsTheSameLineFromFewerSteps) {
  namespace ls = harmony_core::engine::close_harmony_line_support;
  // The fixed seed makes every run draw the same candidates, so a failing round number can be
  // reproduced.
  std::uint64_t seed = 12345;
  const auto next = [&seed](std::uint64_t below) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    // The low bits of a generator modulo a power of two repeat quickly, so the high ones are used.
    // The result lies in 0 to below - 1, and below must not be zero.
    return (seed >> 33) % below;
  };
  // Both counters add up over all rounds and both tolerances, because the floor need not save a
  // step in each single search.
  std::size_t plain_steps = 0;
  std::size_t floored_steps = 0;
  for (int round = 0; round < 60; ++round) {
    std::vector<std::vector<double>> cand(2 + next(12));
    for (auto& list : cand) {
      // Each position gets one to nine pitches from 48 to 77, never none; repeats are possible and
      // add further ties.
      list.resize(1 + next(9));
      for (double& pitch : list) pitch = 48 + static_cast<double>(next(30));
    }
    // Own costs in steps of a quarter, so that totals tie; a few forbid.
    const auto cost_of = [](double pitch) {
      // Pitches 11 apart cost the same: 48 gives 336 mod 11 = 6 and 59 gives 413 mod 11 = 6, both
      // 1.5.
      const double c = std::fmod(pitch * 7, 11) / 4;
      return pitch == 61 ? kNaN : pitch == 73 ? std::numeric_limits<double>::infinity() : c;
    };
    for (const double tolerance : {0.0, 1e-6}) {
      std::size_t* counter = nullptr;
      // The counter is captured by reference, so pointing it elsewhere redirects the count. It
      // starts null and must be set before each search.
      const auto step = [&counter](double a, double b) {
        ++*counter;
        // A step of 11 costs 5.5 and one of 12 costs 6 + 3 = 9. A repeated pitch costs 0, so 0.0
        // is the highest floor that holds for every step.
        return std::fabs(a - b) * 0.5 + (std::fabs(a - b) >= 12 ? 3 : 0);
      };
      counter = &plain_steps;
      const auto plain = ls::cheapest_line(cand, cost_of, step, tolerance);
      counter = &floored_steps;
      const auto floored = ls::cheapest_line(cand, cost_of, step, tolerance, 0.0);
      // A failed assertion leaves the test here, so past the check for an empty plain result both
      // lines can be dereferenced.
      ASSERT_EQ(plain.has_value(), floored.has_value()) << round;
      if (!plain) continue;
      EXPECT_EQ(plain->choice, floored->choice) << round;
      // Exact equality is fair: own costs are multiples of a quarter and steps of a half, so the
      // sums carry no rounding.
      EXPECT_EQ(plain->total, floored->total) << round;
    }
  }
  EXPECT_LT(floored_steps, plain_steps);
  // Guards the comparison above, which would also hold if the floored search had priced nothing.
  EXPECT_GT(floored_steps, 0u);
}

TEST(CloseHarmonyHelpers, ScaleSetKeepsFirstAppearanceUnroundedPitchClasses) {
  struct Case {
    std::vector<double> scale;
    std::vector<double> expected;
  };
  // Order is that of first appearance, not sorted: 7, 0, 19 gives 7, 0 because 19 folds onto 7.
  // Negative pitches wrap upwards, so -1 becomes 11 and the 11 after it is dropped.
  const std::vector<Case> cases = {
      {{0, 2, 4, 5, 7, 9, 11, 12, 14}, {0, 2, 4, 5, 7, 9, 11}},
      {{-1, 11}, {11}},
      {{60.5, 0.5}, {0.5}},
      {{7, 0, 19}, {7, 0}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ch::scale_set_of(c.scale), c.expected);
  const std::vector<double> nans = {kNaN, kNaN, 0};
  EXPECT_EQ(ch::scale_set_of(nans).size(), 3u);  // a NaN never matches, so each one stays
}

TEST(CloseHarmonyHelpers, ChordInForceIsTheLatestUsableStartUpToTheLimit) {
  using States = std::vector<cm::MetaChordState>;
  struct Case {
    const char* what;
    States states;
    double tonic;
    double time;
    std::optional<std::vector<double>> expected;
  };
  // Triads are listed from the root and folded to 0 to 11: "vi" with tonic 5 has its root at 5 + 9
  // = 14, so 2, then 5 and 9. The lists need not be sorted by start.
  const std::vector<Case> cases = {
      {"no states", {}, 0, 0, std::nullopt},
      {"all later than the limit", {{1.0, "I", {}}, {2.0, "V", {}}}, 0, 0.5, std::nullopt},
      {"unknown symbols only", {{0.0, "Xyz", {}}}, 0, 1, std::nullopt},
      {"major on the fifth degree", {{0.0, "V", {}}}, 0, 0, std::vector<double>{7, 11, 2}},
      {"diminished on the seventh", {{0.0, "vii°", {}}}, 0, 0, std::vector<double>{11, 2, 5}},
      {"minor with tonic 5", {{0.0, "vi", {}}}, 5, 0, std::vector<double>{2, 5, 9}},
      {"start within 0.01 counts", {{0.0, "I", {}}, {1.005, "V", {}}}, 0, 1, std::vector<double>{7, 11, 2}},
      {"start 0.02 later does not", {{0.0, "I", {}}, {1.02, "V", {}}}, 0, 1, std::vector<double>{0, 4, 7}},
      {"equal starts: the later in the list", {{0.0, "I", {}}, {0.0, "vi", {}}}, 0, 0, std::vector<double>{9, 0, 4}},
      {"descending starts", {{2.0, "V", {}}, {1.0, "vi", {}}, {0.0, "I", {}}}, 0, 2.5, std::vector<double>{7, 11, 2}},
      {"unknown later symbol keeps the earlier", {{0.0, "I", {}}, {1.0, "Xyz", {}}}, 0, 1,
       std::vector<double>{0, 4, 7}},
      {"untimed state, then any later usable one", {{std::nullopt, "V", {}}, {0.5, "vi", {}}}, 0, 3,
       std::vector<double>{9, 0, 4}},
      {"untimed state alone", {{std::nullopt, "V", {}}}, 0, -10, std::vector<double>{7, 11, 2}},
      {"ascending, with -0, unknown and equal starts",
       {{-0.0, "ii", {}}, {0.0, "I", {}}, {1.0, "Xyz", {}}, {1.0, "IV", {}}, {1.0, "V", {}}, {3.0, "Xyz", {}}},
       0,
       1.5,
       std::vector<double>{7, 11, 2}},
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& c : cases) {
    EXPECT_EQ(ch::chord_pitch_classes_at(c.states, c.tonic, c.time), c.expected) << c.what;
    // The table a pass builds once answers as the walk, here and at other times.
    const ch::ChordTriadTable table(c.states, c.tonic);
    // The times fall before, on and between the starts, with 0.995 just inside the 0.01 margin of
    // a start at 1. For NaN and the infinities only agreement with the walk is required.
    for (const double t : {c.time, -1.0, -0.01, 0.0, 0.995, 1.0, 2.0, 3.0, 5.0, std::nan(""), inf, -inf})
      EXPECT_EQ(table.at(t), ch::chord_pitch_classes_at(c.states, c.tonic, t)) << c.what << " at " << t;
  }
}

TEST(CloseHarmonyHelpers, AdaptiveFloorFollowsTheMelodyBands) {
  // The two floors differ, so a result of 28 or 40 shows which one was returned; the banded
  // results may lie below even the bass floor, such as 24.
  constexpr double B = 28;  // bass floor
  constexpr double U = 40;  // upper floor
  struct Case {
    const char* placement;
    double voices;
    std::optional<double> above;
    double voice;
    double melody;
    double expected;
  };
  // The first two rows pin a band edge: for the middle of three voices below, melody 48 gives 30
  // and 48.5 gives 31, so 48 itself still belongs to the lower band.
  const std::vector<Case> cases = {
      {"below", 3, {}, 1, 48, 30},
      {"below", 3, {}, 1, 48.5, 31},
      {"below", 3, {}, 1, 53, U},
      {"below", 3, {}, 0, 45, 32},
      {"below", 3, {}, 2, 52, 27},
      {"below", 3, {}, 2, 60, B},
      {"below", 3, {}, 5, 40, U},
      {"below", 2, {}, 0, 43, 31},
      {"below", 2, {}, 0, 44, 33},
      {"below", 2, {}, 0, 50, U},
      {"below", 2, {}, 1, 52, 28},
      {"below", 2, {}, 1, 60, B},
      {"below", 2, {}, 4, 40, 24},
      {"both", 3, {}, 0, 40, U},
      {"both", 3, 1.0, 1, 57, 37},
      {"both", 3, {}, 1, 58, U},
      {"both", 3, {}, 2, 46, 25},
      {"both", 3, {}, 2, 58, B},
      {"both", 3, 2.0, 2, 40, B},
      {"both", 3, 2.0, 1, 40, U},
      {"both", 3, 2.0, 0, 40, U},
      {"above", 3, {}, 2, 40, B},
      {"above", 3, {}, 1, 40, U},
      {"above", 1, {}, 0, 70, B},
      {"Below", 3, {}, 2, 40, B},  // placement texts match exactly
      {"below", 3, {}, 1, kNaN, U},  // a NaN melody takes the top band
      {"both", 3, {}, 2, kNaN, B},
  };
  for (const auto& c : cases) {
    // A fresh argument object for each row keeps one case's settings from reaching the next.
    rs::CloseHarmonyAdaptiveMinArgs a;
    a.aboveVoiceCount = c.above;
    a.placement = c.placement;
    a.voiceCount = c.voices;
    a.voiceIdx = c.voice;
    a.melodyPitch = c.melody;
    a.harmonyMinPitchBass = B;
    a.harmonyMinPitchUpper = U;
    EXPECT_EQ(rs::resolve_close_harmony_adaptive_min_pitch(a), c.expected)
        << c.placement << " " << c.voices << " voice " << c.voice << " melody " << c.melody;
  }
  rs::CloseHarmonyAdaptiveMinArgs none;
  none.voiceCount = kNaN;  // a NaN count counts as 0: voice 0 is the last voice
  none.harmonyMinPitchBass = B;
  none.harmonyMinPitchUpper = U;
  EXPECT_EQ(rs::resolve_close_harmony_adaptive_min_pitch(none), B);
}

}  // namespace
