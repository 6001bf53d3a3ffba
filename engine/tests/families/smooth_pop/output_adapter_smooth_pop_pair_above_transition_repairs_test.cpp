/*
 * Covers the repairs made on finished two-voice lines: breaking long runs of parallel thirds with
 * the melody, replacing pairs that straddle the melody, and smoothing octave leaps of the lower
 * voice. Each repair edits the voices in place and reads melody, chord and current pair from a
 * list of states, so voices and states must be built from the same lines. The helpers do that and
 * hand back plain pitches for comparison.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_transition_repairs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/smooth_pop_support.hpp"

namespace tr = harmony_core::engine::output_adapter_smooth_pop_pair_above_transition;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using smooth_pop_support::Lines;
using smooth_pop_support::pitches;
using smooth_pop_support::voices_of;

namespace {

tr::TransitionFrame c_major_frame() {
  tr::TransitionFrame f;
  f.scale = std::vector<double>(smooth_pop_support::kCMajorScale);
  return f;
}

std::vector<tr::SequenceState> states_for(const std::vector<double>& melody, const Lines& lines,
                                          std::vector<double> pcs = {0, 4, 7}) {
  std::vector<tr::SequenceState> out;
  for (std::size_t i = 0; i < melody.size(); ++i) {
    tr::SequenceState s;
    s.index = i;
    s.melody = melody[i];
    s.time = static_cast<double>(i);
    s.pcs = pcs;
    s.current = {lines[0][i], lines[1][i]};
    out.push_back(s);
  }
  return out;
}

Lines break_runs(const std::vector<double>& melody, const Lines& lines) {
  auto voices = voices_of(lines);
  const std::vector<cm::MetaChordState> chords = {{0, "I", {}}};
  const auto range = rp::from_scalars("above", 2, 2, -1, 84, 84, 28, 40);
  tr::break_parallel_third_runs(voices, states_for(melody, lines), c_major_frame(), chords, 0, range);
  return pitches(voices);
}

}  // namespace

TEST(SmoothPopPairAboveRunBreaking, MovesEverySecondInnerNoteOfALongRun) {
  struct Case {
    const char* what;
    std::vector<double> melody, lower, upper;
    std::vector<double> expected_lower;
  };
  // In the four-note run the lower voice lies 4, 3, 3 and 4 over the melody. Moving the third note
  // from 67 to 71 makes it 7 over 64 and breaks the run; in the six-note run 74 over 67 does the
  // same again. The held row has thirds too, but nothing moves in parallel. The upper line must
  // stay as it was.
  const std::vector<Case> cases = {
      {"three notes: too short", {60, 62, 64}, {64, 65, 67}, {76, 77, 79}, {64, 65, 67}},
      {"four notes: the third moves", {60, 62, 64, 65}, {64, 65, 67, 69}, {76, 77, 79, 81}, {64, 65, 71, 69}},
      {"six notes: the third and the fifth move",
       {60, 62, 64, 65, 67, 69},
       {64, 65, 67, 69, 71, 72},
       {76, 77, 79, 81, 83, 84},
       {64, 65, 71, 69, 74, 72}},
      {"melody held: no parallel step", {60, 60, 60, 60}, {64, 64, 64, 64}, {76, 76, 76, 76}, {64, 64, 64, 64}},
  };
  for (const auto& c : cases) {
    const Lines out = break_runs(c.melody, {c.lower, c.upper});
    EXPECT_EQ(out[0], c.expected_lower) << c.what;
    EXPECT_EQ(out[1], c.upper) << c.what;
  }
}

TEST(SmoothPopPairAboveRunBreaking, ATenthCountsAsAThird) {
  // The same run a tenth above the melody: only its third note moves.
  const std::vector<double> melody = {60, 62, 64, 65};
  const Lines out = break_runs(melody, {{76, 77, 79, 81}, {88, 89, 91, 93}});
  EXPECT_EQ(out[0][0], 76);
  EXPECT_EQ(out[0][1], 77);
  EXPECT_NE(out[0][2], 79);
  EXPECT_EQ(out[0][3], 81);
  // Distances are folded before the test because the run itself lies 16, 15, 15 and 16 over the
  // melody. The new pitch is left open as long as it is no longer a third or a tenth.
  const double c = std::fmod(std::fabs(out[0][2] - 64), 12.0);
  EXPECT_TRUE(c != 3 && c != 4);
}

TEST(SmoothPopPairAboveRunBreaking, ChordFollowsTimedSymbolsWithSevenths) {
  const std::vector<cm::MetaChordState> chords = {
      {0, "I", {}}, {2, "V7", {}}, {2, "??", {}}, {4, "IVMaj7", {}}, {std::nullopt, "ii", {}}};
  EXPECT_EQ(tr::run_breaking_chord_at(chords, 1, 0), (std::vector<double>{0, 4, 7}));
  EXPECT_EQ(tr::run_breaking_chord_at(chords, 1.995, 0), (std::vector<double>{7, 11, 2, 5}));
  EXPECT_EQ(tr::run_breaking_chord_at(chords, 4, 2), (std::vector<double>{7, 11, 2, 6}));
  EXPECT_TRUE(tr::run_breaking_chord_at(chords, -1, 0).empty());
}

TEST(SmoothPopPairAboveSplitRescue, HighMelodyAlwaysTakesTheCleanPairMiddleOnlyWhenCheaper) {
  struct Case {
    const char* what;
    double melody;
    std::vector<double> pcs;
    Lines lines;  // the split pair in the middle, its neighbours at the same pitches
    bool moves;
  };
  // In both three-note rows the middle lower note would have to leap at least 13 semitones from
  // its neighbour to get above the melody: 66 to 79, or 88 to 101. At 78 that price keeps the
  // split pair; at 100 the clean pair is written anyway.
  const std::vector<Case> cases = {
      {"78, cheap clean pair", 78, {2, 6, 9}, {{76}, {84}}, true},
      {"78, neighbours far from every clean pair", 78, {2, 6, 9}, {{66, 66, 66}, {84, 84, 84}}, false},
      {"100, written although dearer", 100, {4, 7, 11}, {{88, 88, 88}, {106, 106, 106}}, true},
      {"90: outside both bands", 90, {4, 7, 11}, {{88}, {98}}, false},
      {"75: outside both bands", 75, {2, 6, 9}, {{73}, {84}}, false},
  };
  for (const auto& c : cases) {
    auto voices = voices_of(c.lines);
    const std::vector<double> melody(c.lines[0].size(), c.melody);
    tr::TransitionFrame f;  // no scale
    tr::rescue_split_pairs(voices, states_for(melody, c.lines, c.pcs), f);
    const Lines out = pitches(voices);
    // The middle index is 0 for a single note and 1 for three, the note whose repair is checked.
    const std::size_t mid = c.lines[0].size() / 2;
    EXPECT_EQ(out != c.lines, c.moves) << c.what;
    if (c.moves) {
      EXPECT_GT(out[0][mid], c.melody) << c.what;
      EXPECT_GT(out[1][mid] - out[0][mid], 2) << c.what;
    }
  }
}

TEST(SmoothPopPairAboveSplitRescue, CleanPairsUnderTheCeiling) {
  tr::SequenceState s;
  s.melody = 78;
  s.pcs = {2, 6, 9};
  // 81 and 86 spell D major with the melody; 83-86 is a minor third outside the shell.
  EXPECT_EQ(tr::rescue_pair_candidates(c_major_frame(), s, 87), (std::vector<tr::PitchPair>{{81, 86}}));
  // Under 84 the 86 is gone. 79 is a semitone over the melody, and 81, 83 and 84 lie too close
  // together to pair.
  EXPECT_TRUE(tr::rescue_pair_candidates(c_major_frame(), s, 84).empty());
}

TEST(SmoothPopPairAboveLeapSmoothing, AnOctaveLeapIsSmoothedAnEleventhIsNot) {
  // The lower voice goes from 72 to 83 or 84 under a held 91. Only the octave is touched, and its
  // second note must end less than 12 from 72 and still above the melody's 67.
  for (const double leap : {11.0, 12.0}) {
    const Lines lines = {{72, 72 + leap}, {91, 91}};
    auto voices = voices_of(lines);
    tr::smooth_lower_octave_leaps(voices, states_for({67, 67}, lines), c_major_frame());
    const Lines out = pitches(voices);
    EXPECT_EQ(out[1], lines[1]);
    if (leap < 12) {
      EXPECT_EQ(out, lines);
    } else {
      EXPECT_LT(std::fabs(out[0][1] - 72), 12);
      EXPECT_GT(out[0][1], 67);
    }
  }
}
