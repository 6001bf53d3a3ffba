#include "families/counterpoint/counterpoint_phrase_shape.hpp"
#include "families/counterpoint/counterpoint_single_voice_path_solver.hpp"
#include "families/counterpoint/counterpoint_hybrid_placement.hpp"
#include "routes/counterpoint_repair.hpp"
#include "tessiro/panic.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace shape = harmony_core::engine::counterpoint_phrase_shape;
namespace solver = harmony_core::engine::counterpoint_single_voice_path_solver;
namespace hybrid = harmony_core::engine::counterpoint_hybrid_placement;
using harmony_core::types::Note;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

std::vector<Note> steady(int count, double step, double pitch = 60) {
  std::vector<Note> out;
  for (int i = 0; i < count; ++i) out.push_back(Note{pitch, i * step, step, std::nullopt, std::nullopt});
  return out;
}

}  // namespace

TEST(CounterMelodyPhrases, SegmentsByBoundariesOrFourMeasureGrid) {
  using P = shape::Phrase;
  struct Case {
    std::vector<double> bounds;
    double total;
    std::vector<P> phrases;
  };
  const Case cases[] = {
      {{}, 40, {{0, 16}, {16, 32}, {32, 40}}},
      {{}, 32, {{0, 16}, {16, 32}}},
      {{8, 8.0000001, 0, 40}, 40, {{0, 8}, {8, 40}}},
      {{}, 0, {{0, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(shape::segment_phrases(c.bounds, c.total, 4), c.phrases) << c.total;
}

TEST(CounterMelodyPhrases, DensitiesAndContours) {
  // Three 8-beat phrases; the tune has 8 notes in the first, 4 in the second
  // and none in the third: overall 0.5 a beat, so the factors are 1.5, 1.0, 0.7.
  std::vector<Note> melody = steady(8, 1);
  for (int i = 0; i < 4; ++i) melody.push_back(Note{60, 8.0 + 2 * i, 2, std::nullopt, std::nullopt});
  const std::vector<shape::Phrase> phrases = {{0, 8}, {8, 16}, {16, 24}};
  const auto d = shape::plan_phrase_densities(melody, phrases);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_DOUBLE_EQ(d[0], 1.5);
  EXPECT_DOUBLE_EQ(d[1], 1.0);
  EXPECT_DOUBLE_EQ(d[2], 0.7);
  // Three times the average is clamped at 1.6.
  std::vector<Note> dense = steady(12, 0.5);
  const std::vector<shape::Phrase> two = {{0, 6}, {6, 18}};
  EXPECT_DOUBLE_EQ(shape::plan_phrase_densities(dense, two)[0], 1.6);
  EXPECT_TRUE(shape::plan_phrase_densities(dense, {}).empty());

  const auto contours = shape::plan_phrase_contours(phrases);
  ASSERT_EQ(contours.size(), 3u);
  EXPECT_DOUBLE_EQ(contours[0].peakHeight, 7);
  EXPECT_DOUBLE_EQ(contours[1].peakHeight, 9);
  EXPECT_DOUBLE_EQ(contours[2].peakHeight, 11);
  EXPECT_DOUBLE_EQ(shape::plan_phrase_contours(std::vector<shape::Phrase>{{0, 4}})[0].peakHeight, 7);
  const auto target = shape::contour_target_lookup(phrases, contours);
  EXPECT_NEAR(*target(0), 2.1, 1e-12);
  EXPECT_NEAR(*target(0.62 * 8), 7, 1e-9);
  EXPECT_NEAR(*target(8 + 0.62 * 8), 9, 1e-9);
  EXPECT_FALSE(target(24).has_value());
}

TEST(CounterMelodyPhrases, LocatorFindsTheFirstHoldingPhraseLikeTheScan) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto scan = [](const std::vector<shape::Phrase>& phrases, double t) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < phrases.size(); ++i)
      if (phrases[i].start - 1e-6 <= t && t < phrases[i].end - 1e-6) return i;
    return std::nullopt;
  };
  struct Case {
    std::vector<shape::Phrase> phrases;
    bool ordered;
  };
  const std::vector<Case> cases{
      {{}, true},
      {{{0, 16}, {16, 32}, {32, 40}}, true},           // as the segmentation gives them
      {{{0, 4}, {8, 12}, {12, 12}, {12, 20}}, true},   // a gap and an empty phrase
      {{{0, 16}, {8, 24}, {24, 30}}, false},           // overlapping: the earlier one holds the shared beats
      {{{16, 32}, {0, 16}}, false},                    // out of order
      {{{0, 8}, {8, nan}, {nan, 20}}, false},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const shape::PhraseLocator locator(cases[k].phrases);
    EXPECT_EQ(locator.ordered(), cases[k].ordered) << k;
    for (double t : {-1.0, 0.0, 1e-7, 3.9999995, 4.0, 8.0, 11.9999999, 12.0, 15.9999995, 16.0, 20.0, 31.0, 40.0, nan})
      EXPECT_EQ(locator.find(t), scan(cases[k].phrases, t)) << "case " << k << " t=" << t;
  }
}

TEST(CounterMelodyMotif, ExtractSnapAndAnchors) {
  EXPECT_FALSE(shape::extract_motif(steady(1, 1)).has_value());
  // Equal starts keep their input order; only the first three notes count.
  const std::vector<Note> tune = {{67, 0, 1, {}, {}}, {64, 0, 2, {}, {}}, {65, 1, 0.5, {}, {}}, {40, 2, 1, {}, {}}};
  const auto motif = shape::extract_motif(tune);
  ASSERT_TRUE(motif.has_value());
  EXPECT_EQ(motif->intervals, (std::vector<double>{-3, 1}));
  EXPECT_EQ(motif->durations, (std::vector<double>{1, 2, 0.5}));

  // The two scale snappers break a tie the opposite way on purpose.
  EXPECT_EQ(shape::snap_to_scale(kCMajor, 61), 60);
  EXPECT_EQ(harmony_core::engine::counterpoint_repair::nearest_scale_tone(kCMajor, 61), 62);
  EXPECT_EQ(shape::snap_to_scale({}, 61), 61);

  const auto developed = shape::develop_motif(*motif, 5, kCMajor, 61);
  EXPECT_EQ(developed, (std::vector<shape::MotifAnchor>{{5, 60, 18}, {6, 57, 18}, {7, 57, 18}}));

  // Phrase (0, 4) has slots at 0, 1, 2: the motif fits; phrase (4, 8) has
  // slots at 4 and 5 only: it does not.
  const std::vector<shape::Phrase> phrases = {{0, 4}, {4, 8}};
  const std::vector<double> starts = {0, 1, 2, 4, 5};
  const auto anchors = shape::plan_motif_anchors(motif, phrases, starts, tune, "below", kCMajor);
  // Reference: the last note starting at or before 0 in list order (64), minus 4.
  EXPECT_EQ(anchors, (std::vector<shape::MotifAnchor>{{0, 60, 18}, {1, 57, 18}, {2, 57, 18}}));
  const auto above = shape::plan_motif_anchors(motif, phrases, starts, tune, "above", kCMajor);
  EXPECT_EQ(above.front().pitch, 67);  // 64 + 4 = 68 snaps down to 67
  EXPECT_TRUE(shape::plan_motif_anchors(std::nullopt, phrases, starts, tune, "below", kCMajor).empty());

  const std::vector<shape::MotifAnchor> twice = {{2, 50, 18}, {2, 55, 9}};
  const auto lookup = shape::motif_anchor_lookup(twice);
  EXPECT_EQ(lookup(2), (std::pair<double, double>{55, 9}));
  EXPECT_FALSE(lookup(3).has_value());
}

TEST(CounterpointPathSolver, IntervalClassBySide) {
  struct Case {
    const char* side;
    double a, b, cls;
  };
  const Case cases[] = {{"below", 52, 60, 8}, {"above", 67, 60, 7}, {"both", 55, 60, 5}, {"both", 64, 60, 4}};
  for (const Case& c : cases) EXPECT_EQ(solver::placement_interval_class(c.side, c.a, c.b), c.cls) << c.side;
}

TEST(CounterpointPathSolver, TransitionTerms) {
  using T = solver::Transition;
  struct Case {
    T move;
    double score;
  };
  const Case cases[] = {
      // A whole tone against a static tune note: step + oblique reward.
      {{50, false, 0, 52, false, 60, 60, "below", "below", 22}, 14 + 18},
      // The same step in similar motion into a fifth, coming from a fifth.
      {{55, false, 0, 57, false, 62, 64, "below", "below", 22}, 14 - 20 - 38 - 34},
      // Contrary motion by a third on one side: -8 per semitone beyond 2, +6.
      {{55, false, 0, 52, false, 60, 62, "below", "below", 22}, -8 + 6},
      // Across a side change a leap costs nothing by itself.
      {{55, false, 0, 59, false, 60, 62, "below", "above", 22}, -20},
      // A third repeat pays the penalty on top of -30 and -25.
      {{50, true, 50, 50, true, 60, 60, "below", "below", 22}, -30 - 26 - 25 - 22},
      // A continued run (+12) against a returning pitch two back (-26).
      {{52, true, 50, 54, false, 60, 60, "below", "below", 22}, 14 + 12 + 18},
      {{52, true, 50, 50, false, 60, 60, "below", "below", 22}, 14 - 26 + 18},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(solver::transition_score(c.move), c.score) << c.move.to;
  // Leap limits: 7 on one side, 9 across a change.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(solver::transition_score({50, false, 0, 58, false, 60, 60, "below", "below", 22}), -inf);
  EXPECT_NE(solver::transition_score({50, false, 0, 57, false, 60, 60, "below", "below", 22}), -inf);
  EXPECT_NE(solver::transition_score({50, false, 0, 59, false, 60, 60, "below", "above", 22}), -inf);
  EXPECT_EQ(solver::transition_score({50, false, 0, 60, false, 60, 60, "below", "above", 22}), -inf);
}

TEST(CounterpointPathSolver, BestPathAndMissingPath) {
  const std::vector<double> mel = {60, 60, 60};
  // 52 costs 200 at every slot; staying on 50 pays -55, then -81 and the
  // repeat penalty for the third 50 in a row, so a large penalty makes the
  // line step away and back.
  const auto node = [](std::size_t, double p) { return p == 50 ? 40.0 : -200.0; };
  const std::vector<std::vector<double>> cands = {{50}, {50, 52}, {50, 52}};
  EXPECT_EQ(*solver::solve_voice_path(cands, node, mel, std::nullopt, "below", 0),
            (std::vector<double>{50, 50, 50}));  // -16 against -82
  EXPECT_EQ(*solver::solve_voice_path(cands, node, mel, std::nullopt, "below", 80),
            (std::vector<double>{50, 52, 50}));  // -96 against -82
  const std::vector<std::vector<double>> far = {{40}, {50}};
  EXPECT_FALSE(solver::solve_voice_path(far, node, mel, std::nullopt, "below", 22).has_value());
  const std::vector<std::vector<double>> gap = {{40}, {}};
  EXPECT_FALSE(solver::solve_voice_path(gap, node, mel, std::nullopt, "below", 22).has_value());
  EXPECT_THROW(solver::run_single_voice_counterpoint_path_solver_unimplemented(), tsr::Panic);
}

TEST(CounterpointHybridPlacement, SwitchesSideOnlyAtAnExtremeWithADecentPitch) {
  EXPECT_FALSE(hybrid::in_bad_extreme("above", 104));
  EXPECT_TRUE(hybrid::in_bad_extreme("above", 105));
  EXPECT_TRUE(hybrid::in_bad_extreme("below", 35));
  EXPECT_FALSE(hybrid::in_bad_extreme("below", 36));

  using harmony_core::engine::counterpoint_dyad_reconciliation::Slot;
  const std::vector<Note> tune = {{48, 0, 4, {}, {}}};
  const std::vector<Slot> slots = {{0, 1}, {1, 1}, {2, 1}};
  // The middle slot hit 35; from its neighbours at 45, E 52 lies within 9
  // and is a third above the held 48.
  EXPECT_EQ(hybrid::decide_side_per_slot(slots, std::vector<double>{45, 35, 45}, tune, kCMajor, "below", 36, 80, 4),
            (std::vector<std::string>{"below", "above", "below"}));
  // Neighbours far below: no pitch above 48 lies within 9 of them.
  EXPECT_EQ(hybrid::decide_side_per_slot(slots, std::vector<double>{30, 35, 30}, tune, kCMajor, "below", 36, 80, 4),
            (std::vector<std::string>{"below", "below", "below"}));
  // A ceiling under the tune leaves no decent pitch above it.
  EXPECT_FALSE(hybrid::has_decent_candidate("above", {}, kCMajor, 48, 36, 48, 9, {}, true));
  EXPECT_TRUE(hybrid::has_decent_candidate("above", {}, kCMajor, 48, 36, 60, 9, {}, true));
  // Every structural pitch must be consonant too: D 50 is a second above
  // 48 and E 52 a semitone above the structural 51.
  const std::vector<double> clash = {51};
  EXPECT_FALSE(hybrid::has_decent_candidate("above", clash, kCMajor, 48, 36, 52, 9, {}, true));
  // A huge tune pitch still ends the scan.
  (void)hybrid::has_decent_candidate("below", {}, kCMajor, 1e300, 36, 60, 9, {}, false);
}
