/*
 * Checks bass scoring, candidate building and inversion grouping through their registered probes.
 * Fixed scores and errors go through run_cases, while the candidate test calls its probe twice and
 * compares the two answers.
 */
#include "probe_test_support.hpp"

namespace {

using probe_test::run_cases;

// Root clarity depends on the pitch class above the root: for root 0, 48 is the root and scores 8,
// 43 the fifth and scores 4, 51 the minor third and scores 1, and 50 none of these and scores -2.
// Pitch -1 also scores -2. scoreBassMotion takes its argument as an object or as an array, with
// the same 9.
TEST(VoiceGenerationProbes, BassScores) {
  run_cases({
      {"bassLineScoring.scoreBassRootClarity", "[48, 0]", "8", ""},
      {"bassLineScoring.scoreBassRootClarity", "[43, 0]", "4", ""},
      {"bassLineScoring.scoreBassRootClarity", "[51, 0]", "1", ""},
      {"bassLineScoring.scoreBassRootClarity", "[50, 0]", "-2", ""},
      {"bassLineScoring.scoreBassRootClarity", "[47, 11]", "8", ""},
      {"bassLineScoring.scoreBassRootClarity", "[-1, 0]", "-2", ""},
      {"bassLineScoring.scoreBassTransition", "[48, 48, 0]", "0", ""},
      {"bassLineScoring.scoreBassTransition", "[43, 48, 0]", "17", ""},
      {"bassLineScoring.scoreBassTransition", "[36, 48, 0]", "12", ""},
      {"bassLineScoring.scoreBassMotion", R"([{"prevBass": 43, "currBass": 48}])", "9", ""},
      {"bassLineScoring.scoreBassMotion", "[[43, 48]]", "9", ""},
      {"bassOptimization.scoreBassCandidate", "[50, 48, 0, 0, 0, null]", "13", ""},
      {"bassOptimization.scoreBassCandidate", "[50, 48, 0, 0, 1, null]", "13", ""},
      {"bassOptimization.scoreBassCandidate", "[50, 48, 0, 0, -1, null]", "21", ""},
  });
}

TEST(VoiceGenerationProbes, CandidateBuilders) {
  // A null minimum spacing counts as 2.
  const auto probe = harmony_core::api::probe_registry("perVoiceViterbi.generateDiatonicIntervalCandidates");
  ASSERT_TRUE(probe.has_value());
  const auto run = [&](const char* spacing) {
    auto input = tsr::json::parse(std::string(R"([64, [0,2,4,5,7,9,11], 2, "below", {"min": 40, "max": 84}, 0, [59],)") +
                                  R"( "I", true, )" + spacing + ", null, null, null]");
    auto r = (*probe)(std::move(input).value());
    EXPECT_TRUE(r.ok());
    return tsr::json::to_string(r.value());
  };
  // Comparing the two answers pins the default alone, so the candidate list may change without
  // touching this test.
  EXPECT_EQ(run("null"), run("2"));
}

// The message prints the inversion with six decimals, so 0.5 appears as 0.500000.
TEST(VoiceGenerationProbes, InversionDiversityRefusesBrokenInversions) {
  run_cases({
      {"inversionDiversity.categorizeByInversion",
       R"([[{"pitches":[60],"chordSymbol":"I","position":0,"inversion":0.5}]])", nullptr,
       "voicing inversion must be a whole number from 0, got 0.500000"},
  });
}

}  // namespace
