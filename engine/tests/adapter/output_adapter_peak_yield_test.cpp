/*
 * Tests two steps that work as a pair: compute_phrase_peaks flags the highest melody notes of each
 * phrase, and run_peak_yield_pass moves harmony voices that lie above a flagged note under it. The
 * first test checks the flags for phrase ends and for beat blocks. The second passes flags in by
 * hand, so the movement is checked apart from the peak detection.
 */
#include "adapter/output_adapter_peak_yield.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace py = harmony_core::engine::output_adapter_peak_yield;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

Note note(double pitch, double start) { return Note{pitch, start, 1, {}, {}}; }

// Without starts the notes fall on beats 0, 1, 2 and so on; a given starts list needs an entry for
// each pitch.
std::vector<Note> melody_of(const std::vector<double>& pitches, const std::vector<double>& starts = {}) {
  std::vector<Note> out;
  for (std::size_t i = 0; i < pitches.size(); ++i)
    out.push_back(note(pitches[i], starts.empty() ? static_cast<double>(i) : starts[i]));
  return out;
}

// The end {3} splits six notes into positions 0 to 2 and 3 to 5, with peaks 64 and 67. A repeated
// end, or one past the last note, adds no range. With no ends and block length 0 the whole melody
// is one range, so the final 55 loses its flag.
TEST(PhrasePeaks, RangesFromPhraseEndsOrBlocks) {
  const auto six = melody_of({60, 64, 62, 60, 67, 65});
  const std::vector<bool> by_ends = {false, true, false, false, true, false};
  EXPECT_EQ(py::compute_phrase_peaks(six, {3}, 16), by_ends);
  EXPECT_EQ(py::compute_phrase_peaks(six, {3, 3, 9}, 16), by_ends);
  EXPECT_EQ(py::compute_phrase_peaks(six, {9}, 16), (std::vector<bool>{false, false, false, false, true, false}));

  // Blocks of 16 beats: {0, 1, 2} and {3}; a tied highest pitch marks both notes.
  const auto blocks = melody_of({60, 64, 64, 55}, {0, 4, 15.5, 16});
  EXPECT_EQ(py::compute_phrase_peaks(blocks, {}, 16), (std::vector<bool>{false, true, true, true}));
  EXPECT_EQ(py::compute_phrase_peaks(blocks, {}, 0), (std::vector<bool>{false, true, true, false}));
  EXPECT_TRUE(py::compute_phrase_peaks({}, {}, 16).empty());
}

// Under the melody 72 the chord {0, 4, 7} offers 67, then 64. The voice at 76 takes 67, or 64 when
// the other voice already sounds 67.
TEST(PeakYield, VoicesAboveAPeakMoveUnderItOntoChordTones) {
  struct Case {
    std::vector<double> before, after;
  };
  const std::vector<Case> cases = {
      {{76, 55}, {67, 55}},  // highest of 60, 64, 67
      {{76, 67}, {64, 67}},  // 67 is held by the other voice
      {{72, 55}, {72, 55}},  // on the melody pitch: stays
  };
  const auto melody = melody_of({72});
  const std::vector<std::vector<double>> chords = {{0, 4, 7}};
  for (const auto& c : cases) {
    std::vector<OutputHarmonyVoice> voices;
    for (const double p : c.before) voices.push_back({"harmony-" + std::to_string(voices.size() + 1), {note(p, 0)}});
    py::run_peak_yield_pass(voices, {{true}, chords, melody, true});
    std::vector<double> got;
    for (const auto& v : voices) got.push_back(v.notes[0].pitch);
    EXPECT_EQ(got, c.after) << c.before[0] << " " << c.before[1];
  }
  std::vector<OutputHarmonyVoice> voices = {{"harmony-1", {note(76, 0)}}};
  // Both calls act on the same voice, first with the pass off and then with no peak flagged; a
  // move by either would change the 76.
  py::run_peak_yield_pass(voices, {{true}, chords, melody, false});
  py::run_peak_yield_pass(voices, {{false}, chords, melody, true});
  EXPECT_EQ(voices[0].notes[0].pitch, 76);
}

}  // namespace
