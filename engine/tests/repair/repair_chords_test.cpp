/*
 * Tests the three repairs that need to know the chord: filling a missing chord tone, snapping
 * stray notes to chord tones and breaking unisons between voices. Each case pairs a melody and a
 * few voices with a plan holding one chord from beat 0, runs one repair and compares pitch rows.
 * Tonic and skeleton must both be present in the plan, or the voices come back unchanged.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "repair/post_generation_repair.hpp"
#include "support/repair_test_support.hpp"

using namespace repair_test;

namespace {

// One chord (C major unless named) from beat 0.
pgr::ChordCompletenessConfig at_zero(std::string symbol = "I") { return plan({chord(std::move(symbol), 0)}); }

TEST(RepairChordPlan, WithoutTonicOrSkeletonNothingMoves) {
  // Chosen so that the repairs would have work if the plan were complete: 67 is doubled at the
  // first position, and 61 is both doubled and foreign to C major.
  const auto in = voices({{67, 61}, {67, 61}});
  pgr::ChordCompletenessConfig no_tonic = at_zero();
  no_tonic.tonic.reset();
  pgr::ChordCompletenessConfig no_skeleton = at_zero();
  no_skeleton.skeleton.reset();
  // Each copy lacks just one of the two members, which shows that either absence alone is enough
  // to stop the repairs.
  for (const auto& config : {no_tonic, no_skeleton}) {
    EXPECT_EQ(pgr::repair_chord_completeness({}, in, config), in);
    EXPECT_EQ(pgr::snap_to_chord_tones({}, in, config, std::nullopt, "none"), in);
    EXPECT_EQ(pgr::repair_unisons({}, in, config, std::nullopt, "none"), in);
  }
  EXPECT_TRUE(pgr::repair_chord_completeness({}, {}, at_zero()).empty());
  EXPECT_TRUE(pgr::snap_to_chord_tones({}, {}, at_zero(), std::nullopt, "none").empty());
}

TEST(RepairChordCompleteness, MovesADoubledVoiceToTheMissingTone) {
  struct Case {
    const char* what;
    std::string symbol;
    std::vector<double> melody;  // one note at beat 0, or none
    pgr::Voices voices;
    Pitches expected;
  };
  // The distance picks the octave: the last G at 55 is 5 below the C at 60 and 7 above the one at
  // 48, so it goes up. With V7 the D is doubled and F is missing; both 62 and 74 are 3 below an F,
  // and the later voice moves, from 74 to 77. A class held by one voice alone is not given up,
  // which is why the last case keeps its gap.
  const Case cases[] = {
      {"E, G, G under G: the last G goes up 5 to C", "I", {79}, voices({{64}, {67}, {55}}), {{64}, {67}, {60}}},
      {"the only doubling is with the melody: that voice moves", "I", {79}, voices({{67}, {64}}), {{72}, {64}}},
      {"the move would reach the melody: refused", "I", {67}, voices({{67}, {64}}), {{67}, {64}}},
      {"outside the vocabulary: a major triad on the tonic", "bVII", {}, voices({{64}, {67}, {67}}),
       {{64}, {67}, {72}}},
      {"a missing seventh is filled", "V7", {}, voices({{67}, {71}, {62}, {74}}), {{67}, {71}, {62}, {77}}},
      {"single tones: nothing to move", "V7", {}, voices({{67}, {71}, {62}}), {{67}, {71}, {62}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Note> melody;
    for (double p : c.melody) melody.push_back(note(p, 0));
    EXPECT_EQ(pitches(pgr::repair_chord_completeness(melody, c.voices, at_zero(c.symbol))), c.expected);
  }
}

TEST(RepairChordToneSnap, SmallestMoveDownwardFirst) {
  struct Case {
    const char* what;
    std::string symbol;
    std::vector<double> melody;
    pgr::Voices voices;
    // When unset, "both" treats one voice as above the melody, so voice 1 counts as a below voice.
    std::optional<double> above;
    std::string placement;
    Pitches expected;
  };
  // The tries go 1 down, 1 up, 2 down, 2 up. Under a melody of 78 both 65 and 67 clash, being 13
  // and 11 away, so semitones are judged across octaves. With two voices above, 65 cannot take 64,
  // which equals the melody, and ends on 67.
  const Case cases[] = {
      {"one semitone, down before up", "V7", {}, voices({{66}}), std::nullopt, "none", {{65}}},
      {"both semitones blocked by the melody, no chord tone two away", "V7", {78}, voices({{66}}), std::nullopt,
       "below", {{66}}},
      {"two semitones, down first", "I", {}, voices({{62}}), std::nullopt, "none", {{60}}},
      {"notes past the shortest voice are left", "I", {}, voices({{62, 62}, {72}}), std::nullopt, "none",
       {{60, 62}, {72}}},
      {"\"both\" with two above: voice 1 stays above the melody", "I", {64}, voices({{72}, {65}, {62}}), 2.0, "both",
       {{72}, {67}, {60}}},
      {"\"both\" with one above: voice 1 finds nothing below", "I", {64}, voices({{72}, {65}, {62}}), std::nullopt,
       "both", {{72}, {65}, {60}}},
      {"the melody pitch itself is only refused by the placement rule", "I", {64}, voices({{65}}), std::nullopt,
       "none", {{64}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Note> melody;
    for (double p : c.melody) melody.push_back(note(p, 0, 4));
    EXPECT_EQ(pitches(pgr::snap_to_chord_tones(melody, c.voices, at_zero(c.symbol), c.above, c.placement)),
              c.expected);
  }
}

TEST(RepairUnisons, TheLaterVoiceMovesToTheNearestClearChordTone) {
  struct Case {
    const char* what;
    std::vector<double> melody;
    pgr::Voices voices;
    Pitches expected;
  };
  // Around 67 the chord tones lie at 64, 72 and 60, which are 3, 5 and 7 away. A previous 77 rules
  // out 64 by a leap of 13, and a previous 50 rules out 64 and 72 by 14 and 22. The opening 66 is
  // no chord tone but stays, because only unisons are treated here.
  const Case cases[] = {
      {"64 first", {}, voices({{67, 67}, {66, 67}}), {{67, 67}, {66, 64}}},
      {"72 when 64 leaps too far from the previous note", {}, voices({{67, 67}, {77, 67}}), {{67, 67}, {77, 72}}},
      {"60 when both 64 and 72 do", {}, voices({{67, 67}, {50, 67}}), {{67, 67}, {50, 60}}},
      {"the melody pitch is refused", {64, 64}, voices({{67, 67}, {66, 67}}), {{67, 67}, {66, 72}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Note> melody;
    // The size is read before the note is added, so the melody notes start at beats 0, 1 and so
    // on, one for each position of the voices.
    for (double p : c.melody) melody.push_back(note(p, static_cast<double>(melody.size())));
    EXPECT_EQ(pitches(pgr::repair_unisons(melody, c.voices, at_zero(), std::nullopt, "none")), c.expected);
  }
  const auto single = voices({{67}});
  EXPECT_EQ(pgr::repair_unisons({}, single, at_zero(), std::nullopt, "none"), single);
}

}  // namespace
