#include "families/quartal/output_adapter_quartal_2v_above_desticking.hpp"

#include <gtest/gtest.h>

#include <string>

#include "quartal_test_support.hpp"

namespace ds = harmony_core::engine::output_adapter_quartal_2v_above_desticking;
using namespace quartal_test;

namespace {

struct PassFixture {
  std::vector<Note> melody;
  std::vector<MetaChordState> states = chords({"I"});
  std::optional<std::vector<double>> scale;
  std::string placement = "above";

  std::vector<double> run(const std::vector<double>& upper, const std::vector<double>& stuck) const {
    std::vector<OutputHarmonyVoice> voices = {voice(upper, 1), voice(stuck, 2)};
    ds::Quartal2vAboveDestickingArgs args;
    args.preset = "quartal-voicings";
    args.placement = placement;
    args.melodyNotes = melody;
    args.tonic = 0;
    args.chordStates = states;
    if (scale) args.scalePitchClasses = std::span<const double>(*scale);
    args.voiceSideCallback = [](std::size_t) { return false; };
    args.voiceCeilingCallback = [](std::size_t, bool) { return 84.0; };
    args.bassVoiceIdx = 0;
    args.harmonyMinPitchBass = 36;
    args.harmonyMinPitchUpper = 48;
    ds::run_output_adapter_quartal_2v_above_desticking_pass(voices, voices.size(), args);
    return pitches(voices[1]);
  }
};

TEST(Quartal2vAboveDesticking, EverySecondNoteFromTheThirdOfARunMovesToASixth) {
  PassFixture f;
  f.melody = line({60, 60, 60, 60, 60});
  // Every triad tone fails (not above 64, or 0, 4 or 7 from the melody), so
  // the neighbour 68 wins; with the C major scale it is refused and 69 comes.
  EXPECT_EQ(f.run({64, 64, 64, 64, 64}, {67, 67, 67, 67, 67}), (std::vector<double>{67, 67, 68, 67, 68}));
  f.scale = kCMajor;
  EXPECT_EQ(f.run({64, 64, 64, 64, 64}, {67, 67, 67, 67, 67}), (std::vector<double>{67, 67, 69, 67, 69}));
}

TEST(Quartal2vAboveDesticking, ShortRunsAndOtherShapesStay) {
  PassFixture f;
  f.melody = line({60, 60, 60, 60});
  EXPECT_EQ(f.run({64, 64, 64, 64}, {67, 67, 72, 72}), (std::vector<double>{67, 67, 72, 72}));
  PassFixture both = f;
  both.placement = "both";
  EXPECT_EQ(both.run({64, 64, 64, 64}, {67, 67, 67, 67}), (std::vector<double>{67, 67, 67, 67}));
  PassFixture no_chords = f;
  no_chords.states.clear();
  EXPECT_EQ(no_chords.run({64, 64, 64, 64}, {67, 67, 67, 67}), (std::vector<double>{67, 67, 67, 67}));
}

TEST(Quartal2vAboveDesticking, SemitonesAndLowSecondsAgainstTheUpperVoiceAreRefused) {
  PassFixture f;
  f.melody = line({48, 48, 48});
  // Over voice 0 at 55 the only sixths over the melody in reach are 56 (a
  // semitone over voice 0) and 57 (a second in the low register): the note stays.
  EXPECT_EQ(f.run({55, 55, 55}, {58, 58, 58}), (std::vector<double>{58, 58, 58}));
  // Over voice 0 at 54, 56 is the low second and 57, three semitones up, is taken.
  EXPECT_EQ(f.run({54, 54, 54}, {58, 58, 58}), (std::vector<double>{58, 58, 57}));
}

}  // namespace
