/*
 * Runs tier-3 scoring, sampling and refinement probes on small inputs and checks the exact JSON
 * answer or error. Most rows go through run_cases as probe name, input, expected answer and
 * expected error, with a null answer for a refusal. The last test calls two probes directly
 * because it matches just a part of the error text.
 */
#include <gtest/gtest.h>

#include <string>

#include "probe_test_support.hpp"

namespace {

// The moves are 2, 3 and 0 semitones. The expected ratio of 2/3 means that the repeated 65 counts
// as stepwise and the move of 3 does not.
const std::string kStepVoice =
    R"({"notes":[{"pitch":60,"start":0,"duration":1,"isChordTone":true},)"
    R"({"pitch":62,"start":1,"duration":1,"isChordTone":true},{"pitch":65,"start":2,"duration":1,"isChordTone":true},)"
    R"({"pitch":65,"start":3,"duration":1,"isChordTone":true}],"voiceIndex":0,"range":{"min":48,"max":72}})";

TEST(ProbeTier3, PlainProbes) {
  probe_test::run_cases({
      {"qualityMetrics.calculateStepwiseMotionRatio", "[[" + kStepVoice + "]]", "0.6666666666666666", ""},
      {"qualityMetrics.calculateStepwiseMotionRatio", "[[]]", "0", ""},
      {"qualityMetrics.countParallelPerfectViolations", "[[" + kStepVoice + "],null]", "0", ""},
      {"candidateScoring.selectBestCandidate", "[[60,64,67],[1,3,3]]", "64", ""},
      {"candidateScoring.selectBestCandidate", "[[],[]]", nullptr, "Cannot select from empty candidates array"},
      {"candidateScoring.selectBestCandidate", "[[60],[1,2]]", nullptr,
       "Candidates and scores arrays must have same length (got 1 and 2)"},
      {"blockedGibbsSampler.getIterationPhase", "[26,100]", "\"refinement\"", ""},
      {"blockedGibbsSampler.getIterationPhase", "[3,0]", "\"polish\"", ""},
      {"blockedGibbsSampler.getBlockSizeForIteration", "[7,8,0.5]", "2", ""},
      {"bidirectionalRefinement.hasConverged", "[1,1.5,0.5]", "true", ""},
      {"bidirectionalRefinement.hasConverged", "[1.5,1,0.4]", "false", ""},
      {"defectScanner.buildScanConfig", "[null]",
       R"({"allowParallelPerfects":false,"checkLockstep":true,"minSpacing":0,"maxUpperSpacing":12,"maxBassSpacing":19})",
       ""},
      {"tier3PhraseArcScoring.evaluatePhraseArc",
       R"([{"positions":[],"tensionValues":[],"targetTensions":[],"chordFunctions":[],"endingInterval":0}])",
       R"({"overall":50,"buildQuality":0.5,"climaxQuality":0.5,"resolutionQuality":0.5,"climaxPosition":0,"tensionAlignment":0.5})",
       ""},
      {"candidateScoring.getCandidatesForPosition", R"([99,0,"I",{"min":60,"max":72},0,false,null])",
       "[60,64,67,72]", ""},
  });
}

// The third argument is null and there are no voices, yet the three phrase-arc keys are present
// with their neutral values. Spacing counts as perfect at 1 when there is nothing to space.
TEST(ProbeTier3, QualityMetricsAlwaysCarryThePhraseArc) {
  probe_test::run_cases({
      {"qualityMetrics.computeQualityMetrics", "[[],[60,62],null]",
       R"({"contraryMotionRatio":0,"stepwiseMotionRatio":0,"commonToneRetention":0,"spacingQuality":1,)"
       R"("parallelPerfectViolations":0,"voiceCrossingViolations":0,"leapRecoveryRate":0,"overallScore":50,)"
       R"("phraseArcScore":50,"avgBuildQuality":0.5,"avgResolutionQuality":0.5})",
       ""},
  });
}

// Variant names are case-sensitive: the phase is spelt "polish" in the answers above, so "Polish"
// is unknown.
TEST(ProbeTier3, RefusedInputs) {
  const auto phase = harmony_core::api::probe_registry("blockedGibbsSampler.selectDefectPositions");
  ASSERT_TRUE(phase.has_value());
  auto r = (*phase)(tsr::json::parse(R"([[],8,"Polish"])").value());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("unknown variant `Polish`"), std::string::npos) << r.error();
  const auto score = harmony_core::api::probe_registry("qualityMetrics.calculateOverallScore");
  ASSERT_TRUE(score.has_value());
  // leapRecoveryRate is the key left out, and the error has to name it.
  r = (*score)(tsr::json::parse(R"([{"contraryMotionRatio":1,"stepwiseMotionRatio":1,"commonToneRetention":2,)"
                                R"("spacingQuality":1,"parallelPerfectViolations":5,"voiceCrossingViolations":0,)"
                                R"("overallScore":0}])")
                   .value());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("leapRecoveryRate"), std::string::npos) << r.error();
}

}  // namespace
