/*
 * Runs the contour pass on one or two harmony voices under a two-note melody and checks the pitch
 * each voice holds at the second note. A table covers rising, falling and repeated melodies,
 * voices below the melody and voices that already move, and the later tests cover the off switch
 * and huge pitches. The pass rewrites the voices in place, so each case builds new ones and reads
 * them back through second_pitches.
 */
#include "adapter/output_adapter_melody_contour_revoice.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

namespace cr = harmony_core::engine::output_adapter_melody_contour_revoice;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

Note note(double pitch, double start) { return Note{pitch, start, 1, {}, {}}; }

std::vector<Note> line(std::vector<double> pitches) {
  std::vector<Note> out;
  for (std::size_t i = 0; i < pitches.size(); ++i) out.push_back(note(pitches[i], static_cast<double>(i)));
  return out;
}

// Reads index 1 without a bounds check, so each voice passed in needs at least two notes.
std::vector<double> second_pitches(const std::vector<OutputHarmonyVoice>& voices) {
  std::vector<double> out;
  for (const auto& v : voices) out.push_back(v.notes[1].pitch);
  return out;
}

// A voice counts as held when its two pitches are equal. With 60 to 62 over a held 67, the chord
// {7, 11, 2} offers 71 first above 67, so 71 is expected; the pair 67 to 69 already moves and
// keeps its 69.
TEST(MelodyContourRevoice, HeldVoiceAboveFollowsTheMelody) {
  struct Case {
    std::vector<double> melody;
    std::vector<std::vector<double>> voices;  // pitches per voice
    std::vector<double> chord;                // at the second note
    std::vector<double> after;                // second pitch per voice
  };
  const std::vector<Case> cases = {
      {{60, 62}, {{67, 67}}, {7, 11, 2}, {71}},          // rising: nearest tone above, 71
      {{62, 60}, {{67, 67}}, {0, 4, 7}, {64}},           // falling: only 64 lies in (63, 67)
      {{60, 62}, {{55, 55}}, {7, 11, 2}, {55}},          // below the melody
      {{60, 62}, {{67, 69}}, {7, 11, 2}, {69}},          // not held
      {{60, 60}, {{67, 67}}, {7, 11, 2}, {67}},          // repeated melody pitch
      {{60, 62}, {{67, 67}, {71, 71}}, {11}, {67, 83}},  // 71 is taken at the note; 83 is an octave up
      {{60, 62}, {{67, 67}, {69, 69}}, {7, 11, 2}, {67, 71}},  // the lower voice may not cross the upper one
  };
  for (const auto& c : cases) {
    std::vector<OutputHarmonyVoice> voices;
    for (const auto& p : c.voices) voices.push_back({"harmony-" + std::to_string(voices.size() + 1), line(p)});
    const auto melody = line(c.melody);
    // Chords are indexed by note position; the pass changes the second note, so the case's own
    // chord sits at index 1.
    const std::vector<std::vector<double>> chords = {{0, 4, 7}, c.chord};
    cr::run_melody_contour_revoice_pass(voices, {chords, melody, 96, true});
    EXPECT_EQ(second_pitches(voices), c.after) << c.melody[0] << "->" << c.melody[1] << " " << c.voices[0][0];
  }
}

TEST(MelodyContourRevoice, DisabledPassLeavesTheVoices) {
  std::vector<OutputHarmonyVoice> voices = {{"harmony-1", line({67, 67})}};
  const auto melody = line({60, 62});
  const std::vector<std::vector<double>> chords = {{0, 4, 7}, {7, 11, 2}};
  cr::run_melody_contour_revoice_pass(voices, {chords, melody, 96, false});
  EXPECT_EQ(second_pitches(voices), std::vector<double>{67});
}

}  // namespace

namespace {

// At 1e301 a double cannot represent a step of one semitone or one octave: adding 12 gives the
// same value back. A search that advances by such steps would never reach its bound, so the test
// requires the pass to return and leave the held pitch as it was.
TEST(MelodyContourRevoice, OutOfRangeMelodyPitchesEndTheWalk) {
  for (const double high : {1e300, std::numeric_limits<double>::infinity()}) {
    std::vector<OutputHarmonyVoice> voices = {{"harmony-1", line({1e301, 1e301})}};
    const auto melody = line({60, high});
    const std::vector<std::vector<double>> chords = {{0}, {0, 4, 7}};
    cr::run_melody_contour_revoice_pass(voices, {chords, melody, 1e308, true});
    EXPECT_EQ(second_pitches(voices), std::vector<double>{1e301});
  }
}

}  // namespace
