/*
 * Follows a dissonance from detection to its effect on a score. One harmony note against the
 * melody is first classified by how it was approached and whether the beat is strong, which fixes
 * the resolution it expects; the next note is then judged against that expectation. The line score
 * does both for a whole harmony line and turns the share of resolved dissonances into 5, 0 or -5.
 * The first two tests cover the steps separately, so a failure in the third alone points to the
 * counting.
 */
#include "voicing/dissonance_tracking.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tessiro/json/record.hpp"

namespace dt = harmony_core::engine::dissonance_tracking;

TEST(DissonanceTracking, IdentifyClassifiesByApproachAndBeat) {
  struct Case {
    double prev;
    double curr;
    double interval;
    bool strong;
    std::optional<std::string> type;  // absent: no dissonance
    std::string expected_resolution;
    std::optional<double> direction;
  };
  // A move of at most 2 semitones is a step: passing on a weak beat, neighbor on a strong one,
  // with the direction recorded as 1 or -1. A strong leap is an appoggiatura and a strong repeated
  // pitch a suspension. The dissonance is decided from the interval field and not from the
  // pitches: the rows going 61 to 62 share all pitches, yet 2 is dissonant and 5, 7 and 0 are not.
  const std::vector<Case> cases = {
      {61, 62, 2, false, "passing", "continue-direction", 1},
      {64, 62, 1, true, "neighbor", "return", -1},
      {60, 62.5, 11, false, "unknown", "stepwise-down", std::nullopt},  // 2.5 is a leap
      {55, 62, -10, true, "appoggiatura", "stepwise-down", std::nullopt},
      {62, 62, 6, false, "unknown", "stepwise-down", std::nullopt},
      {62, 62, 14, true, "suspension", "stepwise-down", std::nullopt},  // compound second
      {61, 62, 5, false, std::nullopt, "", std::nullopt},               // perfect fourth
      {61, 62, 7, false, std::nullopt, "", std::nullopt},
      {61, 62, 0, false, std::nullopt, "", std::nullopt},
      {61, 62, 1.5, false, std::nullopt, "", std::nullopt},  // non-integral class
      {61, 62, std::nan(""), false, std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto d = dt::identify_dissonance({c.prev, c.curr, 70, 60, c.interval, c.strong});
    // Must be an ASSERT: past it, a present result guarantees that the expected type is present
    // too and can be dereferenced.
    ASSERT_EQ(d.has_value(), c.type.has_value()) << c.prev << " -> " << c.curr << " at " << c.interval;
    if (!d) continue;
    EXPECT_EQ(d->type, *c.type);
    EXPECT_EQ(d->expectedResolution, c.expected_resolution);
    EXPECT_EQ(d->direction, c.direction);
    EXPECT_EQ(d->pitch, c.curr);
    // The context carries no beat, so the result holds -1 as its position.
    EXPECT_EQ(d->position, -1);
  }
}

TEST(DissonanceTracking, CheckResolution) {
  // The dissonant pitch is fixed at 62, so each next pitch below reads as a move from 62.
  const auto dissonance = [](std::string expected, std::optional<double> direction) {
    return dt::DissonanceType{"x", 3, 62, std::move(expected), direction};
  };
  const dt::Resolution unresolved{false, "unresolved", "Dissonance not properly resolved"};
  const dt::Resolution wrong_way{true, "acceptable", "Resolved stepwise (wrong direction)"};
  struct Case {
    dt::DissonanceType dissonance;
    double next;
    dt::Resolution expected;
  };
  // The two directional expectations ignore size: 70 continues upward as well as 63 does. The
  // stepwise ones take 1 or 2 semitones; 59 is 3 below and leaves the dissonance unresolved, while
  // a step the wrong way still counts as resolved, at lesser quality. A missing direction fails
  // "continue-direction", but "return" then accepts a move down.
  const std::vector<Case> cases = {
      {dissonance("continue-direction", 1), 63, {true, "proper", "Continued in direction"}},
      {dissonance("continue-direction", 1), 70, {true, "proper", "Continued in direction"}},
      {dissonance("continue-direction", 1), 61, unresolved},
      {dissonance("continue-direction", std::nullopt), 63, unresolved},
      {dissonance("return", 1), 55, {true, "proper", "Returned to origin"}},  // a leap back counts
      {dissonance("return", 1), 63, unresolved},
      {dissonance("return", 1), 62, unresolved},
      {dissonance("return", -1), 64, {true, "proper", "Returned to origin"}},
      {dissonance("return", std::nullopt), 61, {true, "proper", "Returned to origin"}},
      {dissonance("stepwise-down", std::nullopt), 61, {true, "proper", "Resolved stepwise down"}},
      {dissonance("stepwise-down", std::nullopt), 63, wrong_way},
      {dissonance("stepwise-down", std::nullopt), 59, unresolved},
      {dissonance("stepwise-down", std::nullopt), 62, unresolved},
      {dissonance("stepwise-up", std::nullopt), 64, {true, "proper", "Resolved stepwise up"}},
      {dissonance("stepwise-up", std::nullopt), 60, wrong_way},
      {dissonance("sideways", std::nullopt), 61, unresolved},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dt::check_resolution(c.dissonance, c.next), c.expected)
        << c.dissonance.expectedResolution << " to " << c.next;
  }
}

TEST(DissonanceTracking, ScoreOfAWholeLine) {
  // Against a held melody note 72: 70 is a second below (dissonant), 69 a
  // minor third (consonant). Strong odd beats make each 70 an appoggiatura
  // or a neighbour that 69 resolves.
  const auto alternating = [](int resolved_pairs, double last) {
    std::vector<double> line{60};
    for (int i = 0; i < resolved_pairs; ++i) {
      line.push_back(70);
      line.push_back(69);
    }
    line.push_back(70);
    line.push_back(last);
    return line;
  };
  // The strong flags are needed for the repeated 70s. Approached by step from 69 on a weak beat
  // they would be passing notes that must go on upward, and the fall back to 69 would not resolve
  // them.
  const auto strong_odd = [](std::size_t n) {
    std::vector<bool> flags(n);
    for (std::size_t i = 1; i < n; i += 2) flags[i] = true;
    return flags;
  };
  struct Case {
    const char* name;
    std::vector<double> harmony;
    std::vector<double> melody;
    std::vector<bool> strong;
    double expected;
  };
  const std::vector<double> held(13, 72);
  // alternating(4, 75) has five dissonances, and the last one leaps up to 75: 4 / 5 is exactly
  // 80%, which still scores -5. One more resolved pair gives 5 / 6, about 83%, and scores 0. A
  // dissonance on the final note has nothing after it and counts as unresolved. A line with fewer
  // than two usable notes scores 0.
  const std::vector<Case> cases = {
      {"no dissonance", {60, 64, 67}, {72, 72, 72}, {}, 5},
      {"only dissonance at the end", {60, 64, 70}, {72, 72, 72}, {}, -5},
      {"resolved", {60, 70, 69}, {72, 72, 72}, {}, 5},
      {"leapt away", {60, 70, 75}, {72, 72, 72}, {}, -5},
      {"melody ends early", {60, 70, 69}, {72, 72}, {}, 5},
      {"four of five resolved: not above 80%", alternating(4, 75), held, strong_odd(11), -5},
      {"five of six resolved", alternating(5, 75), held, strong_odd(13), 0},
      {"too short", {60}, {72, 72}, {}, 0},
      {"melody too short", {60, 70}, {72}, {}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dt::score_dissonance_resolution(c.harmony, c.melody, c.strong), c.expected)
        << c.name;
  }
}

TEST(DissonanceTracking, Records) {
  const dt::DissonanceType d{"suspension", 4, 62, "stepwise-down", std::nullopt};
  // The unset direction is left out of the text altogether.
  EXPECT_EQ(tsr::json::to_json_text(d),
            R"({"type":"suspension","position":4,"pitch":62,"expectedResolution":"stepwise-down"})");
  auto context = tsr::json::from_json_text<dt::DissonanceContext>(
      R"({"prevHarmonyPitch":61,"currHarmonyPitch":62,"prevMelodyPitch":64,"currMelodyPitch":64,)"
      R"("intervalWithMelody":-2,"isStrongBeat":false})");
  ASSERT_TRUE(context.ok()) << context.error();
  // 61 to 62 is a step on a weak beat, and the interval of -2 counts as dissonant despite its
  // sign.
  EXPECT_EQ(dt::identify_dissonance(*context)->type, "passing");
  EXPECT_EQ(tsr::json::to_json_text(dt::resolution(true, "proper", "Returned to origin")),
            R"({"resolved":true,"quality":"proper","description":"Returned to origin"})");
}
