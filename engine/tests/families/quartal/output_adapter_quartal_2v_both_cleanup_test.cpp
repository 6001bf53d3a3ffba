/*
 * Pins the candidate costs of the cleanup for one voice above and one below the melody, then runs
 * the whole pass. The key functions take a candidate, the melody pitch, the present pitch and the
 * chord's pitch classes, and a lower key is better. The pass tests cover the melody height that
 * lets it run, the bounds on its result, and a position where no pair can be found.
 */
#include "families/quartal/output_adapter_quartal_2v_both_cleanup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "quartal_test_support.hpp"

namespace bc = harmony_core::engine::output_adapter_quartal_2v_both_cleanup;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using namespace quartal_test;

namespace {

TEST(Quartal2vBothCleanupKeys, WorkedValues) {
  const std::vector<double> none;
  // Motion and chord terms aside (c = x, chord tone): a fifth above scores 0,
  // a tritone above 1200 + 18.
  const std::vector<double> g = {7};
  EXPECT_DOUBLE_EQ(bc::cleanup_upper_candidate_key(67, 60, 67, g), 0);
  const std::vector<double> fs = {6};
  EXPECT_DOUBLE_EQ(bc::cleanup_upper_candidate_key(66, 60, 66, fs), 1218);
  // A lower semitone: 1200 + 260 + 18 * 4.
  const std::vector<double> b = {11};
  EXPECT_DOUBLE_EQ(bc::cleanup_lower_candidate_key(59, 60, 59, b), 1532);
  // Nineteen above: 160 + 32 * 7 + 18 * 7, and 16 off the chord.
  EXPECT_DOUBLE_EQ(bc::cleanup_upper_candidate_key(79, 60, 79, none), 160 + 224 + 126 + 16);
  // The wrong side: no clash or distance penalty, only the signed distance.
  EXPECT_DOUBLE_EQ(bc::cleanup_upper_candidate_key(59, 60, 59, b), 18 * 4);
  // Motion weights.
  EXPECT_DOUBLE_EQ(bc::cleanup_upper_candidate_key(67, 60, 63, g), 0.75 * 4);
  // 53 has class 5 and is off this chord, so both keys carry the same chord and distance terms.
  // Subtracting them leaves only the motion from 57 to 53, four semitones at 0.65.
  EXPECT_DOUBLE_EQ(bc::cleanup_lower_candidate_key(53, 60, 57, g) - bc::cleanup_lower_candidate_key(53, 60, 53, g),
                   0.65 * 4);
}

struct PassFixture {
  std::vector<Note> melody;
  std::vector<MetaChordState> states = chords({"I"});
  std::string placement = "both";

  std::vector<OutputHarmonyVoice> run(std::vector<OutputHarmonyVoice> voices) const {
    bc::Quartal2vBothCleanupArgs args;
    args.tonic = 0;
    args.chordStates = states;
    args.rangeContext = rp::from_scalars(placement, 2, 1.0, -1, 84, 84, 28, 40);
    args.preset = "quartal-voicings";
    args.placement = placement;
    args.melodyNotes = melody;
    args.scalePitchClasses = std::span<const double>(kCMajor);
    args.bassVoiceIdx = -1;
    args.harmonyMinPitchBass = 28;
    args.harmonyMinPitchUpper = 40;
    args.maxPitch = 96;
    bc::run_output_adapter_quartal_2v_both_cleanup_pass(voices, voices.size(), args);
    return voices;
  }
};

TEST(Quartal2vBothCleanup, RunsOnlyForATopRegisterMelody) {
  const std::vector<OutputHarmonyVoice> in = {voice({97, 97, 97}, 1), voice({95, 95, 95}, 2)};
  PassFixture low;
  // A single note at 95.5 is enough to keep the pass off, although the others reach 96.
  low.melody = line({96, 95.5, 98});
  EXPECT_EQ(low.run(in), in);
  PassFixture above;
  above.placement = "above";
  above.melody = line({96, 96, 98});
  EXPECT_EQ(above.run(in), in);
  PassFixture f;
  f.melody = line({96, 96, 98});
  const auto out = f.run(in);
  for (std::size_t i = 0; i < 3; ++i) {
    const double m = f.melody[i].pitch, u = out[0].notes[i].pitch, l = out[1].notes[i].pitch;
    EXPECT_GT(u, m);
    // The octave limit and the cap of 108 meet at a melody of 96; over 98 the cap decides, since
    // 110 would be too high. The fixture's 84 ceilings and maxPitch of 96 do not hold the upper
    // voice down here.
    EXPECT_LE(u, std::min(m + 12, 108.0));
    EXPECT_LT(l, m);
    EXPECT_GE(m - l, 5) << i;
  }
}

TEST(Quartal2vBothCleanup, APositionWithoutAPairLeavesEverythingAlone) {
  PassFixture f;
  f.melody = line({96, 108, 96});
  // Nothing fits above 108 (the upper ceiling is at most 108) and the present
  // upper pitch is under the melody there.
  const std::vector<OutputHarmonyVoice> in = {voice({99, 100, 99}, 1), voice({91, 101, 91}, 2)};
  EXPECT_EQ(f.run(in), in);
}

}  // namespace
