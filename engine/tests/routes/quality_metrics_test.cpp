/*
 * Checks the numeric scores given to generated harmony against small hand-worked lines, from
 * single ratios and violation counts up to the combined overall score and the phrase arc rating.
 * The voice() helper turns a pitch list into notes that go straight into the scoring functions,
 * and the results are mostly compared with exact values. The cases share no state, so they can run
 * in any order. The last one feeds tension values directly, with no voices involved.
 */
#include "routes/quality_metrics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "routes/tier3_phrase_arc_scoring.hpp"

namespace qm = harmony_core::engine::quality_metrics;
namespace arc = harmony_core::engine::tier3_phrase_arc_scoring;
using harmony_core::engine::tier2_types::HarmonyVoice;

namespace {

// Starts count up 0, 1, 2 with a length of 1, so notes at the same list position sound together
// across voices. The index, not the list position, decides which voice is meant to be higher.
HarmonyVoice voice(std::vector<double> pitches, double index = 0) {
  HarmonyVoice v;
  v.voiceIndex = index;
  double t = 0;
  for (double p : pitches) v.notes.push_back({p, t++, 1, true});
  return v;
}

TEST(QualityMetrics, NoVoicesGiveTheNeutralRecord) {
  // With no voices to measure, the record must hold finite middle values, not NaN from a zero
  // division, even though the melody has notes.
  const auto m = qm::compute_quality_metrics({}, {60, 62, 64}, std::nullopt);
  EXPECT_EQ(m.contraryMotionRatio, 0);
  EXPECT_EQ(m.stepwiseMotionRatio, 0);
  EXPECT_EQ(m.commonToneRetention, 0);
  EXPECT_EQ(m.spacingQuality, 1);
  EXPECT_EQ(m.parallelPerfectViolations, 0);
  EXPECT_EQ(m.voiceCrossingViolations, 0);
  EXPECT_EQ(m.leapRecoveryRate, 0);
  EXPECT_EQ(m.phraseArcScore, 50);
  EXPECT_EQ(m.avgBuildQuality, 0.5);
  EXPECT_EQ(m.avgResolutionQuality, 0.5);
  EXPECT_EQ(m.overallScore, 50);
}

TEST(QualityMetrics, ContraryStepsAgainstTheMelody) {
  const std::vector<double> melody = {60, 62, 64, 62};
  // The melody moves +2, +2, -2 and the voice -2, -1, +1, so all three moves are contrary and
  // stepwise. A single voice has no pair to judge, which leaves spacing at a full 1.
  const std::vector<HarmonyVoice> voices = {voice({55, 53, 52, 53})};
  EXPECT_EQ(qm::calculate_contrary_motion_ratio(voices, melody), 1);
  EXPECT_EQ(qm::calculate_stepwise_motion_ratio(voices), 1);
  EXPECT_EQ(qm::calculate_spacing_quality(voices), 1);
  // A held note on either side counts half.
  EXPECT_EQ(qm::calculate_contrary_motion_ratio({voice({55, 55})}, {60, 62}), 0.5);
}

TEST(QualityMetrics, SpacingLimitsByPair) {
  struct Case {
    std::vector<std::vector<double>> voices;
    double quality;
  };
  // Quality is the share of neighbouring pairs within their limits. In the third row 86 - 73 = 13
  // breaks the limit of 12, while 73 - 60 = 13 fits the lowest pair's 19, so one pair of two
  // passes.
  const Case cases[] = {
      {{{65, 65}, {60, 60}}, 1},          // a fourth
      {{{73}, {60}}, 1},                  // 13 in the lowest pair (limit 19)
      {{{86}, {73}, {60}}, 0.5},          // 13 between voices 0 and 1 (limit 12)
      {{{62}, {60}}, 0},                  // closer than 3
      {{{80}, {60}}, 0},                  // 20 in the lowest pair
  };
  for (const auto& c : cases) {
    std::vector<HarmonyVoice> vs;
    for (const auto& p : c.voices) vs.push_back(voice(p));
    // The rows have no names, so the voice count and first pitch are printed to tell which one
    // failed.
    EXPECT_EQ(qm::calculate_spacing_quality(vs), c.quality) << vs.size() << " voices, first " << c.voices[0][0];
  }
}

TEST(QualityMetrics, LeapsAndTheirRecovery) {
  EXPECT_EQ(qm::calculate_leap_recovery_rate({voice({60, 67, 66})}), 0);   // 7 is no leap
  EXPECT_EQ(qm::calculate_leap_recovery_rate({voice({60, 68, 66})}), 1);   // 8, then back by 2
  EXPECT_EQ(qm::calculate_leap_recovery_rate({voice({60, 68, 68})}), 0);   // held: not recovered
  EXPECT_EQ(qm::calculate_leap_recovery_rate({voice({60, 68})}), 0);       // last note: counted, unrecovered
  // 68 to 60 falls 8 and is answered by +1, so it recovers. 61 to 70 rises 9 and goes on up to 73,
  // so it does not, and one leap of two gives 0.5.
  EXPECT_EQ(qm::calculate_leap_recovery_rate({voice({68, 60, 61, 70, 73})}), 0.5);
}

TEST(QualityMetrics, CommonTonesStepwiseAndCrossings) {
  // The first voice holds twice and the second once. Those three held moves give 1.5, so this
  // value may exceed 1.
  EXPECT_EQ(qm::calculate_common_tone_retention({voice({60, 60, 60}), voice({55, 55, 57})}), 1.5);
  // The moves are 2, 3 and 0, and the held one stays in the denominator, hence thirds.
  EXPECT_DOUBLE_EQ(qm::calculate_stepwise_motion_ratio({voice({60, 62, 65, 65})}), 2.0 / 3.0);
  // Moves are pooled over the voices: the step of 1 counts and the jump of 10 does not.
  EXPECT_EQ(qm::calculate_stepwise_motion_ratio({voice({60, 61}), voice({60, 70})}), 0.5);
  // Voice index 1 is the lower voice whatever the list order.
  const HarmonyVoice upper = voice({67, 60}, 0);
  const HarmonyVoice lower = voice({60, 64}, 1);
  // The voices stand 67 over 60 on the first beat and 60 under 64 on the second, which makes one
  // crossing.
  EXPECT_EQ(qm::count_voice_crossing_violations({upper, lower}), 1);
  EXPECT_EQ(qm::count_voice_crossing_violations({lower, upper}), 1);
}

TEST(QualityMetrics, ParallelsCountTheMelodyOnlyWhenGiven) {
  // The voice stays a fifth below a rising melody.
  const std::vector<HarmonyVoice> one = {voice({53, 55, 57})};
  // The gap is 7 at three positions, so there are two parallel moves. Without a melody, or with an
  // empty one, a single voice has no partner to move in parallel with.
  EXPECT_EQ(qm::count_parallel_perfect_violations(one, std::vector<double>{60, 62, 64}), 2);
  EXPECT_EQ(qm::count_parallel_perfect_violations(one, std::nullopt), 0);
  EXPECT_EQ(qm::count_parallel_perfect_violations(one, std::vector<double>{}), 0);
  // The melody limits the positions.
  EXPECT_EQ(qm::count_parallel_perfect_violations(one, std::vector<double>{60, 62}), 1);
}

TEST(QualityMetrics, OverallScoreArithmetic) {
  harmony_core::engine::tier3_types::QualityMetrics m;
  m.contraryMotionRatio = 1;
  m.stepwiseMotionRatio = 1;
  m.commonToneRetention = 2;
  m.spacingQuality = 1;
  m.leapRecoveryRate = 1;
  EXPECT_EQ(qm::calculate_overall_score(m), 100);
  m.parallelPerfectViolations = 5;
  EXPECT_EQ(qm::calculate_overall_score(m), 90);
  m.parallelPerfectViolations = 25;  // the term never goes below 0
  m.voiceCrossingViolations = 10;
  // Five parallels cost 10 points. At that rate 25 would cost 50 by themselves, yet the loss here
  // is 35 with ten crossings included, which shows the floor at work.
  EXPECT_EQ(qm::calculate_overall_score(m), 65);
  m.commonToneRetention = std::numeric_limits<double>::quiet_NaN();
  // NaN has to reach the result, so clamping must not turn it into an ordinary score.
  EXPECT_TRUE(std::isnan(qm::calculate_overall_score(m)));
}

TEST(QualityMetrics, ChordTensions) {
  EXPECT_EQ(qm::get_tension_for_chord("I"), 0.2);
  EXPECT_EQ(qm::get_tension_for_chord("V7"), 0.85);
  EXPECT_EQ(qm::get_tension_for_chord("vii\u00b0"), 0.75);
  EXPECT_EQ(qm::get_tension_for_chord("IV"), 0.5);
}

TEST(QualityMetrics, PhraseArcSummaryUsesTheChords) {
  const std::vector<double> melody = {72, 74, 76, 72};
  const std::vector<HarmonyVoice> voices = {voice({64, 65, 67, 64})};
  const auto plain = qm::calculate_phrase_arc_metrics(voices, melody, std::nullopt);
  const auto metrics = qm::compute_quality_metrics(voices, melody, std::nullopt);
  // The full record must carry the same arc score as the direct call when neither is given chords.
  EXPECT_EQ(metrics.phraseArcScore, plain.phraseArcScore);
  std::vector<harmony_core::engine::harmonic_skeleton::SkeletonChord> chords(4);
  const char* symbols[] = {"I", "IV", "V", "I"};
  for (int i = 0; i < 4; ++i) chords[static_cast<std::size_t>(i)].chord = symbols[i];
  const auto planned = qm::calculate_phrase_arc_metrics(voices, melody, chords);
  // By the tensions above, the plan starts at 0.2, reaches 0.5 on IV and is back at 0.2 on the
  // last I. That arch has to beat the score without chords.
  EXPECT_GT(planned.phraseArcScore, plain.phraseArcScore);
  // One melody note has no arc to rate, so the neutral 50 comes back although four chords are
  // given.
  EXPECT_EQ(qm::calculate_phrase_arc_metrics(voices, {72}, chords).phraseArcScore, 50);
}

TEST(PhraseArcScore, WorkedExamples) {
  const auto empty = arc::evaluate_phrase_arc({});
  EXPECT_EQ(empty.overall, 50);
  EXPECT_EQ(empty.buildQuality, 0.5);
  EXPECT_EQ(empty.tensionAlignment, 0.5);

  arc::PhraseHarmonyData d;
  d.tensionValues = {0.3, 0.9, 0.9, 0.1};
  // The peak 0.9 stands at positions 1 and 2, and the earlier one wins the tie.
  EXPECT_EQ(arc::evaluate_phrase_arc(d).climaxPosition, 1);

  // A flat first half scores 0.2 per pair; trend (0) * 2 + 0.3.
  d.tensionValues = {0.5, 0.5, 0.5, 0.5};
  EXPECT_DOUBLE_EQ(arc::evaluate_phrase_arc(d).buildQuality, 0.2 * 0.6 + 0.3 * 0.4);
  d.tensionValues = {0.2, 0.5, 0.8, 0.8, 0.2, 0.2};
  // The first half climbs 0.2, 0.5, 0.8, so its build must land well over the flat line's 0.24.
  EXPECT_GT(arc::evaluate_phrase_arc(d).buildQuality, 0.6);

  // The ending interval counts by its size: -7 like 7.
  d.endingInterval = -7;
  // The tension values stay as set for the climb above, so the differences below come from the
  // ending interval alone.
  const double fifth = arc::evaluate_phrase_arc(d).resolutionQuality;
  d.endingInterval = 7;
  EXPECT_EQ(arc::evaluate_phrase_arc(d).resolutionQuality, fifth);
  d.endingInterval = 6;
  EXPECT_DOUBLE_EQ(arc::evaluate_phrase_arc(d).resolutionQuality, fifth - 0.225);
}

}  // namespace
