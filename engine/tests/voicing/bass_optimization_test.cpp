/*
 * Checks the reward tables for bass motion, the score of a single bass candidate, the list of
 * alternative basses for a voicing, and the optimizer that picks among them along a line. The
 * scores build on each other: motion and chord-member rewards form a transition, and
 * contrary-motion and step rewards are added for a candidate. The expected numbers are therefore
 * sums that change together when one reward changes.
 */
#include "voicing/bass_line_scoring.hpp"
#include "voicing/bass_optimization.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace harmony_core::engine;
using bass_optimization::BassRegisterConstraint;
using bass_optimization::VoicingNode;

TEST(BassLineScoring, MotionAndTransitionRewards) {
  struct Case {
    double from, to, expected;
  };
  // The reward follows the distance in semitones: a whole step gets the most (10), a fifth gets 9,
  // and a repeated note (-8) or a minor seventh (-5) is penalised.
  for (const Case c : {Case{48, 60, 4}, Case{48, 48, -8}, Case{48, 55, 9}, Case{48, 72, 2}, Case{48, 58, -5},
                       Case{48, 49, 8}, Case{48, 50, 10}, Case{48, 51, 6}, Case{48, 52, 5}, Case{48, 56, 2}}) {
    EXPECT_EQ(bass_line_scoring::score_bass_motion({c.from, c.to}), c.expected) << c.from << "->" << c.to;
  }
  // A fourth up onto the root gives 9 for the motion plus 8 for the root. In the next line a major
  // third gives 5, plus 1 for landing on the chord's third.
  EXPECT_EQ(bass_line_scoring::score_bass_transition(43, 48, 0), 17);
  EXPECT_EQ(bass_line_scoring::score_bass_transition(48, 52, 0), 6);
  EXPECT_EQ(bass_line_scoring::score_bass_transition(43, 52, 0), 3);
  EXPECT_EQ(bass_line_scoring::chord_member_reward(47, 11), 8);
  // A negative pitch has to wrap: -1 is pitch class 11, which takes the penalty against root 0.
  EXPECT_EQ(bass_line_scoring::chord_member_reward(-1, 0), -2);
}

TEST(BassOptimization, CandidateScoreAddsContraryAndStepRewards) {
  const bass_optimization::ResolvedBassOptimizationConfig no_root{false, 8, 5};
  // The root reward is switched off, so this is 8 for the semitone, 8 for moving against a falling
  // melody and 5 for the step.
  EXPECT_EQ(bass_optimization::score_bass_candidate(no_root, 49, 48, 0, -1), 21);
  const bass_optimization::ResolvedBassOptimizationConfig defaults;
  // Whole step 10, minus 2 for a pitch outside the chord, plus 5 for the step. A still or rising
  // melody adds nothing to a rising bass; a falling one adds 8 and gives 21.
  EXPECT_EQ(bass_optimization::score_bass_candidate(defaults, 50, 48, 0, 0), 13);
  EXPECT_EQ(bass_optimization::score_bass_candidate(defaults, 50, 48, 0, 1), 13);
  EXPECT_EQ(bass_optimization::score_bass_candidate(defaults, 50, 48, 0, -1), 21);
}

// The first pitch is the bass. The fixed major quality puts the third 4 and the fifth 7 semitones
// above the root.
VoicingNode voicing(std::vector<double> pitches, std::optional<double> root) {
  VoicingNode v;
  v.pitches = std::move(pitches);
  v.chordRoot = root;
  v.chordQuality = "major";
  return v;
}

TEST(BassOptimization, AlternativesStayBelowUpperVoicesAndOnTheirSide) {
  const auto c_major = voicing({48, 64, 67}, 0);
  const auto alts = bass_optimization::generate_bass_alternatives(c_major, std::nullopt, std::nullopt);
  ASSERT_FALSE(alts.empty());
  // The unchanged voicing comes first, so the list is never empty and the new basses start at
  // index 1.
  EXPECT_EQ(alts.front(), c_major);
  std::vector<double> basses;
  for (std::size_t i = 1; i < alts.size(); ++i) basses.push_back(alts[i].pitches.front());
  // Root, third and fifth in octaves 2 to 4 within 24..55, never the current bass.
  EXPECT_EQ(basses, (std::vector<double>{24, 36, 28, 40, 52, 31, 43, 55}));
  // Indices 1 and 2 hold roots, 3 to 5 thirds and 6 to 8 fifths, which gives the inversions
  // checked here.
  EXPECT_EQ(alts[3].inversion, 1);
  EXPECT_EQ(alts[6].inversion, 2);

  EXPECT_EQ(bass_optimization::generate_bass_alternatives(voicing({48, 64}, std::nullopt), std::nullopt,
                                                          std::nullopt)
                .size(),
            1u);
  // The upper voice at 20 lies under the lowest allowed bass of 24, so just the original remains.
  EXPECT_EQ(bass_optimization::generate_bass_alternatives(voicing({48, 20}, 0), std::nullopt, std::nullopt).size(),
            1u);
  // A bass held above 60 conflicts with the register's top of 55.
  const BassRegisterConstraint above{60, "above", std::nullopt};
  EXPECT_EQ(bass_optimization::generate_bass_alternatives(c_major, above, std::nullopt).size(), 1u);
}

TEST(BassOptimization, OptimizerCountsSwappedPositions) {
  const std::vector<VoicingNode> line{voicing({48, 64, 67}, 0), voicing({48, 65, 69}, 5)};
  // The melody stands still, so contrary motion cannot influence the choice.
  const auto result = bass_optimization::optimize_bass_line(line, std::vector<double>{72, 72}, std::nullopt,
                                                            std::nullopt);
  ASSERT_EQ(result.voicings.size(), 2u);
  // At the second chord the root F (41 or 53) beats the repeated 48.
  EXPECT_EQ(bass_line_scoring::chord_member_reward(result.voicings[1].pitches.front(), 5), 8);
  // The first chord may be swapped as well, hence a lower bound.
  EXPECT_GE(result.swapCount, 1);

  const bass_optimization::BassOptimizationConfig off{std::nullopt, std::nullopt, std::nullopt, false};
  const auto unchanged = bass_optimization::optimize_bass_line(line, std::vector<double>{72, 72}, off, std::nullopt);
  EXPECT_EQ(unchanged.voicings, line);
  EXPECT_EQ(unchanged.swapCount, 0);
}

}  // namespace
