/*
 * Checks how two voice movements are classed as contrary, oblique, similar or parallel, and the
 * score and entropy computed for voicings. The score rates the melody's motion against each voice,
 * then the voices against each other, taking a voice's motion from the pitches at the same index.
 * Tables of cases drive the tests, with NaN rows fixing the result for unknown motions.
 */
#include "voicing/voice_independence.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tessiro/json/record.hpp"

namespace vi = harmony_core::engine::voice_independence;
using harmony_core::engine::tier2_types::VoicingNode;
using vi::MotionType;

namespace {

VoicingNode node(std::vector<double> pitches) {
  VoicingNode n;
  n.pitches = std::move(pitches);
  return n;
}

}  // namespace

TEST(VoiceIndependence, ClassifyMotion) {
  const double nan = std::nan("");
  struct Case {
    double a;
    double b;
    MotionType expected;
  };
  // Equal deltas are parallel, even 0 and 0. NaN equals nothing and shares no direction, so it
  // ends as contrary, even against another NaN.
  const std::vector<Case> cases = {
      {2, 2, MotionType::Parallel},   {2, 1, MotionType::Similar},    {2, -1, MotionType::Contrary},
      {0, 3, MotionType::Oblique},    {-3, 0, MotionType::Oblique},   {0, 0, MotionType::Parallel},
      {-2, -2, MotionType::Parallel}, {-2, -3, MotionType::Similar},  {nan, 1, MotionType::Contrary},
      {nan, nan, MotionType::Contrary},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vi::classify_motion_from_deltas(c.a, c.b), c.expected) << c.a << ", " << c.b;
  }
  EXPECT_EQ(tsr::json::Codec<MotionType>::write(MotionType::Oblique).as_string(), "oblique");
  auto read = tsr::json::from_json_text<MotionType>(R"("sideways")");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "unknown variant `sideways`, expected one of `contrary`, `oblique`, `similar`, `parallel`");
}

TEST(VoiceIndependence, TransitionScore) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    double melody_motion;
    std::vector<double> previous;
    std::vector<double> current;
    double expected;
  };
  // Contrary rates 1, oblique 0.8, similar 0.3 and parallel 0, and pairs of voices count half. A
  // still voice beside a missing one must stay oblique (0.4), so a zero motion takes precedence
  // over NaN.
  const std::vector<Case> cases = {
      // Melody part 0 + 1 + 0.8; pairs 0.5 + 0.4 + 0.4.
      {"melody up, voices +2 -1 0", 2, {60, 55, 48}, {62, 54, 48}, 3.1},
      {"melody up, voices +3 +2", 2, {60, 55}, {63, 57}, 0.3 + 0 + 0.15},
      {"still melody", 0, {60, 55}, {62, 55}, 0.8 + 0 + 0.4},
      {"melody down, contrary voice", -2, {60, 55}, {58, 57}, 0 + 1 + 0.5},
      {"melody down, voices in parallel", -2, {60, 55}, {59, 54}, 0.3 + 0.3 + 0},
      {"melody down, similar voices", -2, {60, 55}, {59, 52}, 0.3 + 0.3 + 0.15},
      {"melody motion not a number", nan, {60, 55}, {60, 57}, 0.8 + 1 + 0.4},
      // Missing current voices are NaN motions.
      {"two voices missing", 2, {60, 55, 48}, {62}, 0 + 1 + 1 + 0.5 + 0.5 + 0.5},
      {"missing voice next to a still one", 2, {60, 55, 48}, {62, 55}, 0 + 0.8 + 1 + 0.4 + 0.5 + 0.4},
      {"no previous pitches", 2, {}, {60, 64}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(vi::voice_independence_score(c.melody_motion, node(c.previous), node(c.current)), c.expected)
        << c.name;
  }
}

TEST(VoiceIndependence, Entropy) {
  const double nan = std::nan("");
  struct Case {
    std::vector<double> values;
    double expected;
  };
  // Entropy is in bits over the shares of equal values: shares 0.5, 0.25 and 0.25 give 0.5 + 0.5 +
  // 0.5 = 1.5. The two NaNs must group as one value; counted apart, that row would give 1.5
  // instead of 1.
  const std::vector<Case> cases = {
      {{}, 0},          {{60, 60}, 0},           {{60, 60, 64, 67}, 1.5},
      {{1, 2}, 1},      {{nan, nan, 1, 1}, 1},   {{0.0, -0.0}, 0},
      {{1, 2, 3, 4}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(vi::voice_entropy(c.values), c.expected) << ::testing::PrintToString(c.values);
}
