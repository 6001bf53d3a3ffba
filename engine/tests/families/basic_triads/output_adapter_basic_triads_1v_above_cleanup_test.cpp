/*
 * Runs the cleanup pass for a single voice above the melody on short hand-made lines and compares
 * the pitches it leaves behind. A fixture supplies arguments under which the pass applies, and the
 * tests vary the melody, the chords, the ceiling or one gate at a time. The last test calls the
 * chord lookup chord_pcs_at directly, without the pass.
 */
#include "families/basic_triads/output_adapter_basic_triads_1v_above_cleanup.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace above = harmony_core::engine::output_adapter_basic_triads_1v_above_cleanup;
using harmony_core::engine::output_adapter_pass_values::FamilyChordState;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

namespace {

const std::vector<double> kCScale = {0, 2, 4, 5, 7, 9, 11};
// A tonic chord from time 0 with no classes of its own, so its classes come from the numeral: 0,
// 4, 7 for tonic 0.
const std::vector<FamilyChordState> kTonic = {{0, "I", {}}};

// Notes follow one another without gaps from time 0, so a length of 2 puts the second note at 2.
std::vector<Note> line(const std::vector<double>& pitches, double length = 1) {
  std::vector<Note> notes;
  double t = 0;
  for (const double p : pitches) {
    notes.push_back(Note{p, t, length, {}, {}});
    t += length;
  }
  return notes;
}

std::vector<double> pitches(const OutputHarmonyVoice& v) {
  std::vector<double> out;
  for (const Note& n : v.notes) out.push_back(n.pitch);
  return out;
}

struct Fixture {
  std::vector<Note> melody;
  std::vector<FamilyChordState> chords = kTonic;
  std::string preset = "basic-triads";
  std::string placement = "above";
  double ceiling = 84;

  // The pass edits its voices in place, so it works on a copy and the caller's notes stay as they
  // were. voice_count is passed separately from the vector, which holds one voice even when the
  // count says two.
  std::vector<double> run(const std::vector<Note>& voice_notes, std::size_t voice_count = 1) const {
    std::vector<OutputHarmonyVoice> voices(1);
    voices[0].notes = voice_notes;
    above::BasicTriads1vAboveCleanupArgs args;
    args.tonic = 0;
    args.chordStates = chords;
    args.noteStart = [](const Note& n) { return n.start; };
    const double c = ceiling;
    args.voiceCeilingCallback = [c](std::size_t, std::string_view) { return c; };
    args.preset = preset;
    args.placement = placement;
    args.melodyNotes = melody;
    args.scalePitchClasses = std::span<const double>(kCScale);
    args.harmonyMinPitchUpper = 40;
    // This is no hard cap on the result: the high-melody test expects a pitch above 100 while the
    // value stays at 96.
    args.harmonyMaxAboveStrictParallel = 96;
    above::run_output_adapter_basic_triads_1v_above_cleanup_pass(voices, voice_count, args);
    return pitches(voices[0]);
  }
};

}  // namespace

// Each refused row differs from the first in one respect. The voice's 60 lies under the melody's
// 67 and becomes 76 when the pass runs, so an unchanged 60 shows that it did not.
TEST(BasicTriads1vAboveCleanup, GatesLeaveTheVoiceAlone) {
  struct Case {
    std::string name;
    std::string preset, placement;
    std::size_t voice_count;
    std::vector<double> melody;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"applies", "basic-triads", "above", 1, {67}, {76}},
      {"other preset", "close-harmony", "above", 1, {67}, {60}},
      {"other placement", "basic-triads", "below", 1, {67}, {60}},
      {"two voices", "basic-triads", "above", 2, {67}, {60}},
      {"no melody", "basic-triads", "above", 1, {}, {60}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.preset = c.preset;
    f.placement = c.placement;
    f.melody = line(c.melody);
    EXPECT_EQ(f.run(line({60}), c.voice_count), c.expected) << c.name;
  }
  Fixture f;
  f.melody = line({67});
  EXPECT_TRUE(f.run({}).empty());
}

// Against a melody of 67 the faults are 60 (below), 88 (21 semitones above), 71 (close, and
// outside C-E-G) and 69 (a whole tone above). All are replaced by 76, the chord's third, nine
// semitones over the melody.
TEST(BasicTriads1vAboveCleanup, RepicksFaultyNotesAndKeepsSoundOnes) {
  struct Case {
    std::string name;
    std::vector<double> melody;
    std::vector<double> voice;
    std::vector<FamilyChordState> chords;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"a lone note below the melody moves above it", {67}, {60}, kTonic, {76}},
      {"more than an octave above comes down", {67}, {88}, kTonic, {76}},
      {"a close non-chord tone moves onto the third", {67}, {71}, kTonic, {76}},
      {"without a chord the non-chord rule is off", {67}, {71}, {}, {71}},
      {"a sound note above stays", {67}, {76}, kTonic, {76}},
      {"a settled note below between far neighbours stays", {40, 67, 40}, {48, 60, 48}, kTonic, {48, 60, 48}},
      {"a whole tone above is re-picked", {67, 67}, {76, 69}, kTonic, {76, 76}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.melody = line(c.melody);
    // Assigned even when empty, because the fixture would otherwise keep its default tonic chord
    // and the row without a chord would test nothing.
    f.chords = c.chords;
    EXPECT_EQ(f.run(line(c.voice)), c.expected) << c.name;
  }
}

TEST(BasicTriads1vAboveCleanup, PairsAVoiceThatIsNotIndexAlignedByTime) {
  Fixture f;
  f.melody = line({67, 72, 67, 72});
  // One note per two melody notes: note 1 sounds with the melody's 67 (a
  // fifth, kept), not with melody note 1 (72, a whole tone, re-picked).
  EXPECT_EQ(f.run(line({76, 74}, 2)), (std::vector<double>{76, 74}));
  // A split voice: the second half of note 0 sounds with the melody's 72.
  std::vector<Note> split = line({76, 74}, 2);
  // The inserted 71 starts at 1, where the melody has moved to 72, so it lies a semitone below and
  // must be re-picked. Shortening the first note to one beat keeps the two from overlapping.
  split.insert(split.begin() + 1, Note{71, 1, 1, {}, {}});
  split[0].duration = 1;
  const std::vector<double> out = f.run(split);
  ASSERT_EQ(out.size(), 3U);
  EXPECT_EQ(out[0], 76);
  // Asks just for a pitch above the melody, leaving the choice of chord tone open.
  EXPECT_GT(out[1], 72);
  EXPECT_EQ(out[2], 74);
}

TEST(BasicTriads1vAboveCleanup, HighMelodyStaysUnderTheKeyboardTop) {
  Fixture f;
  // The default ceiling of 84 lies below this whole melody and would leave no room above it. All
  // four voice notes start under their melody notes, so all of them have to move.
  f.ceiling = 108;
  f.melody = line({95, 98, 100, 96});
  const std::vector<double> out = f.run(line({90, 93, 96, 91}));
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_GT(out[i], f.melody[i].pitch) << i;
    EXPECT_LE(out[i], 108) << i;
  }
}

// A time before the first state has no chord. Own classes are reduced modulo 12 and repeats
// dropped, so {2, 14, 5} gives {2, 5}.
TEST(BasicTriads1vAboveCleanup, ChordClassesAtATime) {
  const std::vector<FamilyChordState> states = {
      {0, "I", {}}, {2, "IV", {}}, {2, "V", {}}, {4, "??", {2, 14, 5}}, {6, "??", {}}};
  struct Case {
    double t;
    std::optional<std::vector<double>> expected;
  };
  const Case cases[] = {
      {-1, std::nullopt},
      {0, std::vector<double>{0, 4, 7}},
      {1.995, std::vector<double>{7, 11, 2}},  // within 0.01; the later of equal starts wins
      {4, std::vector<double>{2, 5}},          // own classes, distinct
      {7, std::vector<double>{2, 5}},          // a state without classes is passed over
  };
  for (const Case& c : cases) EXPECT_EQ(above::chord_pcs_at(states, 0, c.t), c.expected) << c.t;
  EXPECT_EQ(above::chord_pcs_at(states, 2, 0.5), (std::vector<double>{2, 6, 9}));
}
