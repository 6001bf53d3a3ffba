/*
 * Exercises the probes for quality metrics, candidate choice, iteration phases and the finalizer
 * that turns tier-2 output into tier-3 output. Simple calls are table rows of JSON input and
 * expected text. For the finalizer, C++ records are filled in, written to JSON, sent through the
 * probe and read back, so whole structures can be compared. A helper supplies a one-chord tier-1
 * plan to the calls that need chord tones.
 */
#include <gtest/gtest.h>

#include <string>

#include "planning/tier1_orchestrator.hpp"
#include "request/input_adapter.hpp"
#include "voicing/tier3_types.hpp"
#include "tessiro/json/record.hpp"

#include "support/probe_test_support.hpp"

namespace {

// The moves are 2, 3 and 0 semitones. The expected ratio of two thirds therefore counts the
// repeated 65 as stepwise and the minor third from 62 to 65 as a leap.
const std::string kStepVoice =
    R"({"notes":[{"pitch":60,"start":0,"duration":1,"isChordTone":true},)"
    R"({"pitch":62,"start":1,"duration":1,"isChordTone":true},{"pitch":65,"start":2,"duration":1,"isChordTone":true},)"
    R"({"pitch":65,"start":3,"duration":1,"isChordTone":true}],"voiceIndex":0,"range":{"min":48,"max":72}})";

TEST(ProbeTier3, PlainProbes) {
  // No voices gives a ratio of 0, not a division by zero. Scores 1, 3, 3 pick 64, so the first of
  // equal scores wins. A difference of 0.5 converges with a third argument of 0.5 but not with
  // 0.4. The chord "I" in the range 60 to 72 yields both 60 and 72, so the range includes its
  // ends.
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

TEST(ProbeTier3, QualityMetricsAlwaysCarryThePhraseArc) {
  // Even with no voices and a null third argument, the phrase-arc members are present with middle
  // values: 50 for the score and 0.5 for the averages.
  probe_test::run_cases({
      {"qualityMetrics.computeQualityMetrics", "[[],[60,62],null]",
       R"({"contraryMotionRatio":0,"stepwiseMotionRatio":0,"commonToneRetention":0,"spacingQuality":1,)"
       R"("parallelPerfectViolations":0,"voiceCrossingViolations":0,"leapRecoveryRate":0,"overallScore":50,)"
       R"("phraseArcScore":50,"avgBuildQuality":0.5,"avgResolutionQuality":0.5})",
       ""},
  });
}

TEST(ProbeTier3, RefusedInputs) {
  const auto phase = harmony_core::api::probe_registry("blockedGibbsSampler.selectDefectPositions");
  ASSERT_TRUE(phase.has_value());
  // Phase names are case-sensitive: "polish" is what getIterationPhase returns, and the
  // capitalised form is refused as an unknown variant.
  auto r = (*phase)(tsr::json::parse(R"([[],8,"Polish"])").value());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("unknown variant `Polish`"), std::string::npos) << r.error();
  const auto score = harmony_core::api::probe_registry("qualityMetrics.calculateOverallScore");
  ASSERT_TRUE(score.has_value());
  // Every metric but leapRecoveryRate is supplied here, and the refusal has to name that field, so
  // it is required and not defaulted to 0.
  r = (*score)(tsr::json::parse(R"([{"contraryMotionRatio":1,"stepwiseMotionRatio":1,"commonToneRetention":2,)"
                                R"("spacingQuality":1,"parallelPerfectViolations":5,"voiceCrossingViolations":0,)"
                                R"("overallScore":0}])")
                   .value());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("leapRecoveryRate"), std::string::npos) << r.error();
}

// Compared as exact text, so member order counts. Unlike the metrics computed for no voices, which
// score 50, this fixed record has an overallScore of 100 and no phrase-arc members.
const std::string kEmptyOutput =
    R"({"voices":[],"chordStates":[],"refinementIterations":0,"qualityScore":{"contraryMotionRatio":0,)"
    R"("stepwiseMotionRatio":0,"commonToneRetention":0,"spacingQuality":1,"parallelPerfectViolations":0,)"
    R"("voiceCrossingViolations":0,"leapRecoveryRate":0,"overallScore":100},"metadata":{"tier3Time":0,)"
    R"("converged":true,"repairIterations":0,"relaxationLevel":0,"constraintsRelaxed":[],"fallbackUsed":false}})";

// A tier-1 plan whose skeleton is the one chord `symbol` at beat 0 in C major.
std::string tier1_with(const char* symbol) {
  harmony_core::engine::tier1_orchestrator::Tier1Result tier1;
  // The fields are filled by position, so the order must follow the struct. The symbol decides
  // which pitch classes the plan contributes: "V" brings 7, 11 and 2, and "I" brings 0, 4 and 7.
  tier1.harmonicSkeleton.skeleton.push_back({0, symbol, "tonic", false, 1, "root", std::nullopt});
  return tsr::json::to_string(tsr::json::write_record(tier1));
}

TEST(ProbeTier3, FinalizerEmptyOutputAndAugmentedScale) {
  // The empty-output probe ignores its argument, so an array, an object and null all give the same
  // record. For the scale, [0,4,4,7] reduces to 0, 4, 7; of the V chord's 7, 11 and 2 the 7 is
  // already there, and the others are appended in chord order, unsorted.
  probe_test::run_cases({
      {"oraclePostGenerationFinalizer.createOracleEmptyOutput", "[]", kEmptyOutput.c_str(), ""},
      {"oraclePostGenerationFinalizer.createOracleEmptyOutput", "[1, 2]", kEmptyOutput.c_str(), ""},
      {"oraclePostGenerationFinalizer.createOracleEmptyOutput", "{}", kEmptyOutput.c_str(), ""},
      {"oraclePostGenerationFinalizer.createOracleEmptyOutput", "null", kEmptyOutput.c_str(), ""},
      // Scale first (repeats dropped), then the skeleton's chord tones not yet in it.
      {"oraclePostGenerationFinalizer.computeOracleAugmentedScale", "[[0, 4, 4, 7], " + tier1_with("V") + "]",
       "[0,4,7,11,2]", ""},
      {"oraclePostGenerationFinalizer.computeOracleAugmentedScale", "[[0, 4, 7]]", nullptr,
       "invalid length 1, expected a tuple of size 2"},
      {"oraclePostGenerationFinalizer.createOracleTier2ToTier3Passthrough", "[{}, [60]]", nullptr,
       "missing field `voices`"},
  });
}

TEST(ProbeTier3, FinalizerPassthroughAndChordToneSnap) {
  namespace eng = harmony_core::engine;
  eng::tier2_types::Tier2Output tier2;
  // Each note is pitch, start, duration and chord-tone flag; after the notes come the voice index
  // and the range 48 to 72.
  tier2.voices.push_back({{{55, 0, 1, true}, {59, 1, 1, true}}, 0, {48, 72}});
  tier2.chordStates.push_back({0, "I", {55}, 0});
  // These metadata values differ from those of an empty output (0, an empty list and false), so a
  // field that was reset and not carried over would show.
  tier2.metadata.relaxationLevel = 2;
  tier2.metadata.constraintsRelaxed = {"spacing"};
  tier2.metadata.fallbackUsed = true;
  const auto pass = (*harmony_core::api::probe_registry(
      "oraclePostGenerationFinalizer.createOracleTier2ToTier3Passthrough"))(
      tsr::json::parse("[" + tsr::json::to_string(tsr::json::write_record(tier2)) + ", [64, 65]]").value());
  ASSERT_TRUE(pass.ok()) << pass.error();
  // Reading the answer back as a tier-3 record checks that it is complete, and lets the
  // comparisons below work on structures instead of text.
  const auto out = tsr::json::read_record<eng::tier3_types::Tier3Output>(pass.value());
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out.value().voices, tier2.voices);
  EXPECT_EQ(out.value().chordStates, tier2.chordStates);
  // Passing through performs no refinement, so the iteration count is 0 and the result already
  // counts as converged.
  EXPECT_EQ(out.value().refinementIterations, 0);
  EXPECT_TRUE(out.value().metadata.converged);
  EXPECT_EQ(out.value().metadata.relaxationLevel, 2);
  EXPECT_EQ(out.value().metadata.constraintsRelaxed, tier2.metadata.constraintsRelaxed);
  EXPECT_TRUE(out.value().metadata.fallbackUsed);
  // The phrase-arc score is optional in the record, so its presence shows that the passthrough
  // fills it in.
  EXPECT_TRUE(out.value().qualityScore.phraseArcScore.has_value());

  // A D under a C-major chord: snapped for "basic-triads", kept for a preset outside the snap's list.
  eng::tier3_types::Tier3Output output;
  // One voice with one note, 62, which is scale step D but not part of the C chord. The request
  // built next agrees with it: one voice, and one melody note, 72, at the same beat.
  output.voices.push_back({{{62, 0, 1, true}}, 0, {48, 72}});
  eng::input_adapter::OracleInput in;
  in.melodyNotes.push_back({72, 0, 1, {}, {}});
  in.melodyPitches = {72};
  in.voiceCount = 1;
  in.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
  in.placement = "below";
  // Captures the request by reference and overwrites its preset, so each call leaves its preset
  // behind. The last table below therefore serialises the request with "jazz-voicings".
  const auto snap = [&](const char* preset) {
    in.preset = preset;
    const std::string args = "[" + tsr::json::to_string(tsr::json::write_record(output)) + "," +
                             tsr::json::to_string(tsr::json::write_record(in)) + "," + tier1_with("I") + "]";
    auto r = (*harmony_core::api::probe_registry("oraclePostGenerationFinalizer.applyOracleChordToneSnapIfNeeded"))(
        tsr::json::parse(args).value());
    // A fatal assertion would need a void function, and this lambda returns a record, so the check
    // is non-fatal and prints the error only on failure.
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return tsr::json::read_record<eng::tier3_types::Tier3Output>(r.value()).value();
  };
  const double snapped = snap("basic-triads").voices.at(0).notes.at(0).pitch;
  // 62 lies two semitones from both 60 and 64, so the test accepts any tone of the chord in that
  // octave and does not fix the direction of the snap.
  EXPECT_TRUE(snapped == 60 || snapped == 64 || snapped == 67) << snapped;
  // The whole record is compared, so a preset outside the list must leave every field untouched,
  // not just the pitch.
  EXPECT_EQ(snap("jazz-voicings"), output);

  // The tier-1 plan is left out here. It is a required third argument, so the call is refused for
  // its length whatever the preset.
  probe_test::run_cases({
      {"oraclePostGenerationFinalizer.applyOracleChordToneSnapIfNeeded",
       "[" + tsr::json::to_string(tsr::json::write_record(output)) + "," +
           tsr::json::to_string(tsr::json::write_record(in)) + "]",
       nullptr, "invalid length 2, expected a tuple of size 3"},
  });
}

}  // namespace
