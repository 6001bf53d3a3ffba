#include "families/smooth_pop/output_adapter_smooth_pop_split_3v_above_geometry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "request/work_count.hpp"
#include "support/smooth_pop_support.hpp"

namespace sg = harmony_core::engine::output_adapter_smooth_pop_split_3v_above_geometry;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using smooth_pop_support::Lines;

namespace {

struct Split : smooth_pop_support::PassRequest {
  std::optional<double> above_voice_count;
  Lines operator()() const {
    return smooth_pop_support::run_pass<sg::SmoothPopSplit3vAboveGeometryArgs>(
        *this, sg::run_output_adapter_smooth_pop_split_3v_above_geometry_finalization_passes, [&](auto& a) {
          a.aboveVoiceCount = above_voice_count;
          a.rangeContext = rp::from_scalars(placement, 3, above_voice_count, 2, 84, 84, 28, 40);
        });
  }
};

Split split(std::vector<double> melody, Lines lines) {
  Split s;
  s.melody = std::move(melody);
  s.lines = std::move(lines);
  s.voice_count = 3;
  return s;
}

sg::SplitNote note_at(double m, sg::Stack current) {
  sg::SplitNote n;
  n.melody = m;
  n.current = current;
  n.pcs = {0, 4, 7};
  n.root = 0;
  n.fifth = 7;
  n.time = 1;
  n.lowerCeiling = 84;
  n.topCeiling = 84;
  n.belowCeiling = 84;
  n.clean = true;
  return n;
}

}  // namespace

TEST(SmoothPopSplitAboveGeometry, GateAndAGoodStackLeaveTheVoices) {
  // Melody G with E, A and C: the split shape holds and nothing moves.
  const Lines good = {{71, 71}, {76, 76}, {60, 60}};
  EXPECT_EQ(split({67, 67}, good)(), good);

  const Lines bad = {{60, 66, 71}, {62, 64, 76}, {72, 70, 60}};
  auto base = split({67, 69, 67}, bad);
  auto three_above = base;
  three_above.above_voice_count = 3;
  auto both = base;
  both.placement = "both";
  auto two_voices = base;
  two_voices.voice_count = 2;
  auto other = base;
  other.preset = "close-harmony";
  for (const auto& run : {three_above, both, two_voices, other}) EXPECT_EQ(run(), bad);

  auto both_two = base;
  both_two.placement = "both";
  both_two.above_voice_count = 2;
  for (const auto& run : {base, both_two}) {
    const Lines out = run();
    for (std::size_t i = 0; i < 3; ++i) {
      const double m = base.melody[i];
      EXPECT_LT(out[2][i], m) << i;
      EXPECT_LT(out[2][i], out[0][i]) << i;
      EXPECT_LT(out[0][i], out[1][i]) << i;
      EXPECT_GT(out[0][i], m) << i;
    }
  }
}

TEST(SmoothPopSplitAboveGeometry, CleanUpperFit) {
  const std::optional<std::vector<double>> c_major = smooth_pop_support::kCMajorScale;
  EXPECT_TRUE(sg::split_clean_upper_fit(c_major, 67, 84, 84));
  // The upper pitch must stand 5 or more above the melody.
  EXPECT_FALSE(sg::split_clean_upper_fit(std::nullopt, 67, 71, 71));
  EXPECT_TRUE(sg::split_clean_upper_fit(std::nullopt, 67, 70, 74));
  EXPECT_FALSE(sg::split_clean_upper_fit(std::nullopt, 67, 69, 84));  // nothing 3 or more up to 69
}

TEST(SmoothPopSplitAboveGeometry, CandidateKeysAndLists) {
  // Voice 2 one semitone under the melody: 6 moved, 8·6 off the below list,
  // 12 off the chord, 180 close under the melody, 10 neither root nor fifth.
  const auto n = note_at(67, {71, 76, 60});
  EXPECT_DOUBLE_EQ(sg::split_candidate_key(n, 2, 66), 6 + 48 + 12 + 180 + 10);
  for (const double x : sg::split_voice_candidates(n, 2)) EXPECT_LT(x, 67);

  // Melody 86 over a low below ceiling: voice 2 may rise to min(82, 96).
  auto high = note_at(86, {90, 95, 70});
  high.belowCeiling = 60;
  const auto k2 = sg::split_voice_candidates(high, 2);
  EXPECT_LE(*std::max_element(k2.begin(), k2.end()), 82);
  EXPECT_GT(*std::max_element(k2.begin(), k2.end()), 60);

  // Nothing fits voice 1: the single pitch M + 9 held under the ceiling.
  auto tight = note_at(67, {71, 76, 60});
  tight.topCeiling = 67.5;
  EXPECT_EQ(sg::split_voice_candidates(tight, 1), (std::vector<double>{67.5}));
  tight.topCeiling = 84;
  tight.floorUpper = 90;
  EXPECT_EQ(sg::split_voice_candidates(tight, 1), (std::vector<double>{90}));
}

TEST(SmoothPopSplitAboveGeometry, StackCostWorkedValues) {
  auto n = note_at(67, {71, 76, 60});
  // A root in voice 2 earns 10 on beat 1 and 24 on beat 2.
  const double weak = sg::split_stack_cost(n, {71, 76, 60});
  n.time = 2;
  EXPECT_DOUBLE_EQ(weak - sg::split_stack_cost(n, {71, 76, 60}), 14);
  // Voice 1 a semitone over voice 0: 3000 + 900 + 1200 at least.
  EXPECT_GE(sg::split_stack_cost(n, {71, 72, 60}) - sg::split_stack_cost(n, {71, 76, 60}), 5100 - 200);
  EXPECT_GE(sg::split_stack_cost(n, {71, 72, 60}), 5100);
  // Forbidden shapes.
  for (const sg::Stack& s : std::vector<sg::Stack>{{76, 71, 60}, {71, 76, 67}, {71, 76, 72}, {66, 76, 60}})
    EXPECT_EQ(sg::split_stack_cost(n, s), std::numeric_limits<double>::infinity());
  // Voice 2 at M − 1: 760, 900 and 260 over the same stack with a clean bass.
  EXPECT_GE(sg::split_stack_cost(n, {71, 76, 66}) - sg::split_stack_cost(n, {71, 76, 60}), 1920 - 100);
  EXPECT_DOUBLE_EQ(sg::split_leap_cost(12), 0.45 * 12 + 780 + 62);
  EXPECT_DOUBLE_EQ(sg::split_leap_cost(10), 4.5 + 110 + 14);
}

TEST(SmoothPopSplitAboveGeometry, TheStackSearchCountsAgainstTheRequestsWorkAndStopsOnceItIsSpent) {
  namespace wc = harmony_core::engine::work_count;
  const Lines bad = {{60, 66, 71}, {62, 64, 76}, {72, 70, 60}};
  const auto run = split({67, 69, 67}, bad);
  {
    const wc::RequestScope scope;
    const std::uint64_t before = wc::request_work();
    EXPECT_NE(run(), bad);
    EXPECT_GT(wc::request_work(), before);
    wc::advance_passes(wc::kRequestBudget);
    EXPECT_EQ(run(), bad);
  }
  wc::reset();
}
