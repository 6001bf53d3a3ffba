#include "families/basic_triads/output_adapter_basic_triads_2v_below_toolkit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "families/basic_triads/output_adapter_basic_triads_pair_sophistication.hpp"
#include "request/work_count.hpp"
#include "tessiro/panic.hpp"

namespace kit = harmony_core::engine::output_adapter_basic_triads_2v_below_toolkit;

namespace {

kit::BelowContext context() {
  kit::BelowContext ctx;
  ctx.profile = kit::default_below_pair_profile();
  ctx.harmonyMinPitchUpper = 40;
  ctx.harmonyMinPitchBass = 36;
  ctx.voiceCeilings = {100, 100};
  return ctx;
}

kit::BelowChordTones triad(std::vector<double> pcs) {
  kit::BelowChordTones t;
  t.root = pcs[0];
  t.fifth = pcs[2];
  t.pcs = std::move(pcs);
  return t;
}

}  // namespace

TEST(BasicTriads2vBelowToolkit, BandFloorsAndOctavePlacements) {
  const auto ctx = context();
  EXPECT_EQ(kit::below_band_floor(ctx, 0, 42), 33);
  EXPECT_EQ(kit::below_band_floor(ctx, 1, 42.5), 31);
  EXPECT_EQ(kit::below_band_floor(ctx, 0, 55), 38);
  EXPECT_EQ(kit::below_band_floor(ctx, 1, 56), 36);
  EXPECT_EQ(kit::octave_placements(16, 61), (std::array<double, 5>{40, 52, 64, 76, 88}));
}

TEST(BasicTriads2vBelowToolkit, SortKeyTerms) {
  const auto p = kit::default_below_pair_profile();
  const auto c = triad({0, 4, 7});
  struct Case {
    std::string name;
    std::size_t v;
    double x;
    double expected;
  };
  const std::vector<Case> cases = {
      // harsh 320 at 12 or less below, 180 beyond; non-chord 50; gap 12 * 1
      {"lower harsh within octave", 1, 61, 320 + 50 + 12},
      {"lower harsh beyond octave", 1, 59, 180 + 50 + 12},
      // closeness 260, non-chord 50, gap weight 20
      {"upper too close", 0, 70, 260 + 50 + 20},
      // lower third of the chord: 6 for neither root nor fifth, exact gap 8
      {"lower on the third", 1, 64, 6},
  };
  for (const auto& k : cases) {
    EXPECT_DOUBLE_EQ(kit::below_candidate_sort_key(k.v, k.x, k.x, 72, c, p), k.expected) << k.name;
  }
}

TEST(BasicTriads2vBelowToolkit, Soundness) {
  const auto ctx = context();
  struct Case {
    double u, l, m;
    std::vector<double> pcs;
    bool sound;
  };
  const std::vector<Case> cases = {
      {67, 60, 72, {0, 4, 7}, true},   {60, 55, 72, {0, 4, 7}, true},
      {69, 60, 72, {0, 4, 7}, false},  // non-chord upper
      {67, 64, 72, {0, 4, 7}, false},  // pair gap under 5
      {70, 64, 72, {4, 7, 10}, false}, // upper 2 below the melody
      {65, 59, 72, {11, 2, 5}, false}, // narrow tritone
      {71, 53, 76, {11, 2, 5}, true},  // wide tritone
      {60, 67, 72, {0, 4, 7}, false},  // crossed
      {43, 36, 48, {0, 4, 7}, true},   {40, 33, 48, {4, 7, 0}, false},  // under the band floor
  };
  for (const auto& k : cases) {
    EXPECT_EQ(kit::is_sound_below_pair(k.u, k.l, k.m, k.pcs, ctx), k.sound) << k.u << "/" << k.l;
  }
}

TEST(BasicTriads2vBelowToolkit, CandidatesFilteredSortedAndCapped) {
  const auto ctx = context();
  const auto c = triad({0, 4, 7});
  const auto lower = kit::below_voice_candidates(1, 60, 72, c, ctx);
  ASSERT_FALSE(lower.empty());
  EXPECT_LE(lower.size(), 16u);
  EXPECT_EQ(lower.front(), 60);  // root at 12 below: no key terms
  for (double x : lower) EXPECT_LT(x, 72);
  // Nothing fits under a melody below the band floor: the current pitch stays.
  EXPECT_EQ(kit::below_voice_candidates(0, 20, 30, c, ctx), std::vector<double>{20});
  // High melody: the upper voice stays within 10 below.
  for (double x : kit::below_voice_candidates(0, 60, 79, c, ctx)) EXPECT_LE(79 - x, 10);
}

TEST(BasicTriads2vBelowToolkit, PairCostTerms) {
  const auto ctx = context();
  const auto c = triad({0, 4, 7});
  const auto cost = [&](double u, double l, double m) { return kit::below_pair_cost({u, l}, {u, l}, c, m, ctx); };
  // A voice at or above the melody is dear.
  EXPECT_LT(cost(64, 60, 72), cost(64, 60, 63) - 2000);
  // A pair that leaves the third out under a root melody pays 1500 more than one holding it.
  EXPECT_GT(cost(67, 60, 72), cost(64, 60, 72) + 1000);
}

TEST(BasicTriads2vBelowToolkit, SequenceCallbacks) {
  const auto ctx = context();
  std::vector<kit::BelowSeqState> states(2);
  for (auto& s : states) {
    s.tones = triad({0, 4, 7});
    s.melody = 84;
    s.upper = 67;
    s.lower = 60;
  }
  states[0].pairs = {{67, 60}};
  states[1].pairs = {{67, 60}, {79, 60}};
  EXPECT_DOUBLE_EQ(kit::below_pair_transition_cost(ctx, states, 1, 0, 0), -12);
  // Upper octave leap: 1752 leap, 180 lone leap, 260 octave, 80 past the melody, 180 gap change.
  EXPECT_DOUBLE_EQ(kit::below_pair_transition_cost(ctx, states, 1, 0, 1), 2452);
  EXPECT_DOUBLE_EQ(kit::below_pair_node_cost(ctx, states, 1, -1),
                   kit::below_pair_cost({67, 60}, {67, 60}, states[1].tones, 84, ctx));
  EXPECT_THROW(kit::below_pair_node_cost(ctx, states, 0, 1), tsr::Panic);
  EXPECT_THROW(kit::below_pair_transition_cost(ctx, states, 1, 0, 2), tsr::Panic);
}

// No step costs less than the floor the line search passes predecessors over
// by, whatever the lower voice's limit; at the default limit the floor is met.
TEST(BasicTriads2vBelowToolkit, StepCostsStayAboveTheirFloor) {
  for (const double limit : {18.0, 12.0, 1.0, -4.0}) {
    auto ctx = context();
    ctx.profile.secondCeiling = limit;
    const double floor = kit::below_pair_step_floor(ctx);
    double least = INFINITY;
    for (const double m1 : {60.0, 67.0}) {
      for (const double m2 : {m1 - 2, m1, m1 + 1, m1 + 5}) {
        for (double u1 = 50; u1 <= 70; u1 += 2) {
          for (double l1 = 40; l1 <= 66; l1 += 2) {
            for (double u2 = 49; u2 <= 71; ++u2) {
              for (double l2 = 39; l2 <= 69; ++l2) {
                const double c = kit::below_pair_step_cost(ctx, {u1, l1}, m1, {u2, l2}, m2);
                least = std::min(least, c);
                ASSERT_GE(c, floor) << limit << ": " << u1 << "/" << l1 << " to " << u2 << "/" << l2;
              }
            }
          }
        }
      }
    }
    if (limit == 18.0) {
      EXPECT_EQ(floor, -12);
      EXPECT_EQ(least, -12);
    }
  }
}

TEST(BasicTriads2vBelowToolkit, MelodyBlocksTheThird) {
  const std::vector<double> triad_pcs = {0, 4, 7};
  const std::vector<double> dyad = {0, 7};
  EXPECT_TRUE(kit::melody_blocks_third(65, triad_pcs));   // F a semitone above the third
  EXPECT_FALSE(kit::melody_blocks_third(72, triad_pcs));  // a chord tone
  EXPECT_FALSE(kit::melody_blocks_third(65, dyad));       // no third
}

TEST(BasicTriads2vBelowToolkit, PairCostExactTotals) {
  const auto ctx = context();
  const auto c = triad({0, 4, 7});
  const auto score = [&](double u, double l, double m) {
    return harmony_core::engine::output_adapter_basic_triads_pair_sophistication::pair_stack_sophistication(
        c.root, c.fifth, {u, l}, {u, l}, c.pcs, m, false);
  };
  struct Case {
    std::string name;
    double u, l, m, expected;  // without the sophistication score
  };
  const std::vector<Case> cases = {
      // gaps 26 + 60, shape 2 + 5, 780 wide root doubling, -30 for a sixth between the voices
      {"wide root doubling", 64, 55, 72, 26 + 60 + 780 + 7 - 30},
      // 40 for the missing third, no 1500 (blocked), -110 for root and fifth
      {"blocked third, root and fifth", 72, 67, 77, 40 - 110},
      // lower 6 past the limit of 18 at a melody of 76: 28 * 6, then 24 * 6 + 120; gap 144, 36 off root
      // and fifth, 40 for the fifth, shape 12 + 80
      {"lower past its limit, high melody", 72, 52, 76, 40 + 144 + 36 + 168 + 264 + 92},
  };
  for (const auto& k : cases) {
    EXPECT_DOUBLE_EQ(kit::below_pair_cost({k.u, k.l}, {k.u, k.l}, c, k.m, ctx), k.expected + score(k.u, k.l, k.m))
        << k.name;
  }
  // The lower voice on the blocked third in place of the fifth: 720 in place of the -110, besides
  // 40 for the fifth, gap 12, 720 for a minor ninth under the melody, 36 off root and fifth, shape 1
  // and -30 for a minor sixth between the voices.
  EXPECT_DOUBLE_EQ(kit::below_pair_cost({72, 64}, {72, 64}, c, 77, ctx) - score(72, 64, 77),
                   720 + 40 + 12 + 720 + 36 + 1 - 30);
}

// One table pricing every pair of two lists (its stack scores shared between
// pairs of the same classes) gives each pair below_pair_cost's value and
// counts the same work, for triads, a dyad, a blocked third and a pitch off
// the semitone grid.
TEST(BasicTriads2vBelowToolkit, SharedPairCostsAreThoseOfEachPairAlone) {
  namespace wc = harmony_core::engine::work_count;
  auto ctx = context();
  ctx.scalePitchClasses = std::vector<double>{0, 2, 4, 5, 7, 9, 11};
  struct Case {
    kit::BelowChordTones tones;
    double m;
    std::pair<double, double> reference;
  };
  kit::BelowChordTones dyad;
  dyad.pcs = {0, 7};
  const std::vector<Case> cases = {
      {triad({0, 4, 7}), 72, {64, 55}},
      {triad({0, 4, 7}), 77, {72, 67}},  // the melody blocks the third
      {triad({2, 5, 9}), 69.5, {62, 57}},
      {dyad, 67, {60, 48}},
  };
  std::vector<double> pitches;
  for (double p = 40; p <= 78; ++p) pitches.push_back(p);
  pitches.push_back(60.5);
  for (const Case& k : cases) {
    std::vector<double> alone;
    wc::reset();
    for (const double u : pitches)
      for (const double l : pitches) alone.push_back(kit::below_pair_cost({u, l}, k.reference, k.tones, k.m, ctx));
    const wc::Counts counted_alone = wc::counts();
    wc::reset();
    const kit::BelowPairCosts table(k.reference, k.tones, k.m, ctx);
    std::vector<double> shared;
    for (const double u : pitches) {
      const auto up = table.upper(u);
      for (const double l : pitches) shared.push_back(table.cost(up, table.lower(l)));
    }
    EXPECT_EQ(wc::counts(), counted_alone) << k.m;
    // What it says each cost counted.
    EXPECT_EQ(table.counted_per_cost() * pitches.size() * pitches.size(), counted_alone[13]) << k.m;
    // What a pair's cost counts: the melody's test of the third and the
    // stack score's.
    wc::reset();
    for (const double u : pitches)
      for (const double l : pitches) {
        kit::melody_blocks_third(k.m, k.tones.pcs);
        harmony_core::engine::output_adapter_basic_triads_pair_sophistication::pair_stack_sophistication(
            k.tones.root, k.tones.fifth, {u, l}, k.reference, k.tones.pcs, k.m, false);
      }
    EXPECT_EQ(wc::counts(), counted_alone) << k.m;
    ASSERT_EQ(shared.size(), alone.size());
    for (std::size_t i = 0; i < shared.size(); ++i) {
      // Bit for bit, NaN aside.
      if (std::isnan(alone[i])) {
        EXPECT_TRUE(std::isnan(shared[i]));
      } else {
        EXPECT_EQ(shared[i], alone[i]) << k.m << " pair " << i;
      }
    }
  }
  // Tables sharing a memo's stack scores, across chords, melodies and
  // references met in any order, price every pair as it is priced alone.
  kit::BelowStackScoreMemo memo;
  for (int round = 0; round < 2; ++round) {
    for (const Case& k : cases) {
      for (const auto& reference : {k.reference, std::pair<double, double>{k.reference.first + 1, 48}}) {
        const kit::BelowPairCosts table(reference, k.tones, k.m + (round == 0 ? 0 : 12), ctx, &memo);
        const kit::BelowPairCosts own(reference, k.tones, k.m + (round == 0 ? 0 : 12), ctx);
        for (const double u : pitches) {
          for (const double l : pitches) {
            const double a = own.cost({u, l});
            const double b = table.cost({u, l});
            if (std::isnan(a)) {
              EXPECT_TRUE(std::isnan(b));
            } else {
              EXPECT_EQ(b, a) << k.m << " " << u << "/" << l;
            }
          }
        }
      }
    }
  }
  wc::reset();
}
