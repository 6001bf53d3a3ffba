/*
 * Runs four cleanup passes and their scoring helpers on small hand-made voices, one note to the
 * beat, so that note k of a voice always sounds with note k of the melody. Each pass edits its
 * voice list in place, so a test builds the list, calls the pass and reads the pitches back.
 * Repaired notes are mostly checked by bounds (side of the melody, leap size, clash) and not by
 * exact pitch, which leaves the choice among valid candidates open. Exact comparisons are kept for
 * notes that must not change and for the scores.
 */
#include "families/counterpoint/counterpoint_1v_below_vertical.hpp"
#include "families/counterpoint/output_adapter_counterpoint_1v_below_answer_reuse_cleanup.hpp"
#include "families/counterpoint/output_adapter_counterpoint_1v_below_chord_identity_cleanup.hpp"
#include "families/counterpoint/output_adapter_counterpoint_1v_below_consonance_finalization.hpp"
#include "families/counterpoint/output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"

namespace ci = harmony_core::engine::output_adapter_counterpoint_1v_below_chord_identity_cleanup;
namespace cf = harmony_core::engine::output_adapter_counterpoint_1v_below_consonance_finalization;
namespace ar = harmony_core::engine::output_adapter_counterpoint_1v_below_answer_reuse_cleanup;
namespace uv = harmony_core::engine::output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup;
namespace cv = harmony_core::engine::counterpoint_1v_below_vertical;
using harmony_core::engine::output_adapter_chord_metadata::MetaChordState;
using harmony_core::engine::output_adapter_pass_values::ChordStateRecord;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};
// Chord changes fall on beats 0, 4 and 8, so the short lines below, up to four beats, stay within
// the first chord.
const std::vector<ChordStateRecord> kChords = {{0, "I"}, {4, "V"}, {8, "I"}};

// The index serves as the start beat and each duration is 1, so lines of equal length align note
// for note without gaps.
std::vector<Note> line_of(const std::vector<double>& pitches) {
  std::vector<Note> out;
  for (std::size_t i = 0; i < pitches.size(); ++i)
    out.push_back(Note{pitches[i], static_cast<double>(i), 1, std::nullopt, std::nullopt});
  return out;
}

std::vector<double> pitches(const OutputHarmonyVoice& v) {
  std::vector<double> out;
  for (const auto& n : v.notes) out.push_back(n.pitch);
  return out;
}

}  // namespace

TEST(CounterpointBelow, SharedDerivations) {
  struct Floor {
    double m, floor;
  };
  // With a base floor of 28 the result climbs to 35 for a low melody, holds there at 50 and 52,
  // and drops back to the base from 53 on.
  const Floor floors[] = {{42, 29}, {45, 31}, {48, 33}, {50, 35}, {52, 35}, {53, 28}, {60, 28}};
  for (const Floor& f : floors) EXPECT_EQ(cv::register_floor(f.m, 28), f.floor) << f.m;
  // The same seven pitch classes as kCMajor, listed from 9.
  const std::vector<double> minor = {9, 11, 0, 2, 4, 5, 7};
  EXPECT_EQ(cv::minor_key(9.0, std::span<const double>(minor)), true);
  EXPECT_EQ(cv::minor_key(0.0, std::span<const double>(kCMajor)), false);
  // Without a tonic the answer is unknown, which callers must keep apart from false.
  EXPECT_EQ(cv::minor_key(std::nullopt, std::span<const double>(kCMajor)), std::nullopt);
  // Beat 3.995 lies just before the change at 4 yet already gives the V chord, so the lookup
  // tolerates slightly early times. Before the first chord it gives an empty chord.
  const auto chord = cv::chord_at(kChords, 0.0, 4.005 - 0.01);
  EXPECT_EQ(chord.pitchClasses, (std::vector<double>{7, 11, 2}));
  EXPECT_TRUE(cv::chord_at(kChords, 0.0, -1).pitchClasses.empty());
}

TEST(CounterpointBelow, ChordIdentityCleanup) {
  const auto melody = line_of({72, 74, 76, 77});
  ci::Counterpoint1vBelowChordIdentityArgs args{0.0, kChords, {}, "counterpoint", "below", melody, kCMajor, 28, 84};
  // Builds a fresh voice on every call, because the pass overwrites its input and the cases must
  // not see each other's repairs.
  const auto run = [&](const std::vector<double>& line, const ci::Counterpoint1vBelowChordIdentityArgs& a,
                       std::size_t count) {
    std::vector<OutputHarmonyVoice> v = {{"harmony-1", line_of(line)}};
    ci::run_output_adapter_counterpoint_1v_below_chord_identity_cleanup_pass(v, count, a);
    return pitches(v[0]);
  };
  // B 71 a semitone under the C: repaired to a clean pitch under the melody within 7 of its neighbours.
  const auto fixed = run({64, 73, 67, 69}, args, 1);
  EXPECT_NE(fixed[1], 73);
  EXPECT_LT(fixed[1], 74);
  // Folding by the octave lets one test catch every semitone clash: 74 - 73 = 1, 74 - 61 = 13
  // folds to 1, and 74 - 63 = 11.
  const double d = std::fmod(std::fabs(74 - fixed[1]), 12.0);
  EXPECT_FALSE(d == 1 || d == 11);
  EXPECT_LE(std::fabs(fixed[1] - fixed[0]), 7);
  // The list still holds one voice here; the count argument alone turns the pass off.
  EXPECT_EQ(run({64, 73, 67, 69}, args, 2), (std::vector<double>{64, 73, 67, 69}));
  auto above = args;
  above.placement = "above";
  EXPECT_EQ(run({64, 73, 67, 69}, above, 1), (std::vector<double>{64, 73, 67, 69}));
}

TEST(CounterpointBelow, ConsonanceScores) {
  const std::vector<double> chord = {0, 4, 7};
  // The base score follows the distance under 72: 3 gives 100, 8 gives 95, 5 gives 70, 7 gives 65,
  // 12 gives 20. A chord tone adds 6, so 64 (pitch class 4) gets 95 + 6, while 69 (pitch class 9)
  // gets no bonus.
  struct Case {
    double p;
    double score;
  };
  // Melody 72 over a C chord, no previous note.
  const Case cases[] = {{69, 100}, {64, 95 + 6}, {67, 70 + 6}, {65, 65}, {60, 20 + 6},
                        {70, -30}, {71, -60},    {66, -70}};
  for (const Case& c : cases) {
    const cf::ConsonanceScoreInput in{72, chord, std::nullopt, 0, {}};
    EXPECT_EQ(cf::consonance_score(in, c.p), c.score) << c.p;
  }
  // Motion: the melody rises from 71 to 72.
  const std::vector<double> history = {60, 60, 57};
  struct Motion {
    double prev, p, score;
  };
  // The chord is left empty so that no chord-tone bonus mixes with the motion terms. In the last
  // row 71 - 64 and 72 - 65 are both 7, so the parallel fifth costs 25 on top of the 20 for
  // parallel motion.
  const Motion motions[] = {
      {69, 69, 100 + 12},      // oblique
      {70, 69, 100 + 15},      // contrary
      {68, 69, 100 - 20},      // parallel
      {67, 69, 100 - 8},       // similar
      {64, 65, 65 - 20 - 25},  // parallel fifths under the melody
  };
  for (const Motion& mo : motions) {
    const cf::ConsonanceScoreInput in{72, {}, mo.prev, 71, {}};
    EXPECT_EQ(cf::consonance_score(in, mo.p), mo.score) << mo.prev << "->" << mo.p;
  }
  // 60 occurs twice in the history and loses 8 from its octave score of 20. 57 is 15 under the
  // melody, which folds to a third and scores 100.
  const cf::ConsonanceScoreInput rep{72, {}, std::nullopt, 0, history};
  EXPECT_EQ(cf::consonance_score(rep, 60), 20 - 8);
  EXPECT_EQ(cf::consonance_score(rep, 57), 100);  // used once: no penalty
}

TEST(CounterpointBelow, ConsonanceFinalization) {
  const auto melody = line_of({72, 72, 72});
  cf::Counterpoint1vBelowConsonanceArgs args{0.0, kChords, "counterpoint", "below", melody, kCMajor, 28, 84};
  std::vector<OutputHarmonyVoice> v = {{"harmony-1", line_of({69, 74, 69})}};
  cf::run_output_adapter_counterpoint_1v_below_consonance_finalization_pass(v, 1, args);
  // The 74 above the melody starts from minus infinity and is replaced by a pitch under it.
  const auto out = pitches(v[0]);
  EXPECT_LT(out[1], 72);
  // Together with the check above, this confines the replacement to 62 through 71.
  EXPECT_LE(std::fabs(out[1] - 69), 7);
  // A third under the melody stays unless something beats it by more than 3.
  EXPECT_EQ(out[0], 69);
  // Without a scale the pass leaves the voice alone, even the 74 that lies above the melody.
  auto no_scale = args;
  no_scale.scalePitchClasses = std::nullopt;
  std::vector<OutputHarmonyVoice> w = {{"harmony-1", line_of({69, 74, 69})}};
  cf::run_output_adapter_counterpoint_1v_below_consonance_finalization_pass(w, 1, no_scale);
  EXPECT_EQ(pitches(w[0]), (std::vector<double>{69, 74, 69}));
}

TEST(CounterpointBelow, AnswerReuse) {
  // The melody repeats 67 and the counter-voice answers 60 each time.
  const auto melody = line_of({67, 64, 67, 65, 67});
  ar::Counterpoint1vBelowAnswerReuseArgs args{0.0, kChords, "counterpoint", "below", melody, kCMajor, 28, 84};
  std::vector<OutputHarmonyVoice> v = {{"harmony-1", line_of({60, 57, 60, 57, 60})}};
  ar::run_output_adapter_counterpoint_1v_below_answer_reuse_cleanup_pass(v, 1, args);
  const auto out = pitches(v[0]);
  EXPECT_EQ(out[0], 60);  // the first answer is never changed
  // The 67 returns on beats 2 and 4; changing either answer is enough to break the run of three
  // equal ones.
  EXPECT_TRUE(out[2] != 60 || out[4] != 60);
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_LT(out[i], melody[i].pitch);
  // Answers a twelfth down (g0 = 12) are examined only from the third on.
  std::vector<OutputHarmonyVoice> wide = {{"harmony-1", line_of({55, 57, 55, 57, 52})}};
  ar::run_output_adapter_counterpoint_1v_below_answer_reuse_cleanup_pass(wide, 1, args);
  EXPECT_EQ(pitches(wide[0])[2], 55);
  auto no_scale = args;
  no_scale.scalePitchClasses = std::nullopt;
  std::vector<OutputHarmonyVoice> w = {{"harmony-1", line_of({60, 57, 60, 57, 60})}};
  ar::run_output_adapter_counterpoint_1v_below_answer_reuse_cleanup_pass(w, 1, no_scale);
  EXPECT_EQ(pitches(w[0]), (std::vector<double>{60, 57, 60, 57, 60}));
}

TEST(CounterpointAbove, UpperAnswerVariation) {
  const auto melody = line_of({60, 65, 60, 65, 60, 65});
  const std::vector<MetaChordState> chords = {{0.0, "I", std::nullopt}};
  const auto rc = harmony_core::engine::output_adapter_range_policy::from_scalars(std::string("above"), 2, std::nullopt,
                                                                                  -1, 84, 84, 28, 40);
  uv::Counterpoint2vAboveUpperAnswerVariationArgs args{0.0, chords, "counterpoint", "above", melody, kCMajor, rc, 40, 96};
  // The upper voice answers every 60 with 67 and every 65 with 72, close over the lower voice.
  const std::vector<double> lower_line = {64, 69, 64, 69, 64, 69};
  const std::vector<double> upper_line = {67, 72, 67, 72, 67, 72};
  std::vector<OutputHarmonyVoice> v = {{"harmony-1", line_of(lower_line)}, {"harmony-2", line_of(upper_line)}};
  uv::run_output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup_pass(v, 2, args);
  const auto upper = pitches(v[1]);
  EXPECT_EQ(pitches(v[0]), lower_line);  // the lower voice never changes
  EXPECT_EQ(upper[0], 67);                // a first answer without a problem stays
  // Only the later two answers are compared, so one of them may still repeat the first.
  EXPECT_FALSE(upper[2] == 67 && upper[4] == 67);
  EXPECT_FALSE(upper[3] == 72 && upper[5] == 72);
  for (std::size_t k = 0; k < upper.size(); ++k) {
    EXPECT_GT(upper[k], melody[k].pitch);
    EXPECT_GT(upper[k], lower_line[k]);
    // The first note has no predecessor to measure a leap from.
    if (k > 0) {
      EXPECT_LE(std::fabs(upper[k] - upper[k - 1]), 7);
    }
  }
  auto no_scale = args;
  no_scale.scalePitchClasses = std::nullopt;
  std::vector<OutputHarmonyVoice> w = {{"harmony-1", line_of(lower_line)}, {"harmony-2", line_of(upper_line)}};
  uv::run_output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup_pass(w, 2, no_scale);
  EXPECT_EQ(pitches(w[1]), upper_line);
}
