/*
 * Checks the pass that clears harsh intervals from two voices under the melody, and the helper
 * that lists a ceiling for each voice. The fixture hands over chord tones and roots per position
 * instead of chord states, so a test fills both lists to the melody's length. One position is then
 * made harsh in one voice at a time, which shows which voice sets off a repair.
 */
#include "families/quartal/output_adapter_quartal_2v_below_machine_clear.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "quartal_test_support.hpp"

namespace mc = harmony_core::engine::output_adapter_quartal_2v_below_machine_clear;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using namespace quartal_test;

namespace {

TEST(Quartal2vBelowMachineClear, CeilingListAsksEachVoiceOnItsSide) {
  // The hundreds of the result tell the side that was asked for and the units tell the voice, so a
  // swapped side or index shows up in the numbers.
  const auto ceiling = [](std::size_t v, std::string_view side) { return (side == "below" ? 100.0 : 200.0) + static_cast<double>(v); };
  EXPECT_EQ(mc::voice_ceiling_list({true, false}, ceiling), (std::vector<double>{100, 201}));
  EXPECT_EQ(mc::voice_ceiling_list({false, true}, ceiling), (std::vector<double>{200, 101}));
}

struct PassFixture {
  std::vector<Note> melody;
  std::vector<std::vector<double>> pcs;
  std::vector<std::optional<double>> roots;
  std::string placement = "below";

  std::vector<OutputHarmonyVoice> run(std::vector<OutputHarmonyVoice> voices) const {
    mc::Quartal2vBelowMachineClearArgs args;
    args.rangeContext = rp::from_scalars(placement, 2, std::nullopt, 1, 84, 84, 36, 40);
    args.preset = "quartal-voicings";
    args.placement = placement;
    args.melodyNotes = melody;
    args.scalePitchClasses = std::span<const double>(kCMajor);
    args.chordPitchClassesByPosition = std::span<const std::vector<double>>(pcs);
    args.chordRoots = std::span<const std::optional<double>>(roots);
    args.harmonyMinPitchBass = 36;
    args.harmonyMinPitchUpper = 40;
    mc::run_output_adapter_quartal_2v_below_machine_clear(voices, voices.size(), args);
    return voices;
  }
};

TEST(Quartal2vBelowMachineClear, RepairsTheFirstVoiceOnlyAndKeepsToItsGate) {
  PassFixture f;
  f.melody = line({72, 72, 72});
  f.pcs = {{0, 4, 7}, {0, 4, 7}, {0, 4, 7}};
  f.roots = {0.0, 0.0, 0.0};
  // Voice 0 a semitone under the melody at position 1.
  const auto out = f.run({voice({67, 71, 67}, 1), voice({60, 60, 60}, 2)});
  const double a = out[0].notes[1].pitch, b = out[1].notes[1].pitch;
  EXPECT_LT(a, 72);
  EXPECT_LT(b, a);
  // The repaired note must not keep the class it had: 72 - 71 gives 1 before the pass.
  const double k = std::fmod(72 - a, 12);
  EXPECT_TRUE(k != 1 && k != 6 && k != 11) << a;
  EXPECT_EQ(out[0].notes[0].pitch, 67);
  // Voice 1 alone harsh: not repaired.
  const std::vector<OutputHarmonyVoice> lower = {voice({67, 67, 67}, 1), voice({60, 61, 60}, 2)};
  EXPECT_EQ(f.run(lower), lower);
  PassFixture both = f;
  both.placement = "both";
  const std::vector<OutputHarmonyVoice> in = {voice({67, 71, 67}, 1), voice({60, 60, 60}, 2)};
  EXPECT_EQ(both.run(in), in);
}

}  // namespace
