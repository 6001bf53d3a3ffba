/*
 * Tests the cost of melodic steps, first for a single step and then for one step per voice added
 * up. A single step picks a band from the configuration, or a fallback rate when no band reaches
 * down to it, and may take an octave penalty on top; the result is scaled by a weight. The vector
 * score sums these costs, counts the large leaps and adds a penalty chosen by that count. The last
 * test reads the options from JSON and feeds them to the same scoring.
 */
#include "voicing/continuity_scoring.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "tessiro/json/record.hpp"

namespace cs = harmony_core::engine::continuity_scoring;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Each band starts with its minimum, base and cost per semitone. The two bands meet at 5, where
// the cost jumps from the first band's rate to a base of 10.
cs::ContinuityPenaltyConfig two_bands() {
  return {{{0, 0, 1, std::nullopt, std::nullopt}, {5, 10, 2, std::nullopt, std::nullopt}},
          std::nullopt,
          std::nullopt,
          std::nullopt};
}

}  // namespace

TEST(ContinuityScoring, StepPenalty) {
  auto linear = two_bands();
  linear.bands[1].linear = 0.5;
  auto referenced = two_bands();
  referenced.bands[1].reference = 4;
  const cs::ContinuityPenaltyConfig tie{{{5, 10, 2, std::nullopt, std::nullopt}, {5, 0, 0, std::nullopt, std::nullopt}},
                                        std::nullopt, std::nullopt, std::nullopt};
  const cs::ContinuityPenaltyConfig high_band{{{5, 10, 2, std::nullopt, std::nullopt}}, 0.5, std::nullopt,
                                              std::nullopt};
  const cs::ContinuityPenaltyConfig empty{{}, std::nullopt, 7, std::nullopt};
  // Makes a step of 0 hit the octave target exactly. The expected result is still 0, so a zero
  // step costs nothing whatever the target.
  const cs::ContinuityPenaltyConfig zero_target{{}, std::nullopt, 7, 0};
  const cs::ContinuityPenaltyConfig two_octaves{{}, 1, 7, 24};
  struct Case {
    const char* name;
    cs::ContinuityPenaltyConfig config;
    double step;
    double expected;
  };
  // A band costs its base plus its rate times the distance from its minimum: step 7 gives 10 + 2 *
  // (7 - 5) = 14. The linear term multiplies the whole step, adding 0.5 * 7 = 3.5. A reference of
  // 4 replaces the minimum in the distance, giving 10 + 2 * 3 = 16. The fallback is a plain rate,
  // 0.5 * 3 = 1.5, and the octave penalty is added to it: 24 + 7 = 31.
  const std::vector<Case> cases = {
      {"first band", two_bands(), 3, 3},
      {"second band at its minimum", two_bands(), 5, 10},
      {"second band", two_bands(), 7, 14},
      {"with a linear term", linear, 7, 17.5},
      {"with a reference below the minimum", referenced, 7, 16},
      {"equal minimums: the first band", tie, 5, 10},
      {"below every band: the fallback", high_band, 3, 1.5},
      {"no bands, no fallback", empty, 3, 0},
      {"octave penalty", empty, 12, 7},
      {"octave target elsewhere", two_octaves, 12, 12},
      {"octave target elsewhere, hit", two_octaves, 24, 31},
      {"zero step with a zero target", zero_target, 0, 0},
      {"negative step", two_bands(), -3, 0},
      {"infinite step", two_bands(), kInf, 0},
      {"NaN step", empty, std::nan(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(cs::score_continuity_delta(c.config, c.step, 1), c.expected) << c.name;
  // The last argument multiplies the whole cost: 14 * 2 = 28.
  EXPECT_EQ(cs::score_continuity_delta(two_bands(), 7, 2), 28);
  EXPECT_EQ(cs::score_continuity_delta(empty, -1, 5), 0);
}

TEST(ContinuityScoring, VectorScore) {
  const cs::ContinuityPenaltyConfig one_per_semitone{{{0, 0, 1, std::nullopt, std::nullopt}}, std::nullopt,
                                                     std::nullopt, std::nullopt};
  struct Case {
    const char* name;
    std::vector<double> steps;
    cs::ContinuityVectorOptions options;
    cs::ContinuityVectorScore expected;
  };
  // The three slots are the penalties for one, two, and three or more large leaps. An unset slot
  // adds nothing.
  const cs::LargeLeapPenaltyByCount three{std::nullopt, std::nullopt, 20};
  const cs::LargeLeapPenaltyByCount one{5, std::nullopt, std::nullopt};
  const cs::LargeLeapPenaltyByCount zero_three{std::nullopt, std::nullopt, 0};
  const auto leaps = [&](const cs::LargeLeapPenaltyByCount& by_count) {
    return cs::ContinuityVectorOptions{one_per_semitone, std::nullopt, std::nullopt, by_count};
  };
  // With one point per semitone the arithmetic stays visible: 12 + 12 + 14 + 3 = 41, plus 20 for
  // three leaps, is 61. The threshold is inclusive, as the step of 7 against a threshold of 7
  // shows. An infinite step costs 0 but still counts as a leap, so {infinity, 2} scores 2 + 5 = 7.
  const std::vector<Case> cases = {
      {"three large leaps", {12, 12, 14, 3}, leaps(three), {61, 3}},
      {"no penalty for that count", {12, 12, 14, 3}, leaps(one), {41, 3}},
      {"a zero penalty adds nothing", {12, 12, 14}, leaps(zero_three), {38, 3}},
      {"more than three use the third", {12, 12, 12, 12}, leaps(three), {68, 4}},
      {"one leap", {13, 2}, leaps(one), {20, 1}},
      {"weights beyond the list are 1",
       {2, 3, 4},
       {one_per_semitone, std::vector<double>{2, 0.5}, std::nullopt, std::nullopt},
       {4 + 1.5 + 4, 0}},
      {"own threshold", {5, 7}, {one_per_semitone, std::nullopt, 7, std::nullopt}, {12, 1}},
      {"an infinite step counts but adds nothing", {kInf, 2}, leaps(one), {7, 1}},
      {"a NaN step neither", {std::nan(""), 2}, leaps(one), {2, 0}},
      {"no steps", {}, leaps(three), {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(cs::score_continuity_vector(c.steps, c.options), c.expected) << c.name;
}

TEST(ContinuityScoring, Records) {
  auto options = tsr::json::from_json_text<cs::ContinuityVectorOptions>(
      R"({"deltaConfig":{"bands":[{"min":0,"base":0,"step":1}],"octavePenalty":3},)"
      R"("largeLeapPenaltyByCount":{"1":5,"3":20}})");
  // ASSERT stops the test here, since the lines below dereference the parsed value.
  ASSERT_TRUE(options.ok()) << options.error();
  EXPECT_EQ(options->largeLeapPenaltyByCount, (cs::LargeLeapPenaltyByCount{5, std::nullopt, 20}));
  // 12 for the band, 3 for the octave and 5 for a single large leap make 20.
  EXPECT_EQ(cs::score_continuity_vector(std::vector<double>{12}, *options), (cs::ContinuityVectorScore{20, 1}));
  // Optional fields that were absent from the input stay absent when written back, not null.
  EXPECT_EQ(tsr::json::to_json_text(options->deltaConfig),
            R"({"bands":[{"min":0,"base":0,"step":1}],"octavePenalty":3})");
  EXPECT_EQ(tsr::json::to_json_text(cs::ContinuityVectorScore{2.5, 1}), R"({"score":2.5,"largeLeapCount":1})");
}
