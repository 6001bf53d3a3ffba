/*
 * Runs the fallbacks that re-voice quartal harmony when the melody lies so high that the requested
 * voices do not fit above it. Two voices are split around the melody, and three become one above
 * and two below. Both fallbacks edit the voices in place and return whether they applied, so each
 * test checks that result before it compares pitches with the melody note at the same index.
 * Refused calls of the split must also leave the voices as they were.
 */
#include "families/quartal/output_adapter_quartal_extreme_top_3v_fallback.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "quartal_test_support.hpp"

namespace et = harmony_core::engine::output_adapter_quartal_extreme_top_3v_fallback;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using namespace quartal_test;

namespace {

// Each note is at 96 or higher and there are seven of them; the gate test below breaks each of
// these conditions in turn.
const std::vector<double> kTop = {96, 98, 100, 101, 100, 98, 96};

// Fixes all inputs but voices and melody, so a differing result comes from those two. The seven
// chords stay even when a test passes a shorter melody.
bool split2(std::vector<OutputHarmonyVoice>& voices, const std::vector<Note>& melody) {
  const auto states = chords({"I", "IV", "V", "I", "IV", "V", "I"});
  const auto rc = rp::from_scalars(std::string("above"), 2, std::nullopt, -1, 84, 84, 28, 40);
  return et::try_apply_quartal_extreme_top_2v_above_split_fallback(voices, 2, melody, states, 0, 28, 40, 96, true,
                                                                  std::span<const double>(kCMajor), rc);
}

TEST(QuartalExtremeTop, TwoVoiceSplitPutsOneVoiceOnEachSideWithinAnOctave) {
  const auto melody = line(kTop);
  // Both voices start under the whole melody, 84 and 79 against 96 at its lowest, so voice 0 has
  // to be moved to pass.
  std::vector<OutputHarmonyVoice> voices = {voice({84, 84, 84, 84, 84, 84, 84}, 1), voice({79, 79, 79, 79, 79, 79, 79}, 2)};
  ASSERT_TRUE(split2(voices, melody));
  for (std::size_t i = 0; i < kTop.size(); ++i) {
    const double m = kTop[i], u = voices[0].notes[i].pitch, l = voices[1].notes[i].pitch;
    EXPECT_GT(u, m);
    EXPECT_LE(u - m, 12);
    EXPECT_LT(l, m);
    EXPECT_LE(m - l, 12);
  }
}

TEST(QuartalExtremeTop, TwoVoiceSplitGates) {
  const std::vector<OutputHarmonyVoice> below = {voice({84, 84, 84, 84, 84, 84, 84}, 1),
                                                 voice({79, 79, 79, 79, 79, 79, 79}, 2)};
  auto low = kTop;
  // A single note a tenth under 96 is enough to refuse the whole line.
  low[3] = 95.9;
  auto v = below;
  EXPECT_FALSE(split2(v, line(low)));
  EXPECT_EQ(v, below);
  // Five positions are too few.
  v = below;
  EXPECT_FALSE(split2(v, line({96, 98, 100, 101, 100})));
  // One harmony note at its melody note anywhere disables it.
  v = below;
  // 96 is also the last melody note, so this makes one unison. The copy is taken after the edit
  // because the refusal must keep the edited voices, not the original ones.
  v[1].notes[6].pitch = 96;
  const auto touched = v;
  EXPECT_FALSE(split2(v, line(kTop)));
  EXPECT_EQ(v, touched);
}

TEST(QuartalExtremeTop, ThreeVoiceFallbackGivesOneAboveTwoBelow) {
  const auto melody = line(kTop);
  const auto states = chords({"I", "IV", "V", "I", "IV", "V", "I"});
  const struct {
    std::string placement;
    std::optional<double> above;
  } cases[] = {{"both", 1.0}, {"above", std::nullopt}};
  for (const auto& c : cases) {
    // All voices start below the melody, voice 2 exactly 24 under it at each note (72 under 96, 77
    // under 101).
    std::vector<OutputHarmonyVoice> voices = {voice({84, 84, 84, 84, 84, 84, 84}, 1),
                                              voice({79, 79, 79, 79, 79, 79, 79}, 2),
                                              voice({72, 74, 76, 77, 76, 74, 72}, 3)};
    et::QuartalExtremeTop3vArgs args;
    args.tonic = 0;
    args.aboveVoiceCount = c.above;
    args.chordStates = states;
    args.rangeContext = rp::from_scalars(c.placement, 3, c.above, -1, 84, 84, 28, 40);
    args.preset = "quartal-voicings";
    args.placement = c.placement;
    args.melodyNotes = melody;
    args.scalePitchClasses = std::span<const double>(kCMajor);
    args.harmonyMinPitchBass = 28;
    args.harmonyMinPitchUpper = 40;
    args.maxPitch = 96;
    const bool applied = et::try_apply_quartal_extreme_top_3v_requested_placement_fallback(voices, 3, args);
    ASSERT_TRUE(applied) << c.placement;
    for (std::size_t i = 0; i < kTop.size(); ++i) {
      const double m = kTop[i];
      EXPECT_GT(voices[0].notes[i].pitch, m) << c.placement;
      EXPECT_LT(voices[1].notes[i].pitch, m);
      EXPECT_LT(voices[2].notes[i].pitch, voices[1].notes[i].pitch);
      // Voice 1 lies between voice 2 and the melody, so this bound holds it within two octaves as
      // well.
      EXPECT_LE(m - voices[2].notes[i].pitch, 24);
    }
  }
}

}  // namespace
