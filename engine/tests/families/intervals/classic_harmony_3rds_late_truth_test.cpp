#include "families/intervals/output_adapter_classic_harmony_3rds_late_truth.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/interval_pass_fixture.hpp"

namespace lt = harmony_core::engine::output_adapter_classic_harmony_3rds_late_truth;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using interval_pass_fixture::line;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

struct Fixture {
  std::vector<Note> melody;
  std::vector<std::vector<double>> chords;
  lt::ClassicHarmony3rdsLateTruthArgs args(const char* placement) const {
    lt::ClassicHarmony3rdsLateTruthArgs a;
    a.preset = "simple-harmony-3rds";
    a.placement = placement;
    a.melodyNotes = melody;
    a.scalePitchClasses = std::span<const double>(kCMajor);
    a.chordPitchClassesByPosition = std::span<const std::vector<double>>(chords);
    a.rangeContext.harmonyMaxAbove = 84;
    a.rangeContext.harmonyMaxBelow = 84;
    a.harmonyMinPitchBass = 28;
    a.harmonyMinPitchUpper = 40;
    return a;
  }
};

std::vector<double> pitches(const OutputHarmonyVoice& v) {
  std::vector<double> out;
  for (const auto& n : v.notes) out.push_back(n.pitch);
  return out;
}

}  // namespace

TEST(ClassicThirdsLateTruth, OneVoiceBelowAndTheGate) {
  // In C major one third under each note is in the scale: F under A, C under
  // E, A under C; the last note already holds its third.
  const Fixture f{line({69, 64, 72, 76}), {}};
  std::vector<OutputHarmonyVoice> voices = {{"harmony-1", line({62, 61, 65, 72})}};
  lt::apply_classic_harmony_3rds_late_truth_pass(voices, 1, f.args("below"));
  EXPECT_EQ(pitches(voices[0]), (std::vector<double>{65, 60, 69, 72}));
  // Other presets and placements leave the voice alone.
  const std::vector<OutputHarmonyVoice> start = {{"harmony-1", line({62, 61, 65, 72})}};
  for (const auto& [preset, placement] : std::vector<std::pair<const char*, const char*>>{
           {"simple-harmony-6ths", "below"}, {"simple-harmony-3rds", "above"}, {"simple-harmony-3rds", "sideways"}}) {
    auto v = start;
    auto a = f.args(placement);
    a.preset = preset;
    lt::apply_classic_harmony_3rds_late_truth_pass(v, 1, a);
    EXPECT_EQ(v, start) << preset << " " << placement;
  }
  // A floor above both thirds leaves the voice alone.
  auto high_floor = f.args("below");
  high_floor.harmonyMinPitchBass = 80;
  auto v = start;
  lt::apply_classic_harmony_3rds_late_truth_pass(v, 1, high_floor);
  EXPECT_EQ(v, start);
}

TEST(ClassicThirdsLateTruth, NearerThirdWithBothInTheScale) {
  // With no scale both thirds under 60 count: from 53 (7 under) the nearer is
  // 56 (4 under); from exactly between them the first, 57.
  Fixture f{line({60, 60}), {}};
  auto a = f.args("below");
  a.scalePitchClasses = std::nullopt;
  std::vector<OutputHarmonyVoice> voices = {{"harmony-1", line({53, 56.5})}};
  lt::apply_classic_harmony_3rds_late_truth_pass(voices, 1, a);
  EXPECT_EQ(pitches(voices[0]), (std::vector<double>{56, 57}));
}

TEST(ClassicThirdsLateTruth, TwoVoicesBothAndBelow) {
  // Over G (67) with G major: B above and D below (all three chord tones).
  const Fixture f{line({67, 64}), {{7, 11, 2}, {0, 4, 7}}};
  std::vector<OutputHarmonyVoice> both = {{"harmony-1", line({79, 67})}, {"harmony-2", line({48, 52})}};
  lt::apply_classic_harmony_3rds_late_truth_pass(both, 2, f.args("both"));
  EXPECT_EQ(pitches(both[0]), (std::vector<double>{71, 67}));
  EXPECT_EQ(pitches(both[1]), (std::vector<double>{62, 60}));
  // Already on the preferred gaps: kept.
  auto again = both;
  lt::apply_classic_harmony_3rds_late_truth_pass(again, 2, f.args("both"));
  EXPECT_EQ(again, both);
  // Two below: the inner voice a third under, the outer a chord tone 7 to 9
  // under the melody.
  std::vector<OutputHarmonyVoice> below = {{"harmony-1", line({50, 50})}, {"harmony-2", line({40, 40})}};
  lt::apply_classic_harmony_3rds_late_truth_pass(below, 2, f.args("below"));
  EXPECT_EQ(pitches(below[0]), (std::vector<double>{64, 60}));
  EXPECT_EQ(pitches(below[1]), (std::vector<double>{59, 55}));
}

TEST(ClassicThirdsLateTruth, PairPickAndTriads) {
  const std::vector<double> c_major = {0, 4, 7};
  const lt::PairScoreView score{64, 55, 67, c_major, true};
  // Below G: E and C (a third and a fifth under) beats E and B, whose outer
  // tone is off the chord on a strong beat.
  EXPECT_EQ(lt::pick_best_pair({{64, 59}, {64, 60}}, score, false), (std::pair<double, double>{64, 60}));
  EXPECT_FALSE(lt::pick_best_pair({}, score, false));
  EXPECT_TRUE(lt::forms_major_or_minor_triad(60, 64, 67));
  EXPECT_TRUE(lt::forms_major_or_minor_triad(69, 60, 64));
  EXPECT_FALSE(lt::forms_major_or_minor_triad(60, 64, 68));
  EXPECT_FALSE(lt::forms_major_or_minor_triad(60, 72, 67));
}

// Two voices above a C major tune: a third above each note and a chord tone
// a fifth or sixth above it, on every note.
TEST(ClassicThirdsLateTruth, TwoVoicesAboveStackAThirdAndAChordTone) {
  const Fixture f{line({60, 64, 65, 67, 69, 67}), {{0, 4, 7}, {0, 4, 7}, {5, 9, 0}, {7, 11, 2}, {5, 9, 0}, {0, 4, 7}}};
  std::vector<OutputHarmonyVoice> voices = {{"harmony-1", line({76, 79, 81, 83, 84, 83})},
                                            {"harmony-2", line({79, 84, 84, 86, 89, 86})}};
  lt::apply_classic_harmony_3rds_late_truth_pass(voices, 2, f.args("above"));
  for (std::size_t i = 0; i < f.melody.size(); ++i) {
    const double m = f.melody[i].pitch;
    const double inner = voices[0].notes[i].pitch - m;
    const double outer = voices[1].notes[i].pitch - m;
    EXPECT_TRUE(inner == 3 || inner == 4) << i << ": inner " << inner;
    EXPECT_TRUE(outer >= 7 && outer <= 9) << i << ": outer " << outer;
  }
}
