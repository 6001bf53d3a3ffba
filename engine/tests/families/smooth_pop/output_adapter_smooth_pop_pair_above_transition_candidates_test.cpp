/*
 * Follows the choice of pitches for a two-voice passage above a melody, one note at a time. A
 * ceiling is picked first, it helps decide whether the note is relaxed, and both then steer the
 * ranked list for each voice and the filter that joins two lists into pairs. A strict note keeps
 * both voices above the melody, while a relaxed one may go below it. The tests call these steps
 * separately, so ceiling and relaxed are set by hand and need not be what the earlier steps would
 * return.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_transition_candidates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tr = harmony_core::engine::output_adapter_smooth_pop_pair_above_transition;
using tr::PairRole;
using tr::PitchPair;

namespace {

const std::vector<double> kMajor = {0, 2, 4, 5, 7, 9, 11};

// Only the scale is set, so floor and ceilings keep the frame's defaults. Passing nullopt means no
// scale at all, which opens the whole semitone grid.
tr::TransitionFrame frame(std::optional<std::vector<double>> scale = kMajor) {
  tr::TransitionFrame f;
  f.scale = std::move(scale);
  return f;
}

}  // namespace

TEST(SmoothPopPairAboveTransitionCandidates, ScaleSetAndLeapCost) {
  // Folding gives 0, 2, 4, 2 and 4.5: -8 wraps up to 4, the second 2 is dropped and the fraction
  // stays. An empty scale counts as no scale, not as one that forbids all pitches.
  const std::vector<double> raw = {12, 14, -8, 2, 16.5};
  EXPECT_EQ(tr::transition_scale_set(std::span<const double>(raw)), (std::vector<double>{0, 2, 4, 4.5}));
  EXPECT_FALSE(tr::transition_scale_set(std::span<const double>()));
  EXPECT_FALSE(tr::transition_scale_set(std::nullopt));
  // Each semitone costs 0.85, and at 9 that is the whole price. From 10 on, the surcharges dwarf
  // the distance.
  EXPECT_DOUBLE_EQ(tr::transition_leap_cost(9), 7.65);
  EXPECT_DOUBLE_EQ(tr::transition_leap_cost(10), 8.5 + 210 + 28);
  EXPECT_DOUBLE_EQ(tr::transition_leap_cost(12), 10.2 + 1250 + 95);
}

TEST(SmoothPopPairAboveTransitionCandidates, PairCeiling) {
  struct Case {
    const char* what;
    std::optional<std::vector<double>> scale;
    double melody, lower, upper, ceiling;
  };
  // Scale {1} shows why one pitch is not enough: above 95 and up to 108 it holds only 97, so no
  // pair can be formed and the ceiling drops back to 84. For melody 106 the lower voice decides:
  // at 100 it is under the melody and the ceiling is 112, at 109 it is 108.
  const std::vector<Case> cases = {
      {"a clean pair under the base ceiling", kMajor, 70, 74, 79, 84},
      {"high melody, pair above it: adaptive, at most 108", kMajor, 95, 98, 102, 108},
      {"high melody, one scale pitch up to 108", std::vector<double>{1}, 95, 98, 102, 84},
      {"no scale: any two grid pitches", std::nullopt, 95, 98, 102, 108},
      {"melody at the top: 112 unless the pair is above it", kMajor, 106, 100, 110, 112},
      {"pair above a melody at the top", kMajor, 106, 109, 112, 108},
      {"NaN melody", kMajor, NAN, 74, 79, 84},
      {"melody of -inf", kMajor, -INFINITY, 74, 79, 84},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tr::transition_pair_ceiling(frame(c.scale), c.melody, c.lower, c.upper), c.ceiling) << c.what;
}

TEST(SmoothPopPairAboveTransitionCandidates, RelaxedFlag) {
  const std::vector<double> kCmaj = {0, 4, 7};
  struct Case {
    const char* what;
    double melody, lower, upper, ceiling;
    bool relaxed;
  };
  // Over 88 with ceiling 92 the scale leaves 89 and 91, which make no clean pair. The current pair
  // then decides: 91 and 95, both above, keep the note strict, while 86 under the melody relaxes
  // it. At melody 92 the note is relaxed even with the pair above.
  const std::vector<Case> cases = {
      {"clean fifth 79-84 over C", 70, 74, 79, 84, false},
      {"one grid pitch left", 83, 86, 90, 84, true},
      {"ceiling under the melody", 83, 86, 90, 80, true},
      {"no clean pair, pair above, melody 92", 92, 95, 99, 96, true},
      {"no clean pair, pair above, melody 88", 88, 91, 95, 92, false},
      {"no clean pair, pair not above, melody 88", 88, 86, 95, 92, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tr::transition_relaxed(frame(), c.melody, c.lower, c.upper, c.ceiling, kCmaj), c.relaxed) << c.what;
}

TEST(SmoothPopPairAboveTransitionCandidates, VoiceCandidatesObeyTheNote) {
  const std::vector<double> chord = {0, 4, 7};
  // Without a scale a relaxed note has more than 18 pitches to choose from.
  const auto f = frame(std::nullopt);
  for (const bool relaxed : {false, true})
    for (const PairRole role : {PairRole::Lower, PairRole::Upper}) {
      tr::VoiceCandidateInput in;
      in.role = role;
      in.current = role == PairRole::Lower ? 76 : 79;
      in.partner = role == PairRole::Lower ? 79 : 76;
      in.melody = 72;
      in.previous = role == PairRole::Lower ? 74.0 : 81.0;
      in.relaxed = relaxed;
      in.ceiling = 84;
      in.chord_pcs = chord;
      const auto list = tr::transition_voice_candidates(f, in);
      ASSERT_FALSE(list.empty());
      if (relaxed) {
        // The list is cut at 18 entries, which a relaxed note on the open grid fills.
        EXPECT_EQ(list.size(), 18u);
      }
      bool below = false;
      for (std::size_t i = 0; i < list.size(); ++i) {
        const double x = list[i];
        EXPECT_LE(x, 84);
        EXPECT_NE(x, 72);
        if (relaxed) {
          // A relaxed voice may go 16 under the melody: 72 - 16 = 56.
          EXPECT_GE(x, 56);
        } else {
          EXPECT_GT(x, 72);
          EXPECT_FALSE(tr::melody_harsh(x, 72)) << x;
        }
        below = below || x < 72;
        if (i > 0) {
          // The list is ordered by the same cost function, cheapest first; equal costs are
          // allowed, hence no strict comparison.
          EXPECT_LE(tr::transition_candidate_cost(f, in, list[i - 1]), tr::transition_candidate_cost(f, in, x));
        }
      }
      // A strict list has nothing under the melody, and a relaxed one must really offer something
      // there.
      EXPECT_EQ(below, relaxed);
    }
}

TEST(SmoothPopPairAboveTransitionCandidates, EmptyFilterFallsBackToOnePitch) {
  const std::vector<double> chord = {0, 4, 7};
  // With melody 70 and floor 40, current 72 is lifted to 70 + 4 = 74, 80 stays, and 90 is cut to
  // the ceiling 84. In the last row 74 is cut to 30 and the floor, applied last, raises it to 40.
  struct Case {
    double current, ceiling, fallback;
  };
  // Nothing of an off-grid scale passes: max(floor, min(ceiling, max(m + 4, current))).
  for (const auto& c : std::vector<Case>{{72, 84, 74}, {80, 84, 80}, {90, 84, 84}, {60, 30, 40}}) {
    tr::VoiceCandidateInput in;
    in.role = PairRole::Upper;
    in.current = c.current;
    in.partner = 76;
    in.melody = 70;
    in.ceiling = c.ceiling;
    in.chord_pcs = chord;
    EXPECT_EQ(tr::transition_voice_candidates(frame(std::vector<double>{0.5}), in), std::vector<double>{c.fallback});
  }
}

TEST(SmoothPopPairAboveTransitionCandidates, CandidateCostTerms) {
  const std::vector<double> chord = {0, 4, 7};
  tr::VoiceCandidateInput in;
  in.role = PairRole::Upper;
  in.current = 79;
  in.partner = 76;
  in.melody = 72;
  in.ceiling = 84;
  in.chord_pcs = chord;
  const auto f = frame();
  // 79: a fifth up, on the table (7), a chord tone: only the distance to itself.
  EXPECT_EQ(tr::transition_candidate_cost(f, in, 79), 0);
  // 73: a semitone up, 6 from the table's 7 (so 72), off the chord (36),
  // close (190), the semitone (1500), its near clash (1100 and 300).
  EXPECT_EQ(tr::transition_candidate_cost(f, in, 73), 6 + 72 + 36 + 190 + 1500 + 1100 + 300);
  // 88: a chord tone 4 over the ceiling, 1 off the table's 15.
  EXPECT_EQ(tr::transition_candidate_cost(f, in, 88), 9 + 12 + 54 + 24 * 4);
  // Below the melody the upper voice pays 380, or 1280 under a raised ceiling.
  EXPECT_EQ(tr::transition_candidate_cost(f, in, 67), 12 + 12 * 2 + 380);
  in.ceiling = 90;
  EXPECT_EQ(tr::transition_candidate_cost(f, in, 67), 12 + 12 * 2 + 1280);
  // Until here no previous pitch was set and no leap was charged. 79 costs 0 by itself, so the 12
  // semitones from 67 are now the whole cost.
  in.previous = 67;
  EXPECT_DOUBLE_EQ(tr::transition_candidate_cost(f, in, 79), tr::transition_leap_cost(12));
}

TEST(SmoothPopPairAboveTransitionCandidates, PairFilter) {
  struct Case {
    const char* what;
    std::vector<double> chord;
    double melody;
    bool relaxed;
    std::vector<double> lower, upper;
    std::vector<PitchPair> pairs;
  };
  // In the order row 72 falls out as the melody, 76-79 is a minor third outside the shell, 79-79 a
  // unison and 79-80 a semitone, which leaves three pairs. In the relaxed row 53 is under 70 - 16
  // = 54 and 70 is the melody, but the semitone 54-55 is allowed.
  const std::vector<Case> cases = {
      {"minor third as the compact shell", {2, 5, 8}, 74, false, {77}, {80}, {{77, 80}}},
      {"minor third outside the shell", {5, 8, 0}, 74, false, {77}, {80}, {}},
      {"whole tone as the top rescue", {9, 0, 4}, 105, false, {108}, {110}, {{108, 110}}},
      {"whole tone low down", {0, 4, 7}, 72, false, {76}, {78}, {}},
      {"order, gaps and the melody", {0, 4, 7}, 72, false, {72, 76, 79}, {79, 80, 84}, {{76, 80}, {76, 84}, {79, 84}}},
      {"relaxed: down to 16 under, no unison with the melody",
       {0, 4, 7},
       70,
       true,
       {53, 54, 70, 71},
       {55, 71},
       {{54, 55}, {54, 71}}},
      {"signed zeros are one pair", {0, 4, 7}, 10, true, {0.0, -0.0}, {5}, {{0, 5}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tr::transition_pair_filter(c.lower, c.upper, c.melody, c.relaxed, c.chord), c.pairs) << c.what;
}
