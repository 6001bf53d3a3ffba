#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "families/power_chords/output_adapter_power_chords_below_family.hpp"
#include "support/interval_pass_fixture.hpp"

namespace pcb = harmony_core::engine::output_adapter_power_chords_below_family;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using harmony_core::engine::output_adapter_chord_metadata::MetaChordState;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using interval_pass_fixture::line;
using interval_pass_fixture::voice_pitches;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

std::vector<double> run_notes(const std::vector<double>& melody, const std::vector<harmony_core::types::Note>& voice,
                              const char* placement = "below", std::size_t voices = 1, double bass_floor = 28) {
  const auto mel = line(melody);
  std::vector<OutputHarmonyVoice> vs(voices, {"v", voice});
  const std::vector<MetaChordState> chords = {{0.0, "I", std::nullopt}};
  pcb::PowerChordsBelowArgs args;
  args.rangeContext = rp::from_scalars(std::string(placement), static_cast<double>(voices), std::nullopt, -1, 84, 96,
                                       bass_floor, 40);
  args.chordStates = chords;
  args.preset = "simple-harmony-octaves-fifths";
  args.placement = placement;
  args.melodyNotes = mel;
  args.scalePitchClasses = std::span<const double>(kCMajor);
  args.harmonyMinPitchBass = bass_floor;
  pcb::run_output_adapter_power_chords_single_below_finalization_passes(vs, vs.size(), args);
  return voice_pitches(vs)[0];
}

std::vector<double> run(const std::vector<double>& melody, const std::vector<double>& voice,
                        const char* placement = "below", std::size_t voices = 1, double bass_floor = 28) {
  return run_notes(melody, line(voice), placement, voices, bass_floor);
}

}  // namespace

TEST(PowerChordsSingleBelow, RepairAndNoteCosts) {
  struct Case {
    double x, melody, floor;
    double repair, note;
  };
  // The note stays where it is, so nothing is paid for moving.
  for (const auto& c : std::vector<Case>{
           {55, 60, 28, -26, -34},               // a fourth below
           {48, 60, 28, 12, -2},                 // an octave below
           {53, 60, 28, 98, 104},                // a fifth below
           {43, 60, 28, 114, 236},               // a compound fourth
           {36, 60, 28, 152, 394},               // two octaves below
           {60, 60, 28, INFINITY, INFINITY},     // on the melody
           {64, 60, 28, INFINITY, INFINITY},     // above it
           {30, 60, 28, INFINITY, INFINITY},     // under the lower limit 33
           {38, 45, 40, 98 + 8, 104 + 10},       // a fifth under a low melody, 2 under the bass floor
           {39, 45, 40, 224 + 760 + 4, 18 + 144 + 1600 + 5}}) {  // a tritone close under the melody
    EXPECT_EQ(pcb::power_chords_below_repair_cost(c.x, c.x, c.melody, c.floor), c.repair) << c.x << " " << c.melody;
    EXPECT_EQ(pcb::power_chords_below_note_cost(c.x, c.x, c.melody, c.floor), c.note) << c.x << " " << c.melody;
  }
  // Moving costs 1.2 (repair) and 1.05 (note) a semitone.
  EXPECT_DOUBLE_EQ(pcb::power_chords_below_repair_cost(55, 48, 60, 28), -26 + 1.2 * 7);
  EXPECT_DOUBLE_EQ(pcb::power_chords_below_note_cost(55, 48, 60, 28), -34 + 1.05 * 7);
}

TEST(PowerChordsSingleBelow, Lines) {
  struct Case {
    const char* what;
    std::vector<double> melody, voice, expected;
  };
  for (const auto& c : std::vector<Case>{
           {"fourths kept", {60, 62, 64, 65}, {55, 57, 59, 60}, {55, 57, 59, 60}},
           {"octaves become fourths", {60, 62, 64, 65}, {48, 50, 52, 53}, {55, 57, 59, 60}},
           {"a voice above the melody comes under it", {60, 62, 64, 65}, {64, 65, 67, 69}, {55, 57, 59, 60}},
           {"thirds below become fourths", {60, 62, 64, 65}, {57, 59, 60, 62}, {55, 57, 59, 60}},
           // Fourths would leap 14 twice; the middle note takes the octave below instead.
           {"no leap of ten or more", {60, 74, 60}, {55, 69, 55}, {55, 62, 55}},
           {"one note", {60}, {57}, {55}}}) {
    EXPECT_EQ(run(c.melody, c.voice), c.expected) << c.what;
  }
  // A voice longer than the melody: its last note takes the melody note
  // starting nearest to it, the D at beat 1.
  auto longer = line({57, 59, 50});
  longer[2].start = 1.4;
  EXPECT_EQ(run_notes({60, 62}, longer), (std::vector<double>{55, 57, 57}));
  // The gate: another placement or two voices leave the voice alone.
  EXPECT_EQ(run({60, 62}, {64, 65}, "above"), (std::vector<double>{64, 65}));
  EXPECT_EQ(run({60, 62}, {64, 65}, "below", 2), (std::vector<double>{64, 65}));
}

TEST(PowerChordsSingleBelow, LowMelodiesKeepTheVoiceOutOfTheLowRegister) {
  // Under a melody at 45 to 48 with the bass floor 36 the fourths below fall
  // under 40 but not under the lower limit; every note stays a fourth or an
  // octave (or a fifth, the lower limit's own interval) under the melody.
  const std::vector<double> melody = {45, 47, 48, 47, 45};
  const auto out = run(melody, {30, 30, 30, 30, 30}, "below", 1, 36);
  for (std::size_t i = 0; i < melody.size(); ++i) {
    const double d = melody[i] - out[i];
    EXPECT_GT(d, 0) << i;
    EXPECT_GE(out[i], 36) << i;
    const double cls = std::fmod(d, 12);
    EXPECT_TRUE(cls == 0 || cls == 5 || cls == 7) << i << " " << out[i];
    if (i > 0) {
      EXPECT_LT(std::fabs(out[i] - out[i - 1]), 10) << i;
    }
  }
}
