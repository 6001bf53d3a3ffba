/*
 * Checks the cleanup pass for one harmony voice below the melody: when it acts, which chord it
 * reads at a position, and what it may leave in the line. The fixture's args() builds the
 * arguments and run() applies the pass to a copy of the notes and returns the pitches of voice 0,
 * so a test can compare them with its input. Finished lines are held to rules on interval, floor
 * and chord tones rather than to fixed pitches.
 */
#include "families/basic_triads/output_adapter_basic_triads_1v_below_cleanup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/family_pass_fixture.hpp"
#include "support/guard_test_support.hpp"

namespace below = harmony_core::engine::output_adapter_basic_triads_1v_below_cleanup;
using harmony_core::engine::output_adapter_pass_values::FamilyChordState;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

namespace {

const std::vector<double> kCScale = {0, 2, 4, 5, 7, 9, 11};

struct Fixture : family_pass_fixture::Base {
  Fixture() { placement = "below"; }

  below::BasicTriads1vBelowCleanupArgs args() const {
    below::BasicTriads1vBelowCleanupArgs a;
    // The base goes first, so the three assignments after it win over whatever it put in those
    // fields.
    fill(a);
    a.voiceCeilingCallback = [](std::size_t, std::string_view side) { return side == "above" ? 88.0 : 76.0; };
    // The argument is a view, so the scale sits at namespace scope and outlives the returned
    // arguments.
    a.scalePitchClasses = std::span<const double>(kCScale);
    a.harmonyMinPitchBassStrictTriads = 36;
    return a;
  }

  std::vector<double> run(const std::vector<Note>& notes, std::size_t voice_count = 1) const {
    // A count of 2 gets a second, empty voice so that the vector matches the count; the result
    // still covers voice 0 alone.
    std::vector<OutputHarmonyVoice> voices(voice_count == 2 ? 2 : 1);
    voices[0].notes = notes;
    below::run_output_adapter_basic_triads_1v_below_cleanup_pass(voices, voice_count, args());
    return guard_test::pitches(voices[0]);
  }
};

}  // namespace

TEST(BasicTriads1vBelowCleanup, GatesLeaveTheVoiceAlone) {
  const std::vector<double> line = {71, 70, 65, 66};  // clashes and non-chord tones under C
  struct Case {
    std::string name, preset, placement;
    std::size_t voice_count;
    bool with_melody, changes;
  };
  // Rows after the first differ from it in one input, so an untouched line can be put down to that
  // one gate.
  const std::vector<Case> cases = {
      {"applies", "basic-triads", "below", 1, true, true},
      {"other preset", "full-chords", "below", 1, true, false},
      {"above", "basic-triads", "above", 1, true, false},
      {"both", "basic-triads", "both", 1, true, false},
      {"two voices", "basic-triads", "below", 2, true, false},
      {"no melody", "basic-triads", "below", 1, false, false},
  };
  for (const auto& k : cases) {
    Fixture f;
    f.preset = k.preset;
    f.placement = k.placement;
    if (k.with_melody) f.melody = guard_test::line(std::vector<double>{72, 72, 72, 72});
    EXPECT_EQ(f.run(guard_test::line(line), k.voice_count) != line, k.changes) << k.name;
  }
}

TEST(BasicTriads1vBelowCleanup, ChordAtAPosition) {
  Fixture f;
  // The state at beat 4 has neither a symbol nor pitches, so a lookup at beat 5 falls back to the
  // state at beat 2 with its classes 2, 5 and 9.
  f.chords = {{0, "I", {}}, {2, "", {2, 5, 9}}, {4, "", {}}};
  f.pcs = std::vector<std::vector<double>>{{9, 0, 4}, {}, {}, {7, 11}};
  f.roots = std::vector<std::optional<double>>{9};
  f.qualities = std::vector<std::optional<std::string>>{"minor"};
  const auto a = f.args();
  struct Case {
    std::size_t i;
    double t;
    std::vector<double> pcs;
    std::optional<double> root, fifth;
  };
  const std::vector<Case> cases = {
      {0, 0, {9, 0, 4}, 9, 4},   // own root and quality
      {3, 3, {7, 11}, 7, 11},    // own classes, the second of two as the fifth
      {1, 1, {0, 4, 7}, 0, 7},   // the state in force
      {2, 5, {2, 5, 9}, 2, 9},   // classes only: the fifth is the class nearest a fifth or fourth from the root
  };
  for (const auto& k : cases) {
    const auto c = below::below_chord_at(a, k.i, k.t);
    ASSERT_TRUE(c.pitchClasses) << k.i;
    EXPECT_EQ(*c.pitchClasses, k.pcs) << k.i;
    EXPECT_EQ(c.root, k.root) << k.i;
    EXPECT_EQ(c.fifth, k.fifth) << k.i;
  }
  Fixture none;
  none.chords.clear();
  EXPECT_FALSE(below::below_chord_at(none.args(), 0, 0).pitchClasses);
}

TEST(BasicTriads1vBelowCleanup, LineEndsOnChordTonesClearOfTheMelody) {
  Fixture f;
  f.melody = guard_test::line(std::vector<double>{72, 74, 76, 77, 79, 77, 76, 72});
  f.chords = {{0, "I", {}}, {3, "IV", {}}, {4, "V", {}}, {5, "IV", {}}, {6, "I", {}}};
  const std::vector<double> chord_of[] = {{0, 4, 7}, {0, 4, 7}, {0, 4, 7}, {5, 9, 0},
                                          {7, 11, 2}, {5, 9, 0}, {0, 4, 7}, {0, 4, 7}};
  // The input lies a semitone under the melody except at index 6, where 30 is under the floor of
  // 36, so no position may stay as it is.
  const auto out = f.run(guard_test::line(std::vector<double>{71, 73, 75, 76, 78, 76, 30, 71}));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double d = f.melody[i].pitch - out[i];
    EXPECT_GT(d, 0) << i;
    const double ic = std::fmod(d, 12);
    // Seconds and tritones count as clashes only up to 8 semitones: a gap of 2 fails, while 14 has
    // the same remainder and passes.
    EXPECT_FALSE(d <= 8 && (ic == 1 || ic == 2 || ic == 6 || ic == 10 || ic == 11)) << i << ": " << out[i];
    EXPECT_GE(out[i], 36) << i;
    const double pc = std::fmod(out[i], 12);
    EXPECT_TRUE(pc == chord_of[i][0] || pc == chord_of[i][1] || pc == chord_of[i][2]) << i << ": " << out[i];
  }
  // A second run on the same input has to give the same line.
  EXPECT_EQ(out, f.run(guard_test::line(std::vector<double>{71, 73, 75, 76, 78, 76, 30, 71})));
}

TEST(BasicTriads1vBelowCleanup, HighMelodyPullsAFarNoteUp) {
  Fixture f;
  f.melody = guard_test::line(std::vector<double>{96, 96});
  f.chords = {{0, "I", {}}};
  // The notes start 17 under the melody and must end between 87 and 95, which is over the 76 the
  // ceiling callback gives for this side, so that value is no hard cap under a melody this high.
  const auto out = f.run(guard_test::line(std::vector<double>{79, 79}));
  for (const double p : out) {
    EXPECT_LE(96 - p, 9) << p;
    EXPECT_GT(96 - p, 0) << p;
  }
}
