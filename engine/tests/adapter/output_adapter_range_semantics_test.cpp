/*
 * Checks the rules that adjust a voice's highest or lowest pitch to the melody note sounding with
 * it, one group of functions for each harmony style. Each call takes the voice's place in the
 * arrangement, the melody pitch and the default limits, and returns the adjusted limit directly,
 * with no context object in between. The tables put melody pitches on either side of the points
 * where a rule changes, so moving a threshold by a semitone can break a row. Some ceilings also
 * depend on the register mode, which is set through a scope that must outlive the call.
 */
#include "adapter/output_adapter_range_semantics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "request/register_policy.hpp"

namespace rs = harmony_core::engine::output_adapter_range_semantics;
namespace register_policy = harmony_core::engine::register_policy;
using rs::VoiceDir;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr VoiceDir A = VoiceDir::Above;
constexpr VoiceDir B = VoiceDir::Below;


TEST(OutputAdapterRangeSemantics, CompactUpperSupport) {
  struct Case {
    std::uint8_t mode;
    const char* placement;
    double voices, voice, above;
    VoiceDir side;
    double m, expected;
  };
  // The margin over the melody depends on both the pitch band and the voice. At 80 both voices get
  // 94, but at 84 voice 0 gets 93 and voice 1 gets 98, so a higher melody can mean a lower
  // ceiling. With one voice, 94 gives 96 and 95 gives 104. In the "both" rows voice 1 lies outside
  // the count of one above and keeps 84 although its side says above. In mode 3 the side decides:
  // the voice is lifted from melody 82 even with placement "below" and a count of 0.
  const Case cases[] = {
      {0, "above", 2, 0, 2, A, 80, 94},  {0, "above", 2, 1, 2, A, 80, 94},   {0, "above", 2, 0, 2, A, 84, 93},
      {0, "above", 2, 1, 2, A, 84, 98},  {0, "above", 2, 0, 2, A, 90, 99},   {0, "above", 2, 1, 2, A, 90, 104},
      {0, "above", 2, 0, 2, A, 71, 84},  {0, "above", 2, 0, 2, A, 75, 88},   {0, "above", 1, 0, 1, A, 94, 96},
      {0, "above", 1, 0, 1, A, 95, 104}, {0, "above", 1, 0, 1, A, 100, 108}, {0, "both", 2, 0, 1, A, 85, 90},
      {0, "both", 2, 1, 1, A, 85, 84},   {1, "above", 3, 2, 2, B, 90, 84},   {1, "above", 3, 0, 2, A, 90, 106},
      {3, "below", 1, 0, 0, A, 81, 84},  {3, "below", 1, 0, 0, A, 82, 98},
  };
  for (const Case& c : cases) {
    // Held for the whole call, since the mode is not among the arguments.
    const auto mode = register_policy::scope(c.mode);
    EXPECT_EQ(rs::resolve_basic_triads_compact_upper_support_max_pitch(
                  {c.placement, c.voices, c.voice, c.above, c.side, c.m, 84}),
              c.expected)
        << c.placement << " " << c.voices << " v" << c.voice << " m" << c.m << " mode " << int{c.mode};
  }
  // No band matches a NaN melody, so the default stands; a NaN default meets a maximum.
  EXPECT_EQ(rs::resolve_basic_triads_compact_upper_support_max_pitch({"above", 2, 0, 2, A, kNaN, 84}), 84);
  EXPECT_TRUE(std::isnan(rs::resolve_basic_triads_compact_upper_support_max_pitch({"above", 2, 0, 2, A, 80, kNaN})));
}

TEST(OutputAdapterRangeSemantics, BasicTriadsAdaptiveCeiling) {
  struct Case {
    const char* placement;
    double voices, voice, above;
    VoiceDir side;
    double m, expected;
  };
  // In the row notes c is 84, headroom is 88 and S is 96, the last three arguments of the call. A
  // single voice above at melody 95 gets max(96 + 14, min(108, 104)) = 110. A voice's index can
  // outweigh its side: with two of three voices above, voice 0 gets 108 although it is marked as
  // below. Without a placement the default of 84 stands.
  const Case cases[] = {
      {"both", 2, 0, 1, A, 60, 96},    // max(c, S)
      {"both", 2, 1, 1, B, 96, 88},    // below the melody, high melody
      {"both", 2, 1, 1, B, 90, 84},
      {"both", 3, 1, 1, B, 97, 96},    // first voice below: min(98, m - 1)
      {"both", 3, 2, 1, B, 97, 91},    // the voices under it
      {"both", 3, 0, 1, A, 95, 108},   // S + 12
      {"both", 2, 1, 0, A, 60, 88},    // headroom
      {"above", 1, 0, 1, A, 95, 110},  // S + 14 wins over min(108, m + 9)
      {"above", 1, 0, 1, A, 90, 96},   // compact ceiling
      {"below", 1, 0, 0, B, 95, 94},   {"below", 2, 0, 0, B, 93, 92},  {"below", 2, 1, 0, B, 93, 84},
      {"below", 3, 1, 0, B, 96, 91},   {"below", 3, 2, 0, B, 96, 84},  {"above", 3, 0, 2, B, 95, 108},
      {"above", 3, 2, 2, B, 95, 91},   {"above", 3, 0, 2, A, 95, 108}, {nullptr, 2, 0, 1, A, 90, 84},
  };
  for (const Case& c : cases) {
    // A null pointer stands for no placement and must be tested first, because a std::string
    // cannot be built from null.
    const std::optional<std::string> placement = c.placement ? std::optional<std::string>(c.placement) : std::nullopt;
    EXPECT_EQ(rs::resolve_basic_triads_adaptive_max_pitch({placement, c.voices, c.voice, c.above, c.side, c.m, 84,
                                                           88, 96}),
              c.expected)
        << (c.placement ? c.placement : "none") << " " << c.voices << " v" << c.voice << " m" << c.m;
  }
}

TEST(OutputAdapterRangeSemantics, BasicTriadsAdaptiveFloor) {
  struct Case {
    const char* placement;
    double voices, voice, bass, above, m, expected;
  };
  // Low melodies pull the floors down so that voices below still have room. For three voices
  // below, the bass goes from 30 to 27 at melody 50 and is back at 30 at 60, while voice 0 goes
  // from 40 to 38. A voice that is not the bass starts from 40. Two voices on both sides, and
  // voices above, keep 40 even at melody 40. A NaN melody lowers nothing, so the bass gets its
  // plain 30.
  const Case cases[] = {
      {"below", 3, 2, 2, 0, 50, 27}, {"below", 3, 1, 2, 0, 50, 35}, {"below", 3, 0, 2, 0, 50, 38},
      {"below", 3, 2, 2, 0, 60, 30}, {"below", 3, 1, 2, 0, 60, 40}, {"below", 3, 0, 2, 0, 60, 40},
      {"below", 2, 1, 1, 0, 42, 29}, {"below", 2, 0, 1, 0, 47, 36}, {"below", 1, 0, -1, 0, 45, 35},
      {"both", 3, 2, 2, 1, 48, 33},  {"both", 3, 1, 2, 1, 52, 35},  {"both", 3, 2, 3, 1, 55, 40},
      {"both", 2, 1, 5, 1, 40, 40},  {"both", 3, 0, 2, 1, 40, 40},  {"above", 3, 2, 2, 1, 40, 40},
      {"both", 3, 2, 2, 1, kNaN, 30},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rs::resolve_basic_triads_adaptive_min_pitch(c.placement, c.voices, c.voice, c.bass, c.above, c.m, 30,
                                                          40),
              c.expected)
        << c.placement << " " << c.voices << " v" << c.voice << " m" << c.m;
  }
}

TEST(OutputAdapterRangeSemantics, QuartalCeilingsAndFloors) {
  // An absent count is not the same as zero: without one, the side alone lets the voice rise to
  // 108, while an explicit 0 keeps it at 84. The third call shows that a fitting count does not
  // help a voice marked as below.
  EXPECT_EQ(rs::resolve_quartal_adaptive_above_max_pitch({"above", 1, 0, std::nullopt, A, 96, 84, 96}), 108);
  EXPECT_EQ(rs::resolve_quartal_adaptive_above_max_pitch({"above", 1, 0, 0, A, 96, 84, 96}), 84);
  EXPECT_EQ(rs::resolve_quartal_adaptive_above_max_pitch({"above", 1, 0, 1, B, 96, 84, 96}), 84);

  struct Below {
    double n;
    std::optional<double> j;
    double expected;
  };
  // The same melody of 100 gives 95, 91 and 84 going down a group of three. A lone voice needs no
  // position to get 95, and a group of four gets no lift.
  for (const Below c : {Below{3, 0, 95}, Below{3, 1, 91}, Below{3, 2, 84}, Below{1, std::nullopt, 95},
                        Below{2, 1, 84}, Below{4, 0, 84}}) {
    EXPECT_EQ(rs::resolve_quartal_adaptive_below_max_pitch({"below", c.n, c.j, 100, 84, 96}), c.expected) << c.n;
  }
  EXPECT_EQ(rs::resolve_quartal_adaptive_below_max_pitch({"both", 1, 0, 100, 84, 96}), 84);
  EXPECT_EQ(rs::resolve_quartal_adaptive_below_max_pitch({"below", 1, 0, 87, 84, 96}), 84);

  using P = std::pair<double, double>;
  struct Group {
    const char* placement;
    double n, j, m;
    P expected;
  };
  // In these rows the first number is a lowered floor when the melody is no higher than the second
  // number, and the plain 32 or 40 when it is above. For the upper of two voices, 47 gives 36 and
  // 48 gives 40.
  const Group groups[] = {
      {"below", 3, 0, 50, {35, 50}}, {"below", 3, 1, 50, {31, 50}}, {"below", 3, 2, 50, {28, 50}},
      {"below", 3, 2, 60, {32, 55}}, {"below", 3, 0, 60, {40, 55}}, {"below", 2, 0, 47, {36, 47}},
      {"below", 2, 0, 48, {40, 47}}, {"below", 2, 1, 53, {32, 32}}, {"both", 1, 0, 64, {32, 32}},
      {"below", 1, 0, 53, {40, 52}},
  };
  for (const Group& g : groups) {
    EXPECT_EQ(rs::resolve_quartal_below_subgroup_min_pitch(g.placement, g.n, g.j, g.m, 32, 40), g.expected)
        << g.n << " " << g.j << " " << g.m;
  }

  // Sides follow the placement unless one side per voice is given.
  EXPECT_EQ(rs::resolve_quartal_adaptive_min_pitch(std::nullopt, "below", 3, 1, std::nullopt, 50, 32, 40, true), 31);
  // With one voice above, voice 1 is the first of two below, so it gets the 36 of the matching
  // group rather than a place in a group of three.
  EXPECT_EQ(rs::resolve_quartal_adaptive_min_pitch(1, "both", 3, 1, std::nullopt, 45, 32, 40, true), 36);
  EXPECT_EQ(rs::resolve_quartal_adaptive_min_pitch(1, "both", 3, 0, std::nullopt, 50, 32, 40, true), 40);
  // The explicit list wins over the placement: voice 1 is marked above and keeps 40, although
  // "below" alone gave it 31.
  EXPECT_EQ(rs::resolve_quartal_adaptive_min_pitch(std::nullopt, "below", 3, 1, std::vector<VoiceDir>{B, A, B}, 50,
                                                   32, 40, true),
            40);
  // Voice 2 is only the second voice below, since voice 1 is skipped. It therefore gets 31 and not
  // the 28 of third place in a group of three.
  EXPECT_EQ(rs::resolve_quartal_adaptive_min_pitch(std::nullopt, "below", 3, 2, std::vector<VoiceDir>{B, A, B}, 50,
                                                   32, 40, true),
            31);
  // Same call as the first one except for the last flag, which turns the lowering off.
  EXPECT_EQ(rs::resolve_quartal_adaptive_min_pitch(std::nullopt, "below", 3, 1, std::nullopt, 50, 32, 40, false), 40);
  // A voice count far beyond any integer type must still give an answer; a loop running up to it
  // would never finish.
  EXPECT_EQ(rs::resolve_quartal_adaptive_min_pitch(std::nullopt, "below", 1e300, 1, std::nullopt, 50, 32, 40, true),
            31);
}

TEST(OutputAdapterRangeSemantics, SmoothPopCeilings) {
  struct Case {
    const char* placement;
    double voices, voice;
    std::optional<double> above;
    VoiceDir side;
    double m, expected;
  };
  // A single voice above follows the melody by 5, so 90 gives 95, until the cap of 108 is met at
  // 104. Without a count, "both" treats voice 0 alone as above, which is why voice 1 stays at 84.
  // An unknown placement keeps the default even at melody 100.
  const Case cases[] = {
      {"above", 1, 0, std::nullopt, A, 87, 92},  {"above", 1, 0, std::nullopt, A, 90, 95},
      {"above", 1, 0, std::nullopt, A, 100, 105}, {"above", 1, 0, std::nullopt, A, 104, 108},
      {"above", 2, 1, 2, A, 106, 112},           {"above", 3, 1, 2, A, 96, 108},
      {"both", 2, 0, std::nullopt, A, 90, 108},  {"both", 2, 1, std::nullopt, A, 90, 84},
      {"both", 1, 0, std::nullopt, A, 88, 92},   {"above", 2, 0, 2, A, 85, 90},
      {"above", 2, 1, 2, A, 78, 87},             {"sideways", 1, 0, 1, A, 100, 84},
      {"above", 2, 1, 2, B, 95, 91},             {"below", 2, 1, 2, B, 95, 84},
      {"above", 2, 1, 2, B, 87, 84},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rs::resolve_smooth_pop_adaptive_above_max_pitch({c.placement, c.voices, c.voice, c.above, c.side, c.m,
                                                               84, 96}),
              c.expected)
        << c.placement << " " << c.voices << " v" << c.voice << " m" << c.m;
  }

  struct Below {
    std::uint8_t role;
    double m, expected;
  };
  // The role number selects how far a high melody may lift the ceiling: at 100, role 0 reaches 96
  // and role 3 only 88. At 83 role 3 falls back to the default of 84 and not lower.
  for (const Below c : {Below{3, 100, 88}, Below{3, 83, 84}, Below{0, 100, 96}, Below{1, 95, 88}, Below{2, 99, 89}}) {
    EXPECT_EQ(rs::resolve_smooth_pop_adaptive_below_max_pitch(c.role, c.m, 84), c.expected) << int{c.role};
  }
  // Here a NaN melody passes through to the result, unlike the compact support above, where the
  // default stands.
  EXPECT_TRUE(std::isnan(rs::resolve_smooth_pop_adaptive_below_max_pitch(0, kNaN, 84)));
}

TEST(OutputAdapterRangeSemantics, CounterpointAndThirds) {
  struct Case {
    const char* placement;
    double voices, voice, m, expected;
  };
  // The upper of two voices gets more room than the lower: at melody 80 the ceilings are 91 and
  // 87. Low melodies stop at the default, as 60 shows, and high ones at 108. Three voices get no
  // lift.
  const Case cases[] = {
      {"above", 2, 1, 70, 86}, {"above", 2, 1, 80, 91},  {"above", 2, 1, 100, 108}, {"above", 2, 1, 60, 84},
      {"above", 2, 0, 80, 87}, {"above", 1, 0, 86, 90},  {"above", 1, 0, 92, 97},   {"above", 1, 0, 99, 106},
      {"below", 1, 0, 99, 84}, {"above", 3, 0, 99, 84},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rs::resolve_counterpoint_adaptive_above_max_pitch({c.placement, c.voices, c.voice, c.m, 84, 96}),
              c.expected)
        << c.placement << " " << c.voices << " v" << c.voice << " m" << c.m;
  }
  {
    // Mode 2 lifts even a voice placed below, to 106 at melody 90; without it that placement stays
    // at 84.
    const auto mode = register_policy::scope(2);
    EXPECT_EQ(rs::resolve_counterpoint_adaptive_above_max_pitch({"below", 1, 0, 90, 84, 96}), 106);
  }

  // With both sides in use, the voice above gets the melody plus 5 and the one below the melody
  // minus 3. A single voice is lifted only from 95, where it gets 99.
  EXPECT_EQ(rs::resolve_classic_harmony_3rds_adaptive_max_pitch({"both", 2, A, 90, 84}), 95);
  EXPECT_EQ(rs::resolve_classic_harmony_3rds_adaptive_max_pitch({"both", 2, B, 90, 84}), 87);
  EXPECT_EQ(rs::resolve_classic_harmony_3rds_adaptive_max_pitch({"above", 1, A, 95, 84}), 99);
  EXPECT_EQ(rs::resolve_classic_harmony_3rds_adaptive_max_pitch({"above", 1, A, 94, 84}), 84);
  EXPECT_TRUE(std::isnan(rs::resolve_classic_harmony_3rds_adaptive_max_pitch({"both", 2, A, kNaN, 84})));
}

}  // namespace
