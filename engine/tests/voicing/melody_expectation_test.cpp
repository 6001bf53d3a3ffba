/*
 * Checks how a melody note's pull towards its next note is recognised and turned into a score. A
 * note is first tested as a tendency tone, whose strength is scaled by how well the chord root
 * supports it; other notes can score as plain steps, weighted by how the bass moves. The lookahead
 * table runs both paths together, while the smaller tests pin down the parts they are built from
 * and the JSON form of the input and result.
 */
#include "voicing/melody_expectation.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tessiro/json/record.hpp"

namespace me = harmony_core::engine::melody_expectation;

// The tone depends on the distance above the tonic modulo 12: 68 over tonic 9 is 59, which leaves
// 11, a leading tone. In the expected values the first number is a scale degree, but the second is
// in semitones above the tonic, so the raised four has degree 4 and resolution 7, giving pitch 67
// from 66.
TEST(MelodyExpectation, TendencyTones) {
  struct Case {
    bool minor;
    double pitch;
    double tonic;
    std::optional<me::TendencyTone> expected;
  };
  const std::vector<Case> cases = {
      {false, 71, 0, me::TendencyTone{"leading-tone", 7, 0, 72, 1.0}},
      {true, 68, 9, me::TendencyTone{"leading-tone", 7, 0, 69, 1.0}},  // G sharp in A minor
      {false, 62, 0, me::TendencyTone{"supertonic", 2, 0, 60, 0.6}},
      {true, 71, 9, me::TendencyTone{"supertonic", 2, 0, 69, 0.6}},
      {false, 66, 0, me::TendencyTone{"raised-four", 4, 7, 67, 0.8}},
      {false, 70, 0, me::TendencyTone{"lowered-seven", 7, 5, 65, 0.5}},
      {true, 63, 9, std::nullopt},  // degree 6 in a minor key
      {true, 67, 9, std::nullopt},  // degree 10 in a minor key
      {false, 60, 0, std::nullopt},
      {false, 67, 0, std::nullopt},
      {false, -1, 0, me::TendencyTone{"leading-tone", 7, 0, 0, 1.0}},  // degrees wrap below 0
      {false, 73, 2, me::TendencyTone{"leading-tone", 7, 0, 74, 1.0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(me::get_tendency_tone(c.minor, c.pitch, c.tonic), c.expected)
        << c.pitch << " over tonic " << c.tonic << (c.minor ? " minor" : " major");
  }
}

TEST(MelodyExpectation, StepwiseMotion) {
  // A semitone has strength 0.5 and a whole tone 0.4. Distances under 1 or over 2 are no step, and
  // neither is a repeated note.
  EXPECT_EQ(me::get_stepwise_motion(60, 61), (me::StepwiseMotion{"ascending", 1, 0.5}));
  EXPECT_EQ(me::get_stepwise_motion(62, 60), (me::StepwiseMotion{"descending", 2, 0.4}));
  EXPECT_EQ(me::get_stepwise_motion(60, 62.5), std::nullopt);
  EXPECT_EQ(me::get_stepwise_motion(60, 60.5), std::nullopt);
  EXPECT_EQ(me::get_stepwise_motion(60, 60), std::nullopt);
}

TEST(MelodyExpectation, Lookahead) {
  struct Case {
    const char* name;
    double current;
    std::optional<double> next;
    double tonic;
    double root;
    std::optional<double> prev_bass;
    std::optional<double> bass;
    double expected;
  };
  const auto none = std::nullopt;
  const std::vector<Case> cases = {
      {"leading tone resolves over V", 71, 72, 0, 7, none, none, 15},
      {"over IV: secondary support", 71, 72, 0, 5, none, none, 7.5},
      {"over I: no support", 71, 72, 0, 0, none, none, 2},
      {"leading tone falls over V", 71, 69, 0, 7, none, none, 2},
      {"leading tone falls over I", 71, 69, 0, 0, none, none, 0},
      {"no next note", 71, none, 0, 7, 43, 48, 0},
      {"raised four over II", 66, 67, 0, 2, none, none, 12},
      {"raised four over I", 66, 67, 0, 0, none, none, 0.8 * 15 * 0.5},
      {"leading tone in G major over V", 66, 67, 7, 2, none, none, 15},
      // Resolutions with a moving bass: 2 more in contrary motion, 1 more otherwise.
      {"bass falls as the melody rises", 71, 72, 0, 7, 55, 48, 17},
      {"bass rises with the melody", 71, 72, 0, 7, 43, 48, 16},
      {"bass holds", 71, 72, 0, 7, 48, 48, 15},
      {"nothing to add to", 71, 69, 0, 0, 43, 48, 0},
      // Other notes: steps supported by the bass.
      {"step without bass", 60, 62, 0, 0, none, none, 0},
      {"step, bass holds", 60, 62, 0, 0, 48, 48, 0.4 * 2},
      {"step, bass moves with it", 60, 62, 0, 0, 48, 50, 0.4 * 1},
      {"step, bass moves against it", 60, 62, 0, 0, 48, 45, 0.4 * 4},
      {"semitone, bass holds", 64, 65, 0, 0, 48, 48, 0.5 * 2},
      {"leap", 60, 64, 0, 0, 48, 48, 0},
      {"degree 6 in A minor", 63, 64, 9, 9, none, none, 0},
  };
  for (const auto& c : cases) {
    // The table has no column for the mode: tonic 9 stands for a minor key and the other tonics
    // for major.
    const me::MelodyLookaheadContext context{c.current, c.next, c.tonic, c.tonic == 9, c.root, "major",
                                             c.prev_bass, c.bass};
    EXPECT_DOUBLE_EQ(me::score_melody_lookahead(context), c.expected) << c.name;
  }
}

TEST(MelodyExpectation, StepwiseSupport) {
  struct Case {
    std::string direction;
    std::optional<double> prev_bass;
    std::optional<double> bass;
    double expected;
  };
  // A held bass gives 2, motion in the same direction 1 and contrary motion 4; without both bass
  // notes there is no support. An unknown direction is not rejected: with the bass falling from 50
  // to 48 it scores 4, as ascending would, where descending gets 1.
  const std::vector<Case> cases = {
      {"ascending", std::nullopt, 48, 0}, {"ascending", 48, std::nullopt, 0}, {"ascending", 48, 48, 2},
      {"ascending", 48, 50, 1},           {"descending", 48, 50, 4},           {"descending", 50, 48, 1},
      {"sideways", 50, 48, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(me::score_stepwise_support({c.direction, c.prev_bass, c.bass}), c.expected) << c.direction;
  }
}

TEST(MelodyExpectation, ContextRecord) {
  auto context = tsr::json::from_json_text<me::MelodyLookaheadContext>(
      R"({"currentPitch":71,"nextPitch":72,"tonic":0,"isMinor":false,"currentChordRoot":7,)"
      R"("currentChordQuality":"major"})");
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_EQ(me::score_melody_lookahead(*context), 15);
  // This text also lacks nextPitch and both bass notes, but the error names just the chord
  // quality, because the others are optional.
  auto missing = tsr::json::from_json_text<me::MelodyLookaheadContext>(
      R"({"currentPitch":71,"tonic":0,"isMinor":false,"currentChordRoot":7})");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "missing field `currentChordQuality`");
  EXPECT_EQ(tsr::json::to_json_text(*me::get_tendency_tone(false, 62, 0)),
            R"({"type":"supertonic","currentDegree":2,"expectedResolution":0,"resolutionPitch":60,"strength":0.6})");
}
