// The adapter's early generic passes: octave fold, scale snap and side
// keeping; semitone smoothing against the melody.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "adapter/output_adapter_early_normalization.hpp"
#include "adapter/output_adapter_early_semitone_smoothing.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "support/guard_test_support.hpp"

namespace {

namespace en = harmony_core::engine::output_adapter_early_normalization;
namespace es = harmony_core::engine::output_adapter_early_semitone_smoothing;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

using guard_test::line;
using guard_test::pitches;
using guard_test::voices_of;

// One early-normalization call; the range context comes from the same scalars.
struct Normalize {
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  std::vector<double> melody;
  std::optional<std::vector<double>> scale = std::nullopt;
  std::optional<double> aboveVoiceCount = std::nullopt;
  double maxBelow = 84;
  double maxAbove = 84;
  double minBass = 36;
  double minUpper = 40;

  std::vector<std::vector<double>> run(const std::vector<std::vector<double>>& lines) const {
    auto voices = voices_of(lines);
    const auto mel = line(melody);
    en::EarlyNormalizationProbeInput in{voices, std::nullopt, placement, preset, scale, aboveVoiceCount,
                                        99,     maxBelow,     minBass,   minUpper, maxAbove,
                                        static_cast<double>(voices.size())};
    if (!melody.empty()) in.melodyNotes = mel;
    return pitches(en::early_normalization_probe(in));
  }
};

TEST(EarlyNormalization, FoldsByOctavesIntoTheWindowButNeverPastTheOtherBound) {
  struct Case {
    double pitch, floor, ceiling, expected;
  };
  const Case cases[] = {
      {30, 40, 84, 42}, {90, 40, 84, 78}, {40, 40, 84, 40}, {84, 40, 84, 84},
      {35, 40, 45, 35},  // the next octave up would pass the ceiling
      {50, 40, 45, 50},  // the next octave down would pass the floor
  };
  for (const Case& c : cases) {
    Normalize n{std::nullopt, "below", {}};
    n.minUpper = c.floor;
    n.maxBelow = c.ceiling;
    EXPECT_EQ(n.run({{c.pitch}, {60}}).front().front(), c.expected) << c.pitch << " in " << c.floor << ".." << c.ceiling;
  }
}

TEST(EarlyNormalization, SnapsToTheNearestScaleValueFirstListedOnATieTritonesDown) {
  struct Case {
    std::vector<double> scale;
    double pitch, expected;
  };
  const Case cases[] = {{{0, 2}, 61, 60}, {{2, 0}, 61, 62}, {{0}, 66, 60}, {{0, 2}, 62, 62}};
  for (const Case& c : cases) {
    const Normalize n{std::nullopt, "below", {}, c.scale};
    EXPECT_EQ(n.run({{c.pitch}, {60}}).front().front(), c.expected) << c.pitch;
  }
  // A snap that would leave the window is not made.
  Normalize edge{std::nullopt, "below", {}, std::vector<double>{2}};
  edge.maxBelow = 61;
  EXPECT_EQ(edge.run({{61}, {60}}).front().front(), 61);
}

TEST(EarlyNormalization, TwoSmoothPopVoicesAboveAVeryHighMelodyKeepTheirHighNotes) {
  Normalize n{"smooth-pop-chords", "above", {91}};
  n.maxAbove = 96;
  EXPECT_EQ(n.run({{100}, {95}}), (std::vector<std::vector<double>>{{100}, {95}}));
  // With three voices the ceiling stays: folded to 88, then lifted to the
  // nearest pitch above the melody inside the ceiling.
  EXPECT_EQ(n.run({{100}, {95}, {94}}).front().front(), 92);
}

TEST(EarlyNormalization, KeepsVoicesOnTheirSideWithTheScaleSearchAsFallback) {
  const std::vector<double> major = {0, 2, 4, 5, 7, 9, 11};
  struct Case {
    double melody, maxBelow, pitch, expected;
  };
  const Case cases[] = {
      {83, 84, 76, 84},  // no octave fits: the nearest scale pitch above the melody
      {84, 70, 76, 69},  // nothing above: the nearest scale pitch below inside the below ceiling
      {84, 30, 52, 76},  // nothing either side: the octaves already added stay
  };
  for (const Case& c : cases) {
    Normalize n{std::nullopt, "above", {c.melody}, major};
    n.maxBelow = c.maxBelow;
    EXPECT_EQ(n.run({{c.pitch}}).front().front(), c.expected) << c.melody << " " << c.pitch;
  }
  // On the melody's own pitch counts as off side: a below voice drops an octave.
  EXPECT_EQ((Normalize{std::nullopt, "below", {60}}.run({{60}, {55}})),
            (std::vector<std::vector<double>>{{48}, {55}}));
  // Without a scale the side search walks chromatic steps from the melody.
  Normalize chromatic{std::nullopt, "above", {83}};
  EXPECT_EQ(chromatic.run({{76}}).front().front(), 84);
}

TEST(EarlyNormalization, FoldsByTheContextSideButKeepsSidesByThePlacement) {
  // Placement "above" with one voice counted above: voice 1 folds against the
  // below ceiling, and the side keeping still treats it as an above voice.
  Normalize n{std::nullopt, "above", {50}};
  n.aboveVoiceCount = 1;
  n.maxBelow = 70;
  EXPECT_EQ(n.run({{80}, {80}}), (std::vector<std::vector<double>>{{80}, {68}}));
  n.melody = {70};
  EXPECT_EQ(n.run({{80}, {80}}), (std::vector<std::vector<double>>{{80}, {80}}));
  // "both" without a count keeps only voice 0 above.
  Normalize both{std::nullopt, "both", {60}};
  EXPECT_EQ(both.run({{55}, {65}}), (std::vector<std::vector<double>>{{67}, {53}}));
  // No melody: only fold and snap.
  Normalize none{std::nullopt, "above", {}};
  EXPECT_EQ(none.run({{50}}).front().front(), 50);
}

// One semitone-smoothing call over one-note voices.
struct Smooth {
  std::string preset;
  std::optional<std::string> placement;
  std::vector<double> melody;
  std::optional<double> aboveVoiceCount = std::nullopt;
  std::optional<std::vector<double>> scale = std::nullopt;
  double bassVoiceIdx = 99;
  double maxBelow = 84;
  double maxAbove = 84;
  double minBass = 36;
  double minUpper = 40;

  std::vector<std::vector<double>> run(const std::vector<std::vector<double>>& lines) const {
    auto voices = voices_of(lines);
    es::EarlySemitoneSmoothingProbeInput in{voices,  preset,   placement, std::nullopt, scale,
                                            aboveVoiceCount, bassVoiceIdx, minBass, minUpper, maxBelow, maxAbove,
                                            static_cast<double>(voices.size())};
    if (!melody.empty()) in.melodyNotes = line(melody);
    return pitches(es::early_semitone_smoothing_probe(in));
  }
};

TEST(EarlySemitoneSmoothing, ServesOnlyItsPresetsWithAPlacementAndAMelody) {
  const std::vector<std::vector<double>> rub = {{71}};
  for (const char* preset : {"basic-triads", "close-harmony"})
    EXPECT_EQ((Smooth{preset, "below", {72}}.run(rub)), rub) << preset;
  EXPECT_EQ((Smooth{"smooth-pop-chords", std::nullopt, {72}}.run(rub)), rub);
  EXPECT_EQ((Smooth{"smooth-pop-chords", "below", {}}.run(rub)), rub);
}

TEST(EarlySemitoneSmoothing, MovesARubToTheNearestClearPitchOnItsSide) {
  Smooth below{"smooth-pop-chords", "below", {72}};
  below.minUpper = 48;
  below.maxBelow = 71;
  EXPECT_EQ(below.run({{71}}).front().front(), 70);
  Smooth above{"gospel-voicings", "above", {72}};
  EXPECT_EQ(above.run({{73}}).front().front(), 74);  // 72 is not above the melody
  // Unisons and semitones with another voice are refused, and so is a close
  // pair in the low register on the same side.
  Smooth low{"smooth-pop-chords", "below", {60}};
  EXPECT_EQ(low.run({{59}, {57}}), (std::vector<std::vector<double>>{{54}, {57}}));
  // A note whose every candidate fails keeps its pitch.
  Smooth boxed{"smooth-pop-chords", "below", {72}};
  boxed.minUpper = 71;
  boxed.maxBelow = 71;
  EXPECT_EQ(boxed.run({{71}}).front().front(), 71);
}

TEST(EarlySemitoneSmoothing, TheLowBassSweepRunsForGospelAboveOrTwoVoicesAbove) {
  // Voice 2 at 41 is a major ninth under the melody at 67: only the low-bass
  // sweep moves it (to 43, the first clear offset).
  struct Case {
    const char* preset;
    const char* placement;
    std::optional<double> above;
    double expected;
  };
  const Case cases[] = {
      {"smooth-pop-chords", "below", std::nullopt, 41}, {"smooth-pop-chords", "both", 1, 41},
      {"smooth-pop-chords", "both", 2, 43},              {"gospel-voicings", "below", std::nullopt, 43},
      {"quartal-voicings", "both", 2, 43},
      {"smooth-pop-chords", "above", std::nullopt, 41},  // no voice below
  };
  for (const Case& c : cases) {
    Smooth s{c.preset, c.placement, {67}, c.above};
    s.bassVoiceIdx = 2;
    const auto out = s.run({{79}, {72}, {41}});
    EXPECT_EQ(out, (std::vector<std::vector<double>>{{79}, {72}, {c.expected}})) << c.preset << " " << c.placement;
  }
}

TEST(EarlySemitoneSmoothing, TheNarrowSweepDropsTheLowRegisterWholeToneTest) {
  // In C major, 59 rubs with the melody's 60 and every pitch in reach is out
  // of the scale, a unison with 57, under the floor, or (55) a low whole tone
  // with 57. The narrow sweep, run only where the low-bass sweep runs,
  // accepts 55.
  struct Case {
    const char* preset;
    double expected;
  };
  const Case cases[] = {{"gospel-voicings", 55}, {"smooth-pop-chords", 59}};
  for (const Case& c : cases) {
    Smooth s{c.preset, "below", {60}, std::nullopt, std::vector<double>{0, 2, 4, 5, 7, 9, 11}};
    s.bassVoiceIdx = 1;
    s.minUpper = 54;
    EXPECT_EQ(s.run({{59}, {57}}), (std::vector<std::vector<double>>{{c.expected}, {57}})) << c.preset;
  }
}

}  // namespace
