#include "adapter/output_adapter_crowding_relief.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

namespace cr = harmony_core::engine::output_adapter_crowding_relief;
using cr::OutputHarmonyVoice;
using harmony_core::types::Note;

Note note(double pitch, double start = 0) { return Note{pitch, start, 1, {}, {}}; }

std::vector<OutputHarmonyVoice> chord(const std::vector<double>& pitches) {
  std::vector<OutputHarmonyVoice> voices;
  for (std::size_t i = 0; i < pitches.size(); ++i)
    voices.push_back({"harmony-" + std::to_string(i + 1), {note(pitches[i])}});
  return voices;
}

std::vector<double> pitches(const std::vector<OutputHarmonyVoice>& voices) {
  std::vector<double> out;
  for (const auto& v : voices)
    for (const auto& n : v.notes) out.push_back(n.pitch);
  return out;
}

TEST(CrowdingRelief, LiftsNotesJustAboveTheMelody) {
  struct Case {
    std::vector<double> before;
    std::vector<double> chord;
    bool lone_skip;
    std::vector<double> after;
  };
  const std::vector<Case> cases = {
      {{62, 67, 72}, {0, 4, 7}, true, {74, 67, 72}},  // unique class: octave lift
      {{63, 75}, {0, 3, 7}, true, {67, 75}},          // shared class: lowest free chord tone
      {{60, 55}, {0, 4, 7}, false, {60, 55}},         // on or below the melody
      {{65, 72}, {0, 4, 7}, true, {65, 72}},          // a fourth above is not crowding
      {{62, 55}, {0, 4, 7}, true, {62, 55}},          // only one voice above: skipped
      {{62, 55}, {0, 4, 7}, false, {74, 55}},         // the same without the skip
  };
  const std::vector<Note> melody = {note(60)};
  for (const auto& c : cases) {
    auto voices = chord(c.before);
    const std::vector<std::vector<double>> chords = {c.chord};
    cr::run_crowding_relief_pass(voices, {melody, chords, 96, true, c.lone_skip, true});
    EXPECT_EQ(pitches(voices), c.after) << c.before[0] << " " << c.before[1];
  }
}

TEST(CrowdingRelief, RecordsAndRestoresTheLineOrder) {
  // The lower voice at 62 lifts to 74, above the voice at 67.
  const std::vector<Note> melody = {note(60, 0), note(60, 1)};
  std::vector<OutputHarmonyVoice> voices = {{"harmony-1", {note(62, 0), note(48, 1)}},
                                            {"harmony-2", {note(67, 0), note(52, 1)}},
                                            {"harmony-3", {note(72, 0), note(55, 1)}}};
  const std::vector<std::vector<double>> chords = {{0, 4, 7}, {0, 4, 7}};
  const auto records = cr::run_crowding_relief_pass(voices, {melody, chords, 96, true, true, true});
  ASSERT_EQ(records, (std::vector<cr::LineOrderRecord>{{0, {0, 1, 2}}}));
  EXPECT_EQ(pitches(voices), (std::vector<double>{74, 48, 67, 52, 72, 55}));
  cr::restore_line_order(voices, records);
  EXPECT_EQ(pitches(voices), (std::vector<double>{67, 48, 72, 52, 74, 55}));

  // A time matching two notes of one voice, or a record of the wrong size, changes nothing.
  auto doubled = voices;
  doubled[1].notes[1].start = 0;
  cr::restore_line_order(doubled, {{0, {2, 1, 0}}});
  EXPECT_EQ(pitches(doubled), pitches(voices));
  cr::restore_line_order(voices, {{0, {1, 0}}, {5, {2, 1, 0}}});
  EXPECT_EQ(pitches(voices), (std::vector<double>{67, 48, 72, 52, 74, 55}));
}

// The notes starting at a record's time are found by start, not by a walk:
// -0 and 0 are one time, a NaN time or start equals nothing, and a voice
// with two notes at the time (or none) leaves the record alone.
TEST(CrowdingRelief, RestoreFindsTheNoteStartingAtEachTime) {
  const double nan = std::nan("");
  const auto voices_at = [](const std::vector<std::vector<std::pair<double, double>>>& lines) {
    std::vector<OutputHarmonyVoice> out;
    for (const auto& line : lines) {
      OutputHarmonyVoice v{"harmony-" + std::to_string(out.size() + 1), {}};
      for (const auto& [pitch, start] : line) v.notes.push_back(note(pitch, start));
      out.push_back(v);
    }
    return out;
  };
  struct Case {
    const char* what;
    std::vector<std::vector<std::pair<double, double>>> lines;
    cr::LineOrderRecord record;
    std::vector<double> after;
  };
  const Case cases[] = {
      {"notes out of order, the time's note the second", {{{50, 3}, {60, 1}}, {{70, 1}, {40, 3}}},
       {1, {1, 0}}, {50, 70, 60, 40}},
      {"-0 is the time 0", {{{60, 0.0}}, {{70, -0.0}}}, {-0.0, {1, 0}}, {70, 60}},
      {"a NaN time finds nothing", {{{60, nan}}, {{70, nan}}}, {nan, {1, 0}}, {60, 70}},
      {"one voice without a note there", {{{60, 1}}, {{70, 2}}}, {1, {1, 0}}, {60, 70}},
      {"one voice with two notes there", {{{60, 1}, {62, 1}}, {{70, 1}}}, {1, {1, 0}}, {60, 62, 70}},
  };
  for (const Case& c : cases) {
    auto voices = voices_at(c.lines);
    cr::restore_line_order(voices, {c.record});
    EXPECT_EQ(pitches(voices), c.after) << c.what;
  }
}

// A note is snapshotted when it starts within 1e-6 of any refused time, the
// times given in any order; NaN times and starts match nothing.
TEST(CrowdingRelief, PitchesStartingNearTheRefusedTimes) {
  const double nan = std::nan("");
  std::vector<OutputHarmonyVoice> voices = {
      {"harmony-1", {note(60, 0), note(61, 1), note(62, 2.0000011), note(63, nan), note(64, 4)}}};
  const std::vector<double> times = {4.0000009, nan, 2, 0.9999995, -1};
  EXPECT_EQ(cr::pitches_starting_at(voices, times),
            (std::vector<cr::NotePitch>{{0, 1, 61}, {0, 4, 64}}));
}

TEST(CrowdingRelief, DisabledReliefRecordsNothing) {
  auto voices = chord({62, 67, 72});
  const std::vector<Note> melody = {note(60)};
  const std::vector<std::vector<double>> chords = {{0, 4, 7}};
  EXPECT_TRUE(cr::run_crowding_relief_pass(voices, {melody, chords, 96, false, true, true}).empty());
  EXPECT_EQ(pitches(voices), (std::vector<double>{62, 67, 72}));
}

}  // namespace

namespace {

TEST(CrowdingRelief, HugePitchesEndTheWalk) {
  // A melody pitch far outside the keyboard would make octave walks never end.
  auto voices = chord({1e15 + 2, 1e15 + 3});
  const std::vector<Note> melody = {note(1e15)};
  const std::vector<std::vector<double>> chords = {{0, 4, 7}};
  cr::run_crowding_relief_pass(voices, {melody, chords, 1e308, true, false, true});
  EXPECT_EQ(pitches(voices), (std::vector<double>{1e15 + 2, 1e15 + 3}));
}

}  // namespace
