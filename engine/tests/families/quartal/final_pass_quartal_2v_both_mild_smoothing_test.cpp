/*
 * Checks the order in which replacement pitches are offered, then runs the smoothing pass on one
 * voice above and one below a repeated C. The pass tests pin which notes move and which stay, but
 * not the pitch a moved note lands on.
 */
#include "families/quartal/final_pass_quartal_2v_both_mild_smoothing.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "quartal_test_support.hpp"

namespace ms = harmony_core::engine::final_pass_quartal_2v_both_mild_smoothing;
using namespace quartal_test;

namespace {

// Chord tones come first by distance from 62, and ties follow the chord list rather than pitch: 60
// (class 0) precedes 64 (class 4), yet 72 precedes 52. Then come the offsets 1, 2, 3, 4, 5, 7 and
// 12, down before up, without repeats.
TEST(QuartalMildSmoothing, ChordToneFirstOrder) {
  EXPECT_EQ(ms::chord_tone_first_candidates(62, {0, 4, 7}),
            (std::vector<double>{60, 64, 67, 55, 72, 52, 48, 76, 79, 43, 84, 40, 36, 88, 91,
                                 61, 63, 59, 65, 58, 66, 57, 69, 50, 74}));
  EXPECT_EQ(ms::chord_tone_first_candidates(62, {}),
            (std::vector<double>{61, 63, 60, 64, 59, 65, 58, 66, 57, 67, 55, 69, 50, 74}));
}

struct PassFixture {
  std::vector<Note> melody;
  std::vector<MetaChordState> states = chords({"I"});

  std::vector<OutputHarmonyVoice> run(std::vector<OutputHarmonyVoice> voices) const {
    ms::Quartal2vBothMildTensionSmoothingArgs args;
    args.tonic = 0;
    args.melodyNotes = melody;
    args.chordStates = states;
    args.voiceSideCallback = [](std::size_t v) { return v == 1; };
    args.voiceCeilingCallback = [](std::size_t, bool below) { return below ? 72.0 : 84.0; };
    args.scalePitchClasses = std::span<const double>(kCMajor);
    args.bassVoiceIdx = -1;
    args.harmonyMinPitchBass = 36;
    args.harmonyMinPitchUpper = 48;
    ms::apply_quartal_2v_both_mild_tension_smoothing(voices, voices.size(), args);
    return voices;
  }
};

TEST(QuartalMildSmoothing, SecondsAndTritonesFromTheMelodyMoveOthersStay) {
  PassFixture f;
  f.melody = line({60, 60, 60, 60, 60});
  // Upper at d = 2, 6, 10, 14, 5; lower at d = 6, 7, 2, 18, 12.
  const auto out = f.run({voice({62, 66, 70, 74, 65}, 1), voice({54, 53, 58, 42, 48}, 2)});
  const std::vector<double> upper = pitches(out[0]), lower = pitches(out[1]);
  EXPECT_NE(upper[0], 62);
  EXPECT_NE(upper[1], 66);
  // Distances 10 and 14 stay, so a second widened by an octave does not count as one.
  EXPECT_EQ(upper[2], 70);
  EXPECT_EQ(upper[3], 74);
  EXPECT_EQ(upper[4], 65);
  EXPECT_NE(lower[0], 54);
  EXPECT_EQ(lower[1], 53);
  EXPECT_NE(lower[2], 58);
  EXPECT_EQ(lower[3], 42);
  EXPECT_EQ(lower[4], 48);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_GT(upper[i], 60);
    EXPECT_LT(lower[i], 60);
    // Folding to one octave also catches wide clashes: with the upper note kept at 70, a lower 59
    // gives 11 and 57 gives 13, hence 1.
    const double k = std::fmod(std::abs(upper[i] - lower[i]), 12);
    EXPECT_TRUE(k != 1 && k != 11) << i;
  }
}

}  // namespace
