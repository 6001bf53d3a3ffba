/*
 * Pins the costs and ordering keys used to choose three-voice close-harmony stacks, both above the
 * melody and around it. The stack tests build a context, compare hand-worked sums with the cost
 * function, then use that function as the reference for the ranking and for the table-based list
 * costs. The key tests work one voice at a time and check both single keys and the order they
 * produce. Work is counted on counter 7 of a shared set of counters, so tests that read it reset
 * the counters just before the calls they measure.
 */
#include "families/close_harmony/close_harmony_3v_stack_scoring.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "request/work_count.hpp"

namespace sc = harmony_core::engine::close_harmony_3v_stack_scoring;
namespace rp = harmony_core::engine::output_adapter_range_policy;
namespace wc = harmony_core::engine::work_count;
using sc::Stack3;

namespace {

const std::vector<double> kTriad = {0, 4, 7};
const std::vector<double> kScale = {0, 2, 4, 5, 7, 9, 11};
// With only the root listed, there is no third to look for, which lets a case remove that term
// while chord membership still counts.
const std::vector<double> kOneEntry = {0};

// The context keeps views of the triad and scale, not copies, so a triad passed here must outlive
// the returned context; the namespace-level vectors do. A false chord or scale flag leaves that
// field at its default.
sc::Close3vAboveStackContext context(double melody, Stack3 current, bool near, bool chord = true, bool scale = true,
                                     const std::vector<double>& triad = kTriad) {
  sc::Close3vAboveStackContext c;
  c.melody = melody;
  c.current = current;
  c.nearCeiling = near;
  if (chord) c.chordTriad = std::span<const double>(triad);
  if (scale) c.scaleSet = std::span<const double>(kScale);
  return c;
}

}  // namespace

TEST(CloseHarmony3vAboveStackCost, WorkedCostsOverAMelodyAtG4) {
  struct Case {
    const char* what;
    Stack3 stack;
    sc::Close3vAboveStackContext ctx;
    double cost;
  };
  const Stack3 cur{79, 76, 72};
  // The constants can be read by subtraction. Moving voice 2 from 72 to 71 costs 1.15 for the
  // semitone plus 14 for leaving the chord. In the stack 79, 74, 72, a move of 2 gives 2.3, the
  // non-chord 74 gives 14 and the whole tone gives 220, so the missing third accounts for the
  // other 1500 of 1736.3. The one-entry triad loses that 1500 but gains a second 14, because 79 is
  // then foreign too. A cost may be negative, as the ceiling bonus shows.
  const std::vector<Case> cases = {
      {"the current stack has nothing to object to", cur, context(67, cur, false), 0},
      {"voice 2 moves a semitone onto a non-chord tone", {79, 76, 71}, context(67, cur, false), 15.15},
      {"third missing, a move, a non-chord tone and a whole tone between voices 1 and 2",
       {79, 74, 72},
       context(67, cur, false),
       1736.3},
      {"voice 2 on the melody's own pitch", {79, 76, 67}, context(67, cur, false), 4071.75},
      {"near the ceiling the close top pair earns its bonus", cur, context(67, cur, true), -20},
      {"12 per semitone of voice 0 above 84", {88, 84, 79}, context(76, {88, 84, 79}, false), 48},
      {"no chord: no non-chord term", {79, 76, 71}, context(67, cur, false, false), 1.15},
      {"no scale: no scale term", {80, 76, 72}, context(67, cur, false, true, false), 1.15 + 16 + 14},
      {"a voice off the scale adds 1400", {80, 76, 72}, context(67, cur, false), 1.15 + 16 + 14 + 1400},
      {"a one-entry triad never prices the third",
       {79, 74, 72},
       context(67, cur, false, true, true, kOneEntry),
       2.3 + 14 + 14 + 220},
      {"melody a semitone from the third: no missing third", {77, 72, 69}, context(65, {77, 72, 69}, false), 14 + 14},
  };
  for (const auto& c : cases) EXPECT_NEAR(sc::close_3v_above_stack_cost(c.stack, c.ctx), c.cost, 1e-9) << c.what;
}

TEST(CloseHarmony3vAboveStackCost, EachEvaluationCountsOneUnitOfItsOwnCounter) {
  wc::reset();
  const Stack3 cur{79, 76, 72};
  for (int i = 0; i < 3; ++i) sc::close_3v_above_stack_cost(cur, context(67, cur, false));
  const wc::Counts counts = wc::counts();
  // The other counters must stay at zero, so a unit booked on the wrong counter fails as well as a
  // wrong total.
  for (std::size_t i = 0; i < wc::kCounters; ++i) EXPECT_EQ(counts[i], i == 7 ? 3u : 0u) << i;
}

TEST(CloseHarmony3vAboveStackCost, RankingIsStableAndCountsAsIfEveryComparisonCostedBoth) {
  const Stack3 cur{79, 76, 72};
  const auto ctx = context(67, cur, false);
  struct Case {
    const char* what;
    std::vector<Stack3> stacks;
    std::vector<Stack3> ranked;
    std::uint64_t units;  // two per comparison of the insertion sort
  };
  // In the first row the costs are 15.15, 0 and 1736.3: the 0 passes 15.15 after one comparison,
  // and 1736.3 stops after one, so 2 * 2 units. In the second row the tie stops after one
  // comparison and the 0 needs two, so 2 * 3.
  const std::vector<Case> cases = {
      {"one swap, then a stop", {{79, 76, 71}, cur, {79, 74, 72}}, {cur, {79, 76, 71}, {79, 74, 72}}, 2 * 2},
      {"equal costs keep their listed order",
       {{79, 76, 71}, {79, 76, 71}, cur},
       {cur, {79, 76, 71}, {79, 76, 71}},
       2 * 3},
      {"a single stack needs no sort", {cur}, {cur}, 0},
  };
  for (const auto& c : cases) {
    std::vector<double> costs;
    // The uncounted cost is used and the counters are reset afterwards, so the units read below
    // come from the ranking alone.
    for (const Stack3& s : c.stacks) costs.push_back(sc::close_3v_above_stack_cost_uncounted(s, ctx));
    wc::reset();
    std::vector<Stack3> ranked;
    // Ranking returns positions into the cost list, which are mapped back to stacks here.
    for (const std::size_t i : sc::rank_close_3v_above_costs(costs)) ranked.push_back(c.stacks[i]);
    EXPECT_EQ(ranked, c.ranked) << c.what;
    EXPECT_EQ(wc::counts()[7], c.units) << c.what;
  }
}

TEST(CloseHarmony3vAboveVoiceKeys, CleanupAndOverflowKeysOrderAVoicesCandidates) {
  const std::span<const double> triad(kTriad);
  // Cleanup key, voice 1 at 76, ceiling far away.
  const std::vector<std::pair<double, double>> cleanup = {{76, 0}, {79, 3}, {74, 14}, {72, 36}, {71, 225}};
  // From 76, the chord tone 79 pays just its move of 3, while 74 pays 2 for the move and 12 for
  // being off the chord. That 12 is what disappears when the chord is unknown.
  for (const auto& [p, key] : cleanup)
    EXPECT_DOUBLE_EQ(sc::close_3v_above_voice_pitch_key(p, 1, 76, 67, false, triad, true), key) << p;
  // The limit of 20 exceeds the list's five pitches, so this checks the order without any cut.
  std::vector<double> list = {71, 72, 74, 79, 76};
  sc::order_and_cut(list, 20,
                    [&](double p) { return sc::close_3v_above_voice_pitch_key(p, 1, 76, 67, false, triad, true); });
  EXPECT_EQ(list, (std::vector<double>{76, 79, 74, 72, 71}));
  // Without a known chord the chord term is gone.
  EXPECT_DOUBLE_EQ(sc::close_3v_above_voice_pitch_key(74, 1, 76, 67, false, triad, false), 2);

  // Overflow key, voice 0 at 64, gaps measured down from the melody.
  const std::vector<std::pair<double, double>> overflow = {{64, 0}, {60, 4}, {55, 9}, {62, 20}};
  // Pitch 62 is only 2 away from 64 but off the chord, and its key of 20 puts it behind 55, a
  // chord tone 9 away.
  for (const auto& [p, key] : overflow)
    EXPECT_DOUBLE_EQ(sc::close_3v_above_overflow_pitch_key(p, 0, 64, 67, triad, true), key) << p;
}

TEST(CloseHarmony3vAboveVoiceKeys, FinalScaleListsPerVoice) {
  rp::OutputAdapterRangeContext range;
  range.placement = "above";
  range.voiceCount = 3;
  range.harmonyMaxAbove = 84;
  const std::span<const double> scale(kScale);
  struct Case {
    std::size_t voice;
    double current;
    double melody;
    double above;
    std::vector<double> list;
  };
  // The lifted ceiling is 88 + 8 = 96, so scale tones up to 96 are offered although the range says
  // 60. With the melody at 89 the ceiling stays at 60, below the melody, and nothing is left to
  // offer.
  const std::vector<Case> cases = {
      {0, 79, 67, 84, {79, 76, 74, 77, 81, 72, 83, 84}},
      {1, 76, 67, 84, {76, 79, 81, 83, 77, 74, 72, 71, 69}},
      {2, 72, 67, 84, {72, 71, 74, 69, 76, 77, 79, 81, 83, 84}},
      // A melody at 88 lifts a lower ceiling to 96; one at 89 does not.
      {0, 100, 88, 60, {96, 95, 93, 91}},
      {0, 100, 89, 60, {}},
  };
  for (const auto& c : cases) {
    // One range object serves all rows, so its ceiling must be set again before each call.
    range.harmonyMaxAbove = c.above;
    EXPECT_EQ(sc::close_3v_above_final_scale_voice_candidates(c.voice, c.current, c.melody, range, 40, scale), c.list)
        << c.voice << " " << c.melody;
  }
  // Distance alone does not decide the order: 81 is 2 from 79 yet has key 26, which places it
  // fifth in the first row, behind 76 at a distance of 3.
  EXPECT_DOUBLE_EQ(sc::close_3v_above_final_scale_pitch_key(81, 0, 79, 67), 26);
}

TEST(CloseHarmony3vBothCandidateOrder, CloseAndWideKeys) {
  const std::span<const double> pcs(kTriad);
  struct Case {
    const char* what;
    bool wide;
    std::size_t voice;
    double current;
    double melody;
    std::optional<double> root;
    double pitch;
    double key;
  };
  // Close keys count a move at 1 per semitone, wide keys at 0.8: an octave up costs 0.8 * 12 =
  // 9.6. The two rows for 55 differ only in the root, which isolates its term of 18. Pitch 60 is
  // of the root's class and 7 below the melody, so it pays only its move of 5.
  const std::vector<Case> cases = {
      {"on a target, a chord tone", false, 0, 72, 67, 0, 72, 0},
      {"a semitone away, not a chord tone", false, 0, 72, 67, 0, 71, 19},
      {"two from the melody above it", false, 0, 72, 67, 0, 69, 3 + 16 + 18 + 240},
      {"voice 1 a semitone from the melody", false, 1, 60, 67, 0, 66, 6 + 32 + 28 + 220},
      {"voice 1 on a target", false, 1, 60, 67, 0, 64, 4},
      {"voice 2 off the root", false, 2, 55, 67, 0, 55, 18},
      {"voice 2 without a root", false, 2, 55, 67, std::nullopt, 55, 0},
      {"voice 2 near the melody, off chord and root", false, 2, 55, 67, 0, 62, 7 + 20 + 28 + 18 + 90},
      {"voice 2 exactly 7 below is not near", false, 2, 55, 67, 0, 60, 5},
      {"wide: voice 0 an octave up", true, 0, 72, 67, std::nullopt, 84, 0.8 * 12},
      {"wide: voice 0 far above", true, 0, 72, 67, std::nullopt, 91, 0.8 * 19 + 50 + 48},
      {"wide: voice 1 off the chord", true, 1, 60, 67, std::nullopt, 62, 0.8 * 2 + 14},
      {"wide: voice 2 far below", true, 2, 48, 67, std::nullopt, 36, 0.8 * 12 + 72 + 70},
  };
  for (const auto& c : cases) {
    // The wide key takes no root, so the root in a wide row has no effect.
    const double key = c.wide
                           ? sc::close_3v_both_wide_candidate_key(c.pitch, c.voice, c.current, c.melody, pcs)
                           : sc::close_3v_both_close_candidate_key(c.pitch, c.voice, c.current, c.melody, pcs, c.root);
    EXPECT_NEAR(key, c.key, 1e-9) << c.what;
  }
}

TEST(CloseHarmony3vBothCandidateOrder, OrderingsAreStableAndKeepTheirHeads) {
  const std::span<const double> pcs(kTriad);
  // 76 and 74 tie at 20 and keep their listed order.
  EXPECT_EQ(sc::order_close_3v_both_close_candidates({69, 76, 74, 71, 72}, 0, 72, 67, pcs, 0),
            (std::vector<double>{72, 71, 76, 74, 69}));
  // An empty list must come back empty, without reading a first candidate.
  EXPECT_EQ(sc::order_close_3v_both_close_candidates({}, 0, 72, 67, pcs, 0), std::vector<double>{});
  EXPECT_EQ(sc::order_close_3v_both_wide_candidates({30}, 2, 48, 67, pcs), std::vector<double>{30});

  // Lists of 30 pitches around the current one keep 16 (close), 20 or 18 (wide).
  std::vector<double> many;
  for (int i = 0; i < 30; ++i) many.push_back(55 + i);
  EXPECT_EQ(sc::order_close_3v_both_close_candidates(many, 0, 72, 67, pcs, 0).size(), 16u);
  EXPECT_EQ(sc::order_close_3v_both_wide_candidates(many, 0, 72, 67, pcs).size(), 20u);
  EXPECT_EQ(sc::order_close_3v_both_wide_candidates(many, 1, 60, 67, pcs).size(), 20u);
  const auto low = sc::order_close_3v_both_wide_candidates(many, 2, 55, 67, pcs);
  // The size check is fatal because front() on an empty vector is undefined.
  ASSERT_EQ(low.size(), 18u);
  EXPECT_EQ(low.front(), 55);  // on a target, on the chord, unmoved
}

// The searches above the melody cost the stacks of three candidate lists
// through tables kept per pitch and per pair of pitches: every answer must be
// the cost's to the bit, near the ceiling or not, with or without chord and
// scale, for pitches that are not whole, lie outside 0..127, are NaN or a
// signed zero, whichever stacks are asked first; a counted answer counts once
// on counter 7, the other not at all.
TEST(CloseHarmony3vAboveStackCost, ListCostsGiveTheCostToTheBit) {
  // Comparing bit patterns lets a NaN match an identical NaN and tells -0.0 from 0.0; comparing
  // the doubles would do neither.
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  const std::vector<double> pitches = {79, 76, 72, 79.5, 130, -1, -13, std::nan(""), -0.0, 0.0,
                                       88, 84, 60, 52, 50, 55, 48, 67, 68, 71};
  // The middle list is reversed, so one index names different pitches in different voices and an
  // entry looked up under the wrong voice would show.
  const std::array<std::vector<double>, 3> lists = {pitches, std::vector<double>(pitches.rbegin(), pitches.rend()),
                                                    pitches};
  const Stack3 cur{79, 76, 72};
  const std::vector<sc::Close3vAboveStackContext> contexts = {
      context(67, cur, false), context(67, cur, true), context(65, {77, 72, 69}, false, false, false),
      context(67, cur, false, true, true, kOneEntry), context(45, {55, 52, 50}, true), context(45, {55, 52, 50}, false)};
  const std::size_t n = pitches.size();
  for (const auto& ctx : contexts) {
    // One table asked in the search's order, one in the reverse, so that each
    // entry is first made from a different stack.
    const sc::Close3vAboveListCosts forward(ctx, lists);
    const sc::Close3vAboveListCosts backward(ctx, lists);
    // One counter runs through all n * n * n stacks, its base-n digits being the three positions:
    // with n = 20, r = 845 gives 2, 2 and 5.
    for (std::size_t r = 0; r < n * n * n; ++r) {
      const std::size_t i = r / (n * n);
      const std::size_t j = (r / n) % n;
      const std::size_t k = r % n;
      const Stack3 s{lists[0][i], lists[1][j], lists[2][k]};
      const double want = sc::close_3v_above_stack_cost_uncounted(s, ctx);
      // The reset comes after the reference cost and before the counted call, so the count of 1
      // belongs to forward alone.
      wc::reset();
      const double got = forward(i, j, k);
      EXPECT_EQ(wc::counts()[7], 1u);
      EXPECT_EQ(bits(got), bits(want)) << s[0] << "/" << s[1] << "/" << s[2] << ": " << got << " against " << want;
      // This mirrors r, so the first stack asked of the backward table is the last one of the
      // forward order.
      const std::size_t q = n * n * n - 1 - r;
      const std::size_t bi = q / (n * n);
      const std::size_t bj = (q / n) % n;
      const std::size_t bk = q % n;
      const double back = backward.cost(bi, bj, bk);
      // The counter still reads 1 because cost() adds nothing to the unit from the forward call.
      EXPECT_EQ(wc::counts()[7], 1u);
      const Stack3 t{lists[0][bi], lists[1][bj], lists[2][bk]};
      EXPECT_EQ(bits(back), bits(sc::close_3v_above_stack_cost_uncounted(t, ctx)));
    }
  }
}
