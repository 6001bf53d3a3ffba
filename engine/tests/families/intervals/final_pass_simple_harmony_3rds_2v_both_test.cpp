#include "families/intervals/final_pass_simple_harmony_3rds_2v_both.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "request/work_count.hpp"
#include "support/interval_pass_fixture.hpp"
#include "voicing/continuity_scoring.hpp"

namespace both = harmony_core::engine::final_pass_simple_harmony_3rds_2v_both;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using interval_pass_fixture::line;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};
const std::vector<double> kCTriad = {0, 4, 7};

both::ThirdsBothContext context() {
  both::ThirdsBothContext ctx;
  ctx.scale = kCMajor;
  ctx.rangeContext.harmonyMaxAbove = 84;
  ctx.harmonyMinPitchBass = 28;
  ctx.harmonyMinPitchUpper = 40;
  return ctx;
}

both::PairFacts facts(const both::Pair& present, double start) {
  both::PairFacts f;
  f.chordPcs = kCTriad;
  f.rootPc = 0;
  f.fifthPc = 7;
  f.present = present;
  f.melody = 64;
  f.softCeiling = 79;
  f.cap = 81;
  f.start = start;
  return f;
}

// The pass's arguments over a melody and its chords in C major.
both::SimpleHarmony3rds2vBothArgs pass_args(const std::vector<Note>& melody,
                                            const std::vector<cm::MetaChordState>& chords, double ceiling) {
  both::SimpleHarmony3rds2vBothArgs args;
  args.tonic = 0;
  args.chordStates = chords;
  args.rangeContext.harmonyMaxAbove = ceiling;
  args.rangeContext.harmonyMaxBelow = 84;
  args.melodyNotes = melody;
  args.scalePitchClasses = std::span<const double>(kCMajor);
  args.harmonyMinPitchBass = 28;
  args.harmonyMinPitchUpper = 40;
  args.maxPitch = 96;
  return args;
}

}  // namespace

TEST(ThirdsBothCosts, ContinuityAndMotion) {
  struct Case {
    double d, cost;
  };
  const Case cc[] = {{0, 0}, {3, 1.5}, {10, 163}, {11, 181.5}, {12, 1238}, {13, 1070.5}, {NAN, 0}};
  for (const Case& c : cc) EXPECT_DOUBLE_EQ(both::continuity_cost(c.d), c.cost) << c.d;
  // Whole steps read a table: the same bits as the continuity scoring itself.
  const harmony_core::engine::continuity_scoring::ContinuityPenaltyConfig config{
      {{12, 920, 72, 11, 0.5}, {10, 140, 18, 9, 0.5}}, 0.5, 240, std::nullopt};
  for (double d = 0; d <= 140; d += 0.5)
    EXPECT_EQ(both::continuity_cost(d), harmony_core::engine::continuity_scoring::score_continuity_delta(config, d, 1))
        << d;
  EXPECT_DOUBLE_EQ(both::pair_motion_cost({67, 60}, {72, 60}), 2.5);
  EXPECT_DOUBLE_EQ(both::pair_motion_cost({60, 48}, {72, 60}), 2916);
  EXPECT_DOUBLE_EQ(both::window_motion_cost({60, 48}, {72, 60}), 10316);
  // One voice an octave: 96 for one large step and the octave's own term.
  EXPECT_DOUBLE_EQ(both::pair_motion_cost({60, 48}, {60, 60}), 1238 + 96 + 100);
}

TEST(ThirdsBothCosts, PairScores) {
  const auto ctx = context();
  struct Case {
    both::Pair pair;
    double start, cost;
  };
  // Only the bass role pays for (67, 60); (67, 61) pays its tritone span,
  // the off-scale and the non-chord lower voice.
  const Case cases[] = {{{67, 60}, 0, -24}, {{67, 60}, 1, -12}, {{67, 60}, 2, -24}, {{67, 60}, 4.5, -12},
                        {{67, 61}, 0, 3430}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(both::score_pair_candidate(ctx, facts(c.pair, c.start), c.pair), c.cost) << c.pair.second;
  auto f = facts({64, 60}, 0);
  EXPECT_TRUE(std::isinf(both::score_pair_candidate(ctx, f, {64, 60})));
  f.melodyAtCap = true;
  EXPECT_TRUE(std::isfinite(both::score_pair_candidate(ctx, f, {64, 60})));
  EXPECT_TRUE(std::isinf(both::score_pair_candidate(ctx, facts({70, 64}, 0), {70, 64})));
  EXPECT_TRUE(std::isinf(both::score_pair_candidate(ctx, facts({82, 60}, 0), {82, 60})));
}

TEST(ThirdsBothCosts, CandidatesAndBounds) {
  const auto ctx = context();
  both::SideCandidateRequest up;
  up.side = 0;
  up.present = 67;
  up.other = 60;
  up.melody = 64;
  up.chordPcs = kCTriad;
  up.cap = 84;
  EXPECT_DOUBLE_EQ(both::side_candidate_cost(up, 67).first, 0);
  EXPECT_DOUBLE_EQ(both::side_candidate_cost(up, 68).first, 15);
  EXPECT_DOUBLE_EQ(both::side_candidate_cost(up, 65).first, 2016);
  const auto list = both::build_side_candidates(ctx, up);
  EXPECT_LE(list.size(), 28u);
  EXPECT_EQ(list.front(), 67);
  for (const double p : list) EXPECT_GT(p, 64);
  up.thirdsOnly = true;
  for (const double p : both::build_side_candidates(ctx, up)) EXPECT_TRUE(p == 67 || p == 79 || p == 68 || p == 80) << p;
  // Nothing survives: the target m + 4, raised to the floor.
  auto narrow = ctx;
  narrow.harmonyMinPitchUpper = 100;
  up.thirdsOnly = false;
  EXPECT_EQ(both::build_side_candidates(narrow, up), std::vector<double>{100});

  struct Floor {
    double m, floor;
  };
  const Floor floors[] = {{40, 31}, {48, 31}, {55, 33}, {62, 34}, {63, 28}, {70, 28}};
  for (const Floor& f : floors) EXPECT_EQ(both::lower_floor(ctx, f.m), f.floor) << f.m;

  // Near the ceiling of 84: a harsh gap or a melody at the top raises the cap.
  EXPECT_EQ(both::upper_cap(ctx, 83, 85, 96), 108);
  EXPECT_EQ(both::upper_cap(ctx, 83, 86, 96), 84);
  EXPECT_EQ(both::upper_cap(ctx, 86, 80, 96), 108);
  EXPECT_EQ(both::upper_cap(ctx, 70, 74, 96), 84);
}

TEST(ThirdsBothCosts, PreferredGapsAndWindowTerms) {
  const std::vector<double> d_minor = {2, 5, 9};
  // The compact split over D with D minor is (3, 5): the fourth below is no
  // third, so that side falls back to both thirds.
  EXPECT_EQ(both::side_preferred_gaps(kCMajor, d_minor, true, 62), std::vector<double>{3});
  EXPECT_EQ(both::side_preferred_gaps(kCMajor, d_minor, false, 62), (std::vector<double>{3, 4}));

  const std::optional<std::vector<double>> no_scale;
  EXPECT_TRUE(std::isinf(both::score_window_pair({67, 60}, kCTriad, no_scale, both::Pair{55, 60}, std::nullopt,
                                                 {67, 60})));
  EXPECT_DOUBLE_EQ(both::score_window_pair({67, 60}, kCTriad, no_scale, both::Pair{56, 60}, std::nullopt, {67, 60}),
                   0.22 * 181.5);
  EXPECT_TRUE(std::isinf(both::score_window_pair({67, 60}, kCTriad, no_scale, std::nullopt, both::Pair{67, 72},
                                                 {67, 60})));
  // A major third under the melody but only 4 under the upper voice.
  EXPECT_TRUE(std::isinf(both::score_third_below_candidate(64, 64, 60, 64, 60, kCTriad, std::nullopt, std::nullopt, 60)));
  EXPECT_TRUE(std::isfinite(both::score_third_below_candidate(64, 67, 60, 64, 60, kCTriad, std::nullopt, std::nullopt,
                                                              60)));
}

TEST(ThirdsBothCosts, LateRepairCosts) {
  // The compact-thirds repair prices the present pair (upper, lower) on top of
  // its window cost.
  struct PresentCase {
    both::Pair pair;
    double window, cost;
  };
  const PresentCase present[] = {
      {{71, 64}, 0, 0},
      {{71, 64}, 5.5, 5.5},
      // 7 under the melody: 520 + 36·3 for the width, 900 for the class.
      {{71, 60}, 0, 628 + 900},
      // 6 above: 620 + 44·2 and 900.
      {{73, 64}, 0, 708 + 900},
  };
  for (const PresentCase& c : present)
    EXPECT_DOUBLE_EQ(both::compact_repair_present_cost(c.window, c.pair, 67), c.cost)
        << c.pair.first << "," << c.pair.second;

  // The lexicographic fallback's fit under melody 60 with a third above and a
  // third or fourth below preferred.
  const std::vector<double> gaps_a = {4};
  const std::vector<double> gaps_b = {3, 4};
  const std::optional<std::vector<double>> no_scale;
  const std::optional<std::vector<double>> c_major = kCMajor;
  struct FitCase {
    both::Pair pair;
    const std::optional<std::vector<double>>* scale;
    double cost;
  };
  const FitCase fits[] = {
      {{64, 57}, &no_scale, 0},
      {{65, 57}, &no_scale, 1400 + 80},  // a span of 8 is no clash
      {{63, 57}, &no_scale, 1480 + 1800},  // a span of 6 is
      {{63, 57}, &c_major, 3280 + 1200},
      {{60, 57}, &no_scale, 2400 + 1400 + 80 * 4},
  };
  for (const FitCase& c : fits)
    EXPECT_DOUBLE_EQ(both::lexicographic_fit_cost(c.pair, 60, gaps_a, gaps_b, *c.scale), c.cost)
        << c.pair.first << "," << c.pair.second;
}

// Voices far from the melody are brought to a third above and a third or
// fourth below it; a clean pair of thirds is kept as it is.
TEST(ThirdsBothPass, GreedyRepairSurroundsTheMelodyInThirds) {
  const std::vector<Note> melody = line({64, 65, 67, 69, 67});
  std::vector<OutputHarmonyVoice> voices = {{"harmony-1", line({79, 69, 71, 84, 71})},
                                            {"harmony-2", line({48, 50, 64, 50, 64})}};
  const std::vector<cm::MetaChordState> chords = {{0, "I", std::nullopt}, {1, "IV", std::nullopt},
                                                  {2, "I", std::nullopt}, {3, "IV", std::nullopt},
                                                  {4, "I", std::nullopt}};
  const auto args = pass_args(melody, chords, 84);
  both::apply_simple_harmony_3rds_2v_both_final_pass_cleanup(voices, 2, args);
  for (std::size_t i = 0; i < melody.size(); ++i) {
    const double m = melody[i].pitch;
    const double up = voices[0].notes[i].pitch - m;
    const double down = m - voices[1].notes[i].pitch;
    EXPECT_TRUE(up == 3 || up == 4) << i << ": " << voices[0].notes[i].pitch << " over " << m;
    EXPECT_TRUE(down >= 3 && down <= 5) << i << ": " << voices[1].notes[i].pitch << " under " << m;
  }
  const auto kept = voices;
  both::apply_simple_harmony_3rds_2v_both_final_pass_cleanup(voices, 2, args);
  EXPECT_EQ(voices, kept);
}

// Pairs that jump between registers come out without a step of an octave in
// either voice, each voice on its side of the melody.
TEST(ThirdsBothPass, NoOctaveStepsLeft) {
  const std::vector<Note> melody = line({60, 62, 64, 65, 67, 65, 64, 62, 60});
  std::vector<OutputHarmonyVoice> voices = {{"harmony-1", line({64, 77, 67, 81, 71, 69, 79, 65, 76})},
                                            {"harmony-2", line({57, 47, 60, 50, 64, 50, 60, 47, 57})}};
  const std::vector<cm::MetaChordState> chords = {{0, "I", std::nullopt}, {2, "I", std::nullopt},
                                                  {4, "V", std::nullopt}, {6, "I", std::nullopt},
                                                  {8, "I", std::nullopt}};
  const auto args = pass_args(melody, chords, 84);
  both::apply_simple_harmony_3rds_2v_both_final_pass_cleanup(voices, 2, args);
  for (std::size_t i = 1; i < melody.size(); ++i) {
    EXPECT_LT(std::fabs(voices[0].notes[i].pitch - voices[0].notes[i - 1].pitch), 12) << i;
    EXPECT_LT(std::fabs(voices[1].notes[i].pitch - voices[1].notes[i - 1].pitch), 12) << i;
    EXPECT_GT(voices[0].notes[i].pitch, melody[i].pitch) << i;
    EXPECT_LT(voices[1].notes[i].pitch, melody[i].pitch) << i;
  }
}

TEST(ThirdsBothPass, CountsEachLeapWindowItSearches) {
  const std::vector<Note> melody = line({60, 84, 60, 84, 60, 84});
  const std::vector<OutputHarmonyVoice> start = {{"harmony-1", line({64, 88, 64, 88, 64, 88})},
                                                 {"harmony-2", line({57, 81, 57, 81, 57, 81})}};
  const std::vector<cm::MetaChordState> chords = {{0, "I", std::nullopt}};
  const auto args = pass_args(melody, chords, 96);
  namespace wc = harmony_core::engine::work_count;
  // The melody leaps an octave at every note, so the pairs do too: past its
  // per-position charge the pass counts the windows it searches, and with
  // room for the positions alone the first window spends the budget.
  const std::uint64_t positions = 6 * 4900;
  for (const bool room : {true, false}) {
    auto voices = start;
    wc::RequestScope request;
    if (!room) wc::advance_passes(wc::kRequestBudget - positions);
    both::apply_simple_harmony_3rds_2v_both_final_pass_cleanup(voices, 2, args);
    if (room) {
      EXPECT_GT(wc::request_work(), positions);
      EXPECT_FALSE(wc::request_spent());
    } else {
      EXPECT_TRUE(wc::request_spent());
    }
  }
}
