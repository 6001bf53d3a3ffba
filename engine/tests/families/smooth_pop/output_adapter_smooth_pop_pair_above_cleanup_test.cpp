#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_cleanup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_cleanup_scoring.hpp"
#include "support/smooth_pop_support.hpp"

namespace pc = harmony_core::engine::output_adapter_smooth_pop_pair_above_cleanup;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;
using smooth_pop_support::Lines;
using smooth_pop_support::pitches;
using smooth_pop_support::voices_of;

namespace {

pc::CleanupFrame c_major() {
  pc::CleanupFrame f;
  f.scale = std::vector<double>(smooth_pop_support::kCMajorScale);
  return f;
}

const pc::CleanupChord kTonic{{0, 4, 7}, 0, 4, 7};
const pc::CleanupChord kLeadingTone{{11, 2, 5}, 11, 2, 5};

struct Cleanup : smooth_pop_support::PassRequest {
  Lines operator()() const {
    return smooth_pop_support::run_pass<pc::SmoothPopPairAboveCleanupArgs>(
        *this, pc::run_output_adapter_smooth_pop_pair_above_cleanup_finalization_passes, [](auto&) {});
  }
};

}  // namespace

TEST(SmoothPopPairAboveCleanupScoring, CeilingFollowsTheRoomAboveTheMelody) {
  const auto f = c_major();
  // 76 and 81 fit under 84 above a melody of 72.
  EXPECT_EQ(pc::pair_ceiling(f, 72), 84);
  // Above 82 only 83 and 84 lie under 84, both clashing: the adaptive ceiling 91 takes over.
  EXPECT_EQ(pc::pair_ceiling(f, 82), 91);
  // A clean pair above 72 over C major: the pair may not sit low.
  EXPECT_FALSE(pc::low_pair_allowed(f, 72, 60, 64, kTonic.pcs));
}

TEST(SmoothPopPairAboveCleanupScoring, CandidatesStayAboveUnlessAllowedLow) {
  const auto f = c_major();
  for (const int voice : {0, 1}) {
    const auto list = pc::pair_candidates(f, voice, voice == 0 ? 76 : 84, voice == 0 ? 84 : 76, 72, kTonic, false);
    ASSERT_FALSE(list.empty());
    EXPECT_LE(list.size(), 18u);
    for (const double x : list) {
      EXPECT_GT(x, 72) << voice;
      EXPECT_LE(x, 84) << voice;
    }
  }
  const auto low = pc::pair_candidates(f, 0, 64, 76, 72, kTonic, true);
  EXPECT_TRUE(std::any_of(low.begin(), low.end(), [](double x) { return x < 72; }));
  // A floor above the ceiling leaves nothing: the single pitch max(min(current, ceiling), floor).
  auto high_floor = f;
  high_floor.floor = 90;
  EXPECT_EQ(pc::pair_candidates(high_floor, 1, 80, 76, 72, kTonic, false), (std::vector<double>{90}));
  high_floor.floor = 86;
  EXPECT_EQ(pc::pair_candidates(high_floor, 1, 70, 76, 72, kTonic, true), (std::vector<double>{86}));
}

TEST(SmoothPopPairAboveCleanupScoring, CandidateRankTerms) {
  const auto f = c_major();
  // Upper voice at 76 over melody 72: a chord tone 4 above, in the bonus window.
  EXPECT_EQ(pc::candidate_rank(f, 1, 76, 76, 72, 84, kTonic.pcs, false), 30 - 56);
  // Lower voice at 86: off the chord, over the base ceiling by 2.
  EXPECT_EQ(pc::candidate_rank(f, 0, 86, 80, 72, 91, kTonic.pcs, false), 6 + 26 + 8 * 6 + 54 + 48);
  // Upper voice below the melody: 380 under the base ceiling, 1280 over it.
  EXPECT_EQ(pc::candidate_rank(f, 1, 67, 67, 72, 84, kTonic.pcs, true), 0 + 10 * 0 + 380);
  EXPECT_EQ(pc::candidate_rank(f, 1, 67, 67, 72, 91, kTonic.pcs, true), 1280);
}

TEST(SmoothPopPairAboveCleanupScoring, PairCostWorkedValues) {
  const auto f = c_major();
  // Unison on G over a melody C: 2400 + 900 + 2200 for the unison, 240 for
  // one chord tone, 220 for the missing third over the root, 30·3 spacing.
  EXPECT_DOUBLE_EQ(pc::pair_cost(f, 79, 79, 79, 79, 72, kTonic, 1, false), 6050);

  // A tritone inside the diminished chord, both voices above the melody and
  // distinct chord tones: the 1400 goes only with the flag set.
  auto ok = f;
  ok.diminishedTritoneOk = true;
  EXPECT_DOUBLE_EQ(pc::pair_cost(f, 77, 83, 77, 83, 72, kLeadingTone, 1, false) -
                       pc::pair_cost(ok, 77, 83, 77, 83, 72, kLeadingTone, 1, false),
                   1400);
  EXPECT_DOUBLE_EQ(pc::pair_cost(f, 77, 83, 77, 83, 72, kTonic, 1, false),
                   pc::pair_cost(ok, 77, 83, 77, 83, 72, kTonic, 1, false));
}

TEST(SmoothPopPairAboveCleanupScoring, StrongBeats) {
  const auto f = c_major();
  // G and C over a melody D: both chord tones, the melody not on the root.
  const double weak = pc::pair_cost(f, 79, 84, 79, 84, 74, kTonic, 1, false);
  for (const auto& [t, strong] : std::vector<std::pair<double, bool>>{
           {0, true}, {2, true}, {4, true}, {6, true}, {-4, true}, {1, false}, {3, false}, {2.5, false}, {-2, false}})
    EXPECT_DOUBLE_EQ(pc::pair_cost(f, 79, 84, 79, 84, 74, kTonic, t, false) - weak, strong ? -36 : 0) << t;
}

TEST(SmoothPopPairAboveCleanup, HarshRepairTakesTheNearestLowerOnTies) {
  const std::optional<std::vector<double>> scale = std::vector<double>(smooth_pop_support::kCMajorScale);
  // 72 and 76 are both 2 from 74 and chord tones; 74 itself pays 80 off the chord.
  EXPECT_EQ(pc::harsh_repair_pitch(true, 74, 65, 84, 64, 60, kTonic.pcs, scale), 72);
  // Lower side: between the melody and the partner; G beats F (off the chord) and E (farther).
  EXPECT_EQ(pc::harsh_repair_pitch(false, 66, 61, 72, 76, 60, kTonic.pcs, scale), 67);
  EXPECT_EQ(pc::harsh_repair_pitch(false, 66, 61, 62, 76, 60, kTonic.pcs, scale), std::nullopt);
}

TEST(SmoothPopPairAboveCleanup, GateAndSettledResultsLeaveTheVoices) {
  const Lines bad = {{60, 80, 70}, {62, 78, 74}};
  const Cleanup base{{{72, 74, 76}, bad}};
  auto both = base;
  both.placement = "both";
  auto three = base;
  three.voice_count = 3;
  auto other = base;
  other.preset = "close-harmony";
  auto no_melody = base;
  no_melody.melody = {};
  auto no_chords = base;
  no_chords.chords = {};
  for (const auto& run : {both, three, other, no_melody, no_chords}) EXPECT_EQ(run(), bad);
  EXPECT_NE(base(), bad);
  // Everything above the melody and under the adaptive ceiling, one melody
  // note at 86: nothing changes, not even the crossed pair at the first note.
  const Lines settled = {{90, 88, 95}, {89, 92, 99}};
  EXPECT_EQ((Cleanup{{{86, 84, 90}, settled}}()), settled);
}

TEST(SmoothPopPairAboveCleanup, KeepsGoodPairsAndOrdersTheRest) {
  const std::vector<double> melody = {72, 74, 76, 77, 79, 76, 74, 72};
  const Lines lines = {{76, 60, 84, 70, 81, 77, 79, 76}, {84, 62, 79, 81, 74, 83, 76, 84}};
  const Cleanup run{{melody, lines, {{0, "I", {}}, {2, "IV", {}}, {4, "V", {}}, {6, "I", {}}}}};
  const Lines out = run();
  EXPECT_EQ(out[0][0], 76);  // E and C over C: every rule holds
  EXPECT_EQ(out[1][0], 84);
  for (std::size_t i = 0; i < melody.size(); ++i) EXPECT_LE(out[0][i], out[1][i]) << i;
  EXPECT_EQ(run(), out);
}
