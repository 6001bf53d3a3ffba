/*
 * Checks the fold that brings harmony pitches into the range 21 to 108 by whole octaves, and the
 * two counts it returns: notes moved, and downward moves that cross the sounding melody note.
 * Voices are edited in place, while the melody serves only the second count. The cases cover both
 * edges, extreme and non-finite pitches, and the choice of melody note.
 */
#include "repair/keyboard_clamp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kc = harmony_core::engine::keyboard_clamp;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

Note note(double pitch, double start, double duration = 1) { return Note{pitch, start, duration, {}, {}}; }

// One note per pitch, one beat each, one after the other.
OutputHarmonyVoice voice(const std::vector<double>& pitches) {
  OutputHarmonyVoice v;
  double t = 0;
  // The starts are 0, 1, 2 and so on, so a voice with one pitch starts at 0, which the melody
  // cases rely on.
  for (const double p : pitches) v.notes.push_back(note(p, t++));
  return v;
}

std::vector<double> pitches(const OutputHarmonyVoice& v) {
  std::vector<double> out;
  for (const Note& n : v.notes) out.push_back(n.pitch);
  return out;
}

}  // namespace

TEST(KeyboardClamp, FoldsByOctavesIntoTheKeyboard) {
  // Both edges stay put. 132 needs two octaves to reach 108 and 8 needs two to reach 32, yet each
  // counts as one moved note, giving 7.
  std::vector<OutputHarmonyVoice> voices = {voice({110, 15, 21, 108, 109, 120, 132, 20, 8, 60})};
  const kc::KeyboardClampCounts counts = kc::clamp_to_keyboard_counted(voices, {});
  EXPECT_EQ(pitches(voices[0]), (std::vector<double>{98, 27, 21, 108, 97, 108, 108, 32, 32, 60}));
  EXPECT_EQ(counts, (kc::KeyboardClampCounts{7, 0}));  // an empty melody crosses nothing
}

TEST(KeyboardClamp, FarFractionalAndNonFinitePitchesEnd) {
  // Stepping by 12 would not do here: 1e300 minus 12 is still 1e300 in a double. NaN and the
  // infinities have no octave to fold to, so they are kept and not counted.
  std::vector<OutputHarmonyVoice> voices = {voice({60.5, 110.5, 1e9, -1e9, 1e300, kNaN, kInf, -kInf})};
  const kc::KeyboardClampCounts counts = kc::clamp_to_keyboard_counted(voices, {});
  const std::vector<double> out = pitches(voices[0]);
  EXPECT_EQ(out[0], 60.5);
  EXPECT_EQ(out[1], 98.5);
  for (const double p : {out[2], out[3], out[4]}) {
    EXPECT_GE(p, 21);
    EXPECT_LE(p, 108);
  }
  EXPECT_EQ(std::fmod(out[2] - 1e9, 12.0), 0.0);  // the pitch class stays
  EXPECT_EQ(std::fmod(out[3] + 1e9, 12.0), 0.0);
  EXPECT_TRUE(std::isnan(out[5]));
  EXPECT_EQ(out[6], kInf);
  EXPECT_EQ(out[7], -kInf);
  EXPECT_EQ(counts.moved, 4u);
}

TEST(KeyboardClamp, CountsDownwardFoldsAcrossTheSoundingMelodyNote) {
  struct Case {
    const char* what;
    double harmony;
    std::vector<Note> melody;
    kc::KeyboardClampCounts expected;
  };
  // 110 folds to 98. It crosses when the melody lies below the old pitch and at or above the new
  // one, so 98 and 100 count but 96 and 110 do not. A melody note that outlasts the harmony start
  // by only 0.0000005 beat is taken as ended.
  const Case cases[] = {
      {"crosses the melody", 110, {note(100, 0, 2)}, {1, 1}},
      {"stays above the melody", 110, {note(96, 0, 2)}, {1, 0}},
      {"lands on the melody", 110, {note(98, 0, 2)}, {1, 1}},
      {"melody at the old pitch", 110, {note(110, 0, 2)}, {1, 0}},
      {"no melody note sounding", 110, {note(100, 1, 2)}, {1, 0}},
      {"the last sounding melody note counts", 110, {note(100, 0, 2), note(90, 0, 2)}, {1, 0}},
      {"melody note ending at the start", 110, {note(90, 0, 1), note(100, -1, 1.0000005)}, {1, 0}},
      {"upward folds never cross", 10, {note(15, 0, 2)}, {1, 0}},
      {"nothing to fold", 60, {note(50, 0, 2)}, {0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<OutputHarmonyVoice> voices = {voice({c.harmony})};
    EXPECT_EQ(kc::clamp_to_keyboard_counted(voices, c.melody), c.expected) << c.what;
  }
}
