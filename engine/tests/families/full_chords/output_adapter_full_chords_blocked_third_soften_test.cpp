/*
 * Checks the pass that moves a chord's third to another chord tone when it clashes with a melody
 * note outside the chord. A table of single chords covers which beats, intervals and chord
 * qualities trigger a move and which pitch is chosen. Further tests cover inputs that must leave
 * the voices untouched, and voices whose notes do not match the melody one to one. The helpers
 * build C major chord data and hand it to the pass, which edits the voices in place.
 */
#include "families/full_chords/output_adapter_full_chords_blocked_third_soften.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "families/full_chords/full_chords_test_support.hpp"

namespace bts = harmony_core::engine::output_adapter_full_chords_blocked_third_soften;
using namespace full_chords_test;

namespace {

// The first three lists run parallel, with one entry per melody note; the scale applies to the
// whole melody.
struct Chords {
  std::vector<std::vector<double>> pcs;
  std::vector<std::optional<double>> roots;
  std::vector<std::optional<std::string>> qualities;
  std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
};

Chords c_major(std::size_t n, std::optional<std::string> quality = "major") {
  return {std::vector<std::vector<double>>(n, {0, 4, 7}), std::vector<std::optional<double>>(n, 0.0),
          std::vector<std::optional<std::string>>(n, quality), {0, 2, 4, 5, 7, 9, 11}};
}

void run(std::vector<OutputHarmonyVoice>& voices, const std::vector<Note>& melody, const Chords& c,
         const char* preset = "basic-triads") {
  bts::run_output_adapter_full_chords_blocked_third_soften_pass(
      voices, voices.size(), {preset, melody, c.pcs, c.roots, c.qualities, c.scale});
}

}  // namespace

TEST(BlockedThirdSoften, WorkedExamples) {
  struct Case {
    const char* name;
    double melody_pitch;
    double start;
    std::vector<double> stack;  // one one-note voice each
    std::vector<double> expected;
    std::optional<std::string> quality = "major";
  };
  // Clashes count across octaves: 77 over 64 is 13 semitones, a semitone plus an octave, so E4
  // moves. G4 is 3 away and C4 is 4, so G4 wins unless another voice holds it. For E1 (28), G1 at
  // 31 would be nearer but lies under 35, so C2 at 36 is taken.
  const std::vector<Case> cases{
      {"F5 over C: E4 takes G4, nearer than C4", 77, 0, {64, 55}, {67, 55}},
      {"G4 taken: E4 takes C4", 77, 0, {64, 67, 55}, {60, 67, 55}},
      {"weak beat 1.0", 77, 1, {64, 55}, {64, 55}},
      {"weak beat 3.0", 77, 3, {64, 55}, {64, 55}},
      {"off-beat 2.5", 77, 2.5, {64, 55}, {64, 55}},
      {"beat 6.0 is strong", 77, 6, {64, 55}, {67, 55}},
      {"melody on a chord tone", 76, 0, {64, 55}, {64, 55}},
      {"B-flat: tritone from the third", 70, 0, {64, 55}, {67, 55}},
      {"F-sharp: a whole tone from the third", 78, 0, {64, 55}, {64, 55}},
      {"dominant7 quality skips", 77, 0, {64, 55}, {64, 55}, "dominant7"},
      {"absent quality skips", 77, 0, {64, 55}, {64, 55}, std::nullopt},
      {"E5 above F4: only candidates above F4", 65, 0, {76}, {79}},
      {"a semitone between other voices blocks every candidate", 77, 0, {64, 59, 60}, {64, 59, 60}},
      {"E1 moves to C2 inside 35..84", 77, 0, {28}, {36}},
      {"two thirds handled in voice order", 89, 0, {52, 64}, {55, 67}},
  };
  for (const auto& c : cases) {
    std::vector<OutputHarmonyVoice> voices;
    for (std::size_t v = 0; v < c.stack.size(); ++v)
      voices.push_back(voice(static_cast<int>(v + 1), {note(c.stack[v], c.start)}));
    const std::vector<Note> melody{note(c.melody_pitch, c.start)};
    run(voices, melody, c_major(1, c.quality));
    std::vector<double> got;
    for (const auto& v : voices) got.push_back(v.notes[0].pitch);
    // Comparing the whole stack also proves that the other voices stayed where they were.
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(BlockedThirdSoften, GatesLeaveTheVoicesAlone) {
  const std::vector<Note> melody{note(77, 0)};
  // This is the stack from the first worked example, where E4 does move to G4, so an unchanged
  // result here shows that the gate stopped the pass. The same voices go through all three runs.
  const std::vector<OutputHarmonyVoice> start{voice(1, {note(64, 0)}), voice(2, {note(55, 0)})};
  auto voices = start;
  run(voices, melody, c_major(1), "close-harmony");
  EXPECT_EQ(voices, start);
  Chords no_roots = c_major(1);
  no_roots.roots.clear();
  run(voices, melody, no_roots);
  EXPECT_EQ(voices, start);
  run(voices, {}, c_major(1));
  EXPECT_EQ(voices, start);
}

// A voice split by the machine-clear rescue, or holding one note per chord,
// is paired with the melody note by time, not by index.
TEST(BlockedThirdSoften, PairsVoicesThatAreNotIndexAlignedByTime) {
  const std::vector<Note> melody{note(72, 0, 2), note(77, 2, 2)};
  // Split: the first melody note carries two harmony notes.
  std::vector<OutputHarmonyVoice> split{voice(1, {note(64, 0), note(64, 1), note(64, 2, 2)}),
                                        voice(2, {note(55, 0, 2), note(55, 2, 2)})};
  run(split, melody, c_major(2));
  // Only the note at beat 2 sounds under F5. Pairing by index would match F5 with the second note,
  // at beat 1, and miss the clash.
  EXPECT_EQ(pitches(split[0]), (std::vector<double>{64, 64, 67}));
  // Chord rate: one held note under both melody notes.
  std::vector<OutputHarmonyVoice> held{voice(1, {note(64, 0, 4)}), voice(2, {note(55, 0, 4)})};
  run(held, melody, c_major(2));
  // The clash starts halfway through the held note, at beat 2, but the note is moved as a whole
  // and not split. G4 also fits the C5 before it.
  EXPECT_EQ(pitches(held[0]), (std::vector<double>{67}));
}
