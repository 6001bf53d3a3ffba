#include "adapter/output_adapter_below_stack_polish.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/guard_test_support.hpp"

namespace harmony_core::engine::output_adapter_below_stack_polish {
namespace {

using guard_test::Pitches;
using output_adapter_pass_values::ChordStateRecord;

struct Fixture {
  std::string preset = "smooth-pop-chords";
  std::string placement = "below";
  std::string voices;  // one pitch array per voice, notes on beats 0, 1, ...
  std::string melody;  // pitch array
  std::vector<ChordStateRecord> chords;
  std::optional<std::vector<double>> scale;
  std::optional<double> above;
  double bassFloor = 28;
  double upperFloor = 40;
  double start = 0;  // start of the first note of every line
};

Pitches run(const Fixture& f) {
  auto voices = guard_test::lines(f.voices);
  auto melody = guard_test::line(f.melody);
  for (auto& v : voices)
    for (auto& n : v.notes) n.start += f.start;
  for (auto& n : melody) n.start += f.start;
  const std::size_t n = voices.size();
  const double bass = static_cast<double>(n) - 1;
  SharedBelowStackPolishArgs args;
  args.tonic = 0;
  args.aboveVoiceCount = f.above;
  args.chordStates = f.chords;
  args.rangeContext = output_adapter_range_policy::from_scalars(f.placement, static_cast<double>(n), f.above, bass, 84,
                                                                84, f.bassFloor, f.upperFloor);
  args.preset = f.preset;
  args.placement = f.placement;
  args.melodyNotes = melody;
  if (f.scale) args.scalePitchClasses = std::span<const double>(*f.scale);
  args.bassVoiceIdx = bass;
  args.harmonyMinPitchBass = f.bassFloor;
  args.harmonyMinPitchUpper = f.upperFloor;
  run_output_adapter_shared_below_stack_polish_passes(voices, n, args);
  return guard_test::pitches(voices);
}

TEST(BelowStackPolish, AppliesOnlyToItsPresetsAndPlacements) {
  // A crossed pair under the melody that the pass would otherwise repair.
  struct Case {
    const char* preset;
    const char* placement;
    const char* voices;
  } cases[] = {
      {"quartal-voicings", "below", "[[50],[53]]"},          // two voices
      {"quartal-voicings", "above", "[[50],[53],[40]]"},     // above
      {"gospel-voicings", "above", "[[80],[83]]"},           // nothing below the melody
      {"smooth-pop-chords", "above", "[[80],[83]]"},
      {"basic-triads", "below", "[[50],[53],[40]]"},         // other presets never
  };
  for (const Case& c : cases) {
    Fixture f;
    f.preset = c.preset;
    f.placement = c.placement;
    f.voices = c.voices;
    f.melody = std::string(c.placement) == "above" ? "[60]" : "[66]";
    const Pitches before = guard_test::pitches(guard_test::lines(c.voices));
    EXPECT_EQ(run(f), before) << c.preset << " " << c.placement;
  }
}

TEST(BelowStackPolish, BothPlacementBelowListFollowsTheAboveCount) {
  // Voices 1/2 and 3/4 are crossed pairs; a pair is repaired only when both of
  // its voices are in the below list.
  struct Case {
    std::optional<double> above;
    Pitches expected;
  } cases[] = {
      // Below list 2, 3, 4: only the low octave 53/41 is opened (41 to 48).
      {2.0, {{62}, {50}, {53}, {48}, {44}}},
      // One above voice, list 1, 2, 3, 4: 50/53 has no accepted move and is
      // exchanged; the bass goes under 41 (to 32) and off its rub with the melody (33).
      {std::nullopt, {{62}, {53}, {50}, {41}, {33}}},
      {0.0, {{62}, {53}, {50}, {41}, {33}}},
      {6.0, {{62}, {50}, {53}, {41}, {44}}},  // nothing below: unchanged
      // A huge negative count reads as 0, and the call ends.
      {-1e300, {{62}, {53}, {50}, {41}, {33}}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.placement = "both";
    f.voices = "[[62],[50],[53],[41],[44]]";
    f.melody = "[66]";
    f.above = c.above;
    EXPECT_EQ(run(f), c.expected) << (c.above ? *c.above : -1);
  }
}

TEST(BelowStackPolish, PairSpacing) {
  struct Case {
    const char* voices;
    Pitches expected;
  } cases[] = {
      {"[[52],[50]]", {{52}, {47}}},  // a whole tone low down: the lower voice goes 3 down first
      {"[[59],[57]]", {{59}, {57}}},  // the top is above 57: left alone
      {"[[48],[36]]", {{48}, {33}}},  // a low octave is opened
      {"[[60],[48]]", {{60}, {48}}},  // an octave at 60 is fine
  };
  for (const Case& c : cases) {
    Fixture f;
    f.voices = c.voices;
    f.melody = "[66]";
    EXPECT_EQ(run(f), c.expected) << c.voices;
  }
}

TEST(BelowStackPolish, CrossedPairWithNoAcceptedMoveIsExchanged) {
  Fixture f;
  f.voices = "[[50],[53]]";
  f.melody = "[60]";
  f.scale = std::vector<double>{2, 5};
  f.bassFloor = 48;
  f.upperFloor = 48;
  EXPECT_EQ(run(f), (Pitches{{53}, {50}}));
}

TEST(BelowStackPolish, LowBassRubEscapeThresholdDependsOnThePreset) {
  for (const auto& [preset, bass] : {std::pair{"gospel-voicings", 49.0}, std::pair{"smooth-pop-chords", 47.0}}) {
    Fixture f;
    f.preset = preset;
    f.voices = "[[55],[47]]";  // the bass a major seventh under the melody
    f.melody = "[58]";
    // 48 is tried first but is still a seventh away; 49 is clear.
    EXPECT_EQ(run(f), (Pitches{{55}, {bass}})) << preset;
  }
}

TEST(BelowStackPolish, HighMelodyClosesTheGapAndLiftsTheBass) {
  Fixture f;
  f.voices = "[[58],[50]]";
  f.melody = "[72]";
  // The top goes to 64 (8 under the melody), then the bass 22 under the melody
  // is searched towards min(64 - 5, 72 - 16) = 56.
  EXPECT_EQ(run(f), (Pitches{{64}, {56}}));
  f.melody = "[66]";
  EXPECT_EQ(run(f), (Pitches{{58}, {50}}));
}

TEST(BelowStackPolish, HighMelodySteadiesABassLeapUnderAStaticMelody) {
  struct Case {
    const char* melody;
    Pitches expected;
  } cases[] = {
      // The bass falls 58 to 52 while the melody holds at 70: searched towards
      // min(58, 70 - 16) = 54, which is taken.
      {"[70,70]", {{64, 64}, {58, 54}}},
      // The melody moves by 4: no longer static, the leap stays.
      {"[66,70]", {{64, 64}, {58, 52}}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.voices = "[[64,64],[58,52]]";
    f.melody = c.melody;
    EXPECT_EQ(run(f), c.expected) << c.melody;
  }
}

TEST(BelowStackPolish, GospelThreeBelowKeepsTheGapsInTheirWindows) {
  Fixture f;
  f.preset = "gospel-voicings";
  f.melody = "[70]";
  f.voices = "[[60],[58],[50]]";
  // The bass 20 under the melody first rises to 51; the middle a tone under the
  // top is searched down towards 53 (53 rubs against 51, 54 is taken); the
  // bass then sits too close under the middle and goes down to 46.
  EXPECT_EQ(run(f), (Pitches{{60}, {54}, {46}}));
}

TEST(BelowStackPolish, GospelLowBassSnapsToTheNearestChordToneFromFortyUp) {
  Fixture f;
  f.preset = "gospel-voicings";
  f.chords = {{0, "I"}};
  f.melody = "[62]";
  f.voices = "[[55],[38]]";
  EXPECT_EQ(run(f), (Pitches{{55}, {40}}));  // 36 is as near, but below 40
  f.voices = "[[55],[41]]";
  EXPECT_EQ(run(f), (Pitches{{55}, {41}}));
}

TEST(BelowStackPolish, GospelBothRescuesTheAboveVoiceFromARub) {
  Fixture f;
  f.preset = "gospel-voicings";
  f.placement = "both";
  f.chords = {{0, "V"}};
  f.melody = "[67]";
  f.voices = "[[68],[62],[55]]";
  // 68 over 67 costs 3156; 71 (a major third above) costs 3.3.
  EXPECT_EQ(run(f), (Pitches{{71}, {62}, {55}}));
  f.voices = "[[72],[62],[55]]";  // a fourth above: nothing to rescue
  EXPECT_EQ(run(f), (Pitches{{72}, {62}, {55}}));
}

TEST(BelowStackPolish, QuartalCompletesTheChordOnWholeBeatsOnly) {
  // Pitch classes 0, 5, 0 under C major: 4 cannot be placed without a rub, so
  // the bottom of the two voices on 0 takes the next missing tone, 7.
  for (const auto& [start, bottom] : {std::pair{0.0, 43.0}, std::pair{2.03, 43.0}, std::pair{2.06, 48.0},
                                      std::pair{2.5, 48.0}}) {
    Fixture f;
    f.preset = "quartal-voicings";
    f.chords = {{0, "I"}};
    f.melody = "[79]";
    f.voices = "[[72],[65],[48]]";
    f.start = start;
    EXPECT_EQ(run(f), (Pitches{{72}, {65}, {bottom}})) << start;
  }
}

}  // namespace
}  // namespace harmony_core::engine::output_adapter_below_stack_polish
