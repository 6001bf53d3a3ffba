/*
 * Exercises a pass that shifts harmony notes at melody onsets to draw the voices together for
 * "compact" or apart for "open". The measures it relies on, limit counts, mean gap and the column
 * at an onset, are checked alone first. The pass then runs on small hand-built chords, where the
 * expected pitches can be worked out on paper, and on larger ones that reach its search budget. A
 * scoped flag and a comparison of complete generations close the set.
 */
#include "adapter/output_adapter_spacing_rebuild.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "harmony_core/api.hpp"
#include "stage/voice_leading_stage.hpp"
#include "support/api_requests.hpp"

namespace {

namespace sr = harmony_core::engine::output_adapter_spacing_rebuild;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

// The two empty members are the optional velocity and id. The default start and duration make
// notes sound together from 0 to 1.
Note note(double pitch, double start = 0, double duration = 1) { return Note{pitch, start, duration, {}, {}}; }

// Gives each pitch its own voice, in list order and not sorted, with all the notes starting at 0
// so that they share one onset.
std::vector<OutputHarmonyVoice> chord(std::vector<double> pitches) {
  std::vector<OutputHarmonyVoice> voices;
  for (std::size_t i = 0; i < pitches.size(); ++i)
    voices.push_back({"harmony-" + std::to_string(i + 1), {note(pitches[i])}});
  return voices;
}

// Flattens by voice and then by note, so comparing the list also shows which voice holds which
// pitch.
std::vector<double> pitches_of(const std::vector<OutputHarmonyVoice>& voices) {
  std::vector<double> out;
  for (const auto& v : voices)
    for (const auto& n : v.notes) out.push_back(n.pitch);
  return out;
}

// The braces fill the members by position, so this order has to follow the declaration of
// SpacingRebuildArgs. The default 71 lies one semitone under the melody note 72 that several tests
// use.
sr::SpacingRebuildArgs args(std::string_view spread, const std::vector<Note>& melody, double floor = 36,
                            double above = 96, double below = 71) {
  return {spread, melody, floor, above, below};
}

TEST(SpacingMeasures, LimitCountsFollowTheirThresholds) {
  struct Case {
    std::vector<double> harmony;
    double melody;
    std::size_t spacing, low, seconds;
  };
  // The three numbers after the melody are the spacing, low interval and seconds counts. The
  // melody is the top of the stack: for 59, 60 under 90 the upper gap is 30, over the limit of 12,
  // and the semitone at the bottom starts under 64, so both counts are 1. Rows come in pairs on
  // either side of a threshold, such as 84 and 87 or 44 and 45.
  const std::vector<Case> cases = {
      {{60}, 87, 1, 0, 0},      // lowest pair 27 > 24
      {{60}, 84, 0, 0, 0},      // 24 is not greater than 24
      {{40, 55}, 67, 0, 0, 0},  // 15 at the bottom, 12 above it
      {{40, 55}, 68, 1, 0, 0},  // 13 above the bottom pair
      {{59, 60}, 90, 1, 1, 0},  // minor second under 64
      {{64, 65}, 70, 0, 0, 0},
      {{44, 48}, 55, 0, 1, 0},  // major third under 45
      {{45, 49}, 55, 0, 0, 0},
      {{40, 46}, 58, 0, 1, 0},  // tritone under 46
      {{40, 47}, 58, 0, 0, 0},  // a fifth never counts
      {{61}, 60, 0, 0, 1},
      {{62}, 60, 0, 0, 1},
      {{63, 60}, 60, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto got = sr::limit_counts(c.harmony, c.melody);
    EXPECT_EQ(got.spacing, c.spacing) << c.harmony.front() << " / " << c.melody;
    EXPECT_EQ(got.lowInterval, c.low) << c.harmony.front() << " / " << c.melody;
    EXPECT_EQ(got.secondsAbove, c.seconds) << c.harmony.front() << " / " << c.melody;
  }
}

// A single pitch has no gap and gives no value. For 60, 64, 67 the mean is (4 + 3) / 2 = 3.5.
// Without the sort, 67, 60 would give -7.
TEST(SpacingMeasures, MeanAdjacentGapSortsFirst) {
  EXPECT_EQ(sr::mean_adjacent_gap(std::vector<double>{67}), std::nullopt);
  EXPECT_EQ(sr::mean_adjacent_gap(std::vector<double>{60, 64, 67}), 3.5);
  EXPECT_EQ(sr::mean_adjacent_gap(std::vector<double>{67, 60}), 7.0);
}

// At melody start 1 both notes of the first voice sound, and the first one, 50, is taken. The
// onset entry names voice 0, note 0 and its assigned pitch 48 replaces the 50, so the gap is 60 -
// 48 = 12 instead of 10. The second voice starts at 4 and stays empty.
TEST(SpacingMeasures, ColumnTakesTheFirstSoundingNoteAndTheAssignedPitch) {
  std::vector<OutputHarmonyVoice> voices = {{"harmony-1", {note(50, 0, 2), note(52, 0, 2)}},
                                            {"harmony-2", {note(40, 4)}}};
  const std::vector<sr::OnsetNote> onset = {{0, 0}};
  const auto col = sr::build_spacing_column(voices, note(60, 1), onset, std::vector<double>{48});
  ASSERT_EQ(col.voicePitches.size(), 2u);
  EXPECT_EQ(col.voicePitches[0], 48.0);
  EXPECT_EQ(col.voicePitches[1], std::nullopt);
  EXPECT_EQ(col.gap, 12.0);
}

// Under "compact" and this melody the same chord becomes 64, 55, as the next test shows, so
// unchanged pitches here mean that the pass did not act. The words match exactly, capitals
// included.
TEST(SpacingRebuild, OtherSpreadWordsAndEmptyWindowsLeaveTheVoices) {
  const std::vector<Note> melody = {note(72)};
  for (const std::string_view word : {"normal", "", "Compact", "wide"}) {
    auto voices = chord({64, 43});
    sr::run_spacing_rebuild_pass(voices, args(word, melody));
    EXPECT_EQ(pitches_of(voices), (std::vector<double>{64, 43})) << word;
  }
  // No melody note starts while the chord sounds.
  const std::vector<Note> later = {note(72, 2)};
  auto voices = chord({64, 43});
  sr::run_spacing_rebuild_pass(voices, args("compact", later));
  EXPECT_EQ(pitches_of(voices), (std::vector<double>{64, 43}));
  sr::run_spacing_rebuild_pass(voices, args("compact", {}));
  EXPECT_EQ(pitches_of(voices), (std::vector<double>{64, 43}));
}

TEST(SpacingRebuild, MovesTowardTheSpreadAndPrefersTheSmallerMovement) {
  struct Case {
    std::string_view spread;
    std::vector<double> before, after;
    double melody;
  };
  // The mean of sorted neighbouring gaps depends only on the outer notes. With 43 at the bottom
  // and 72 on top it is 29 / 2 = 14.5 whether the middle note is 64 or 52. The tie falls to the
  // result that moves 12 semitones in total, not 24.
  const std::vector<Case> cases = {
      {"compact", {64, 43}, {64, 55}, 72},  // mean gap 8.5 instead of 14.5
      {"open", {64, 55}, {64, 43}, 72},     // 52+43 reaches the same gap with more movement
      {"compact", {64, 67, 72}, {64, 67, 72}, 60},  // every move crosses the melody or widens
  };
  for (const auto& c : cases) {
    const std::vector<Note> melody = {note(c.melody)};
    auto voices = chord(c.before);
    sr::run_spacing_rebuild_pass(voices, args(c.spread, melody));
    EXPECT_EQ(pitches_of(voices), c.after) << c.spread << " " << c.before.front();
  }
}

// Both notes of the second voice start at 0. Only the first goes from 43 to 55, and the other
// keeps 43.
TEST(SpacingRebuild, OnlyTheFirstNoteOfAVoiceAtAnOnsetMoves) {
  const std::vector<Note> melody = {note(72)};
  std::vector<OutputHarmonyVoice> voices = {{"harmony-1", {note(64)}}, {"harmony-2", {note(43), note(43)}}};
  sr::run_spacing_rebuild_pass(voices, args("compact", melody));
  EXPECT_EQ(pitches_of(voices), (std::vector<double>{64, 55, 43}));
}

TEST(SpacingRebuild, CandidatesStayInMidiRangeAndNonFinitePitchesStay) {
  const std::vector<Note> melody = {note(60)};
  auto voices = chord({100});
  // The limits of 200 are out of the way on purpose, so what holds the pitch down is the MIDI
  // maximum of 127.
  sr::run_spacing_rebuild_pass(voices, args("open", melody, 0, 200, 200));
  EXPECT_EQ(pitches_of(voices), (std::vector<double>{124}));  // 136 is past 127

  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto odd = chord({nan, 43});
  sr::run_spacing_rebuild_pass(odd, args("compact", melody, 0, 200, 200));
  // NaN never equals itself, so an equality check on the pitch would fail even when the note was
  // left alone.
  EXPECT_TRUE(std::isnan(odd[0].notes[0].pitch));
}

// Six voices give 5^6 = 15625 combinations, all counted. Seven would give 78125, and there the
// count stops exactly at the budget. The wide limits matter, because a note that lost a candidate
// would change these numbers.
TEST(SpacingRebuild, SearchStaysWithinItsCombinationBudget) {
  // Every note gets all five candidates: 5^6 combinations fit, 5^7 are cut.
  const std::vector<Note> melody = {note(110)};
  auto six = chord({56, 55, 54, 53, 52, 51});
  const auto six_count = sr::run_spacing_rebuild_pass_counted(six, args("open", melody, 0, 127, 109));
  EXPECT_EQ(six_count, 15625u);
  EXPECT_LE(six_count, sr::kCombinationBudget);
  auto seven = chord({57, 56, 55, 54, 53, 52, 51});
  EXPECT_EQ(sr::run_spacing_rebuild_pass_counted(seven, args("open", melody, 0, 127, 109)), sr::kCombinationBudget);
}

// The second position_follows() call runs after the nested scope has ended. If that scope cleared
// the flag instead of restoring the earlier value, inner would be false.
TEST(SpacingRebuild, NestedPositionFollowingRestoresTheValueItFound) {
  EXPECT_FALSE(sr::position_follows());
  const bool inner = sr::with_position_following([] {
    const bool nested = sr::with_position_following([] { return sr::position_follows(); });
    return nested && sr::position_follows();
  });
  EXPECT_TRUE(inner);
  EXPECT_FALSE(sr::position_follows());
}

// The mean distance between the highest and the lowest harmony note per onset.
double mean_span(const std::vector<harmony_core::engine::output_adapter_types::OutputHarmonyVoice>& voices) {
  double total = 0;
  std::size_t count = 0;
  // Notes are paired by index, not by start time, and the first voice sets how many onsets are
  // counted.
  for (std::size_t i = 0; !voices.empty() && i < voices[0].notes.size(); ++i) {
    // The first voice has a note at every index visited, so both start values are always replaced
    // before the subtraction.
    double lo = 1e9, hi = -1e9;
    for (const auto& v : voices) {
      if (i >= v.notes.size()) continue;
      lo = std::min(lo, v.notes[i].pitch);
      hi = std::max(hi, v.notes[i].pitch);
    }
    total += hi - lo;
    ++count;
  }
  // No voices or no notes gives 0 and avoids a division by zero.
  return count ? total / static_cast<double>(count) : 0;
}

// Spread 0.2 (compact) and 0.8 (open) through the whole generation without the
// voice-leading stage: the open result spreads its voices wider at the same
// melody.
TEST(SpacingRebuild, CompactSpreadGivesCloserVoicesThanOpen) {
  const std::vector<Note> melody = {note(72, 0), note(74, 1), note(76, 2), note(77, 3),
                                    note(79, 4), note(77, 5), note(76, 6), note(72, 7)};
  for (const char* preset : {"basic-triads", "smooth-pop-chords"}) {
    const auto generate = [&](double spread) {
      auto r = api_requests::request(preset, 3, melody, "below");
      // The optional has to be filled before the spread is written through it. Each call builds a
      // new request, so the two results differ only in their spread.
      r.input.advancedShaping.emplace();
      r.input.advancedShaping->shared.spread = spread;
      r.input.vl_stage = harmony_core::engine::voice_leading_stage::VlStage::production();
      r.input.vl_stage->run = false;
      return harmony_core::api::plan_generate(r);
    };
    const auto compact = generate(0.2);
    const auto open = generate(0.8);
    ASSERT_TRUE(compact.ok()) << compact.error();
    ASSERT_TRUE(open.ok()) << open.error();
    // An empty result would have a mean span of 0 and could pass the comparison below without
    // showing anything.
    ASSERT_FALSE(compact->output.voices.empty()) << compact->route;
    EXPECT_NE(compact->output.voices, open->output.voices) << preset;
    EXPECT_LT(mean_span(compact->output.voices), mean_span(open->output.voices)) << preset;
  }
}

}  // namespace
