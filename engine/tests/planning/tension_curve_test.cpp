#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "harmony_core/jsmath.hpp"
#include "planning/tension_curve.hpp"
#include "planning/tier1_orchestrator.hpp"

namespace tc = harmony_core::engine::tension_curve;
namespace t1 = harmony_core::engine::tier1_orchestrator;
using harmony_core::engine::cadence_detector::PhraseBoundary;
using harmony_core::jsmath::js_exp;
using harmony_core::types::Note;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One note lasting the whole melody.
std::vector<Note> melody_of_length(double length) { return {{60, 0, length, {}, {}}}; }

// The untreated phrase value of a profile at relative position r.
double bell_value(const tc::StyleTensionProfile& p, double r, double k = 0.75) {
  const double e = (r - 0.65) / 0.3;
  const double raw = p.base + js_exp(-(e * e)) * (p.peak - p.base);
  const double m = (p.base + p.mid) / 2;
  return m + k * (raw - m);
}

}  // namespace

TEST(TensionCurve, StyleProfilesMatchWholeWordsOnly) {
  struct Case {
    const char* style;
    tc::StyleTensionProfile profile;
  };
  const Case cases[] = {
      {"jazz", {0.3, 0.6, 0.9, 0.3}},      {"gospel", {0.3, 0.5, 0.7, 0.7}},
      {"classical", {0.1, 0.4, 0.7, 1.0}}, {"pop", {0.2, 0.4, 0.5, 0.5}},
      {"Jazz", {0.2, 0.4, 0.5, 0.5}},      {"jazz ", {0.2, 0.4, 0.5, 0.5}},
      {"", {0.2, 0.4, 0.5, 0.5}},
  };
  for (const auto& c : cases) EXPECT_EQ(tc::get_style_tension_profile(c.style), c.profile) << c.style;
}

TEST(TensionCurve, BellAndPhraseEndTreatment) {
  EXPECT_EQ(tc::compute_bell_curve(0.65, 0.65, 0.3), 1.0);
  EXPECT_EQ(tc::compute_bell_curve(1, 0, 2), js_exp(-0.25));
  EXPECT_EQ(tc::compute_bell_curve(-1, 0, 2), js_exp(-0.25));

  const auto jazz = tc::get_style_tension_profile("jazz");
  // Up to r = 0.8 nothing changes.
  EXPECT_EQ(tc::apply_phrase_end_treatment(true, jazz, 0.8, 0.8), 0.8);
  EXPECT_EQ(tc::apply_phrase_end_treatment(false, jazz, 0.8, -3), 0.8);
  // At the very end the last phrase reaches half the base, any other phrase
  // 70 % of the way to the base.
  EXPECT_NEAR(tc::apply_phrase_end_treatment(true, jazz, 0.8, 1.0), 0.15, 1e-12);
  EXPECT_NEAR(tc::apply_phrase_end_treatment(false, jazz, 0.8, 1.0), 0.3 * 0.8 + 0.7 * 0.3, 1e-12);
  EXPECT_NEAR(tc::apply_phrase_end_treatment(true, jazz, 0.8, 0.9), 0.5 * 0.8 + 0.5 * 0.15, 1e-12);
}

TEST(TensionCurve, OneValuePerBeatOfABellOverThePhrase) {
  const auto pop = tc::get_style_tension_profile("pop");
  // A single boundary at 0 over four beats: r = 0, 0.25, 0.5, 0.75, untreated.
  const std::vector<PhraseBoundary> at_zero = {{0, 0, "strong"}};
  const auto curve = tc::compute_tension_curve(melody_of_length(4), at_zero, "pop");
  ASSERT_EQ(curve.size(), 4u);
  for (std::size_t t = 0; t < 4; ++t) EXPECT_EQ(curve[t], bell_value(pop, 0.25 * static_cast<double>(t))) << t;

  // No boundaries: one at beat 0 stands in; the boundary's type plays no part.
  EXPECT_EQ(tc::compute_tension_curve(melody_of_length(4), {}, "pop"), curve);
  const std::vector<PhraseBoundary> weak = {{3, 0, "weak"}};
  EXPECT_EQ(tc::compute_tension_curve(melody_of_length(4), weak, "pop"), curve);
  // Every unknown style is the default one.
  EXPECT_EQ(tc::compute_tension_curve(melody_of_length(4), at_zero, "rock"), curve);
  EXPECT_NE(tc::compute_tension_curve(melody_of_length(4), at_zero, "jazz"), curve);

  // Beats below the total length, the last one partial.
  EXPECT_EQ(tc::compute_tension_curve(melody_of_length(4.5), at_zero, "pop").size(), 5u);
  EXPECT_TRUE(tc::compute_tension_curve(melody_of_length(0), at_zero, "pop").empty());
  EXPECT_TRUE(tc::compute_tension_curve({}, at_zero, "pop").empty());
  // The total is the last note's end, in list order.
  const std::vector<Note> two = {{60, 0, 10, {}, {}}, {62, 1, 2, {}, {}}};
  EXPECT_EQ(tc::compute_tension_curve(two, at_zero, "pop").size(), 3u);
}

TEST(TensionCurve, PhrasesRelaxOverTheirLastFifth) {
  const auto gospel = tc::get_style_tension_profile("gospel");
  // Phrases 0 to 10 and 10 to 20; beats 9 and 19 both sit at r = 0.9.
  const std::vector<PhraseBoundary> boundaries = {{4, 0, "strong"}, {9, 10, "weak"}};
  const auto curve = tc::compute_tension_curve(melody_of_length(20), boundaries, "gospel");
  ASSERT_EQ(curve.size(), 20u);
  const double v = bell_value(gospel, 0.9);
  EXPECT_NEAR(curve[9], 0.65 * v + 0.35 * gospel.base, 1e-12);
  EXPECT_NEAR(curve[19], 0.5 * v + 0.5 * gospel.base / 2, 1e-12);
  EXPECT_EQ(curve[8], bell_value(gospel, 0.8));  // the treatment starts after 0.8
  EXPECT_EQ(curve[10], bell_value(gospel, 0));   // a new phrase starts afresh

  // Beats before the first boundary belong to the first phrase, with r below 0.
  const std::vector<PhraseBoundary> late = {{0, 2, "strong"}};
  const auto early = tc::compute_tension_curve(melody_of_length(6), late, "gospel");
  ASSERT_EQ(early.size(), 6u);
  EXPECT_EQ(early[0], bell_value(gospel, -0.5));
  EXPECT_EQ(early[2], bell_value(gospel, 0));
}

TEST(TensionCurve, IntensityScalesTheRiseAndTheValueIsClamped) {
  // Beat 13 of a 20-beat phrase sits at the bell's peak (r = 0.65).
  const std::vector<PhraseBoundary> at_zero = {{0, 0, "strong"}};
  struct Case {
    std::optional<double> intensity;
    double value;
  };
  const Case cases[] = {
      {1.0, 0.5},            // k = 1: the raw peak
      {0.0, 0.4},            // k = 0.5: halfway between m = 0.3 and the peak
      {std::nullopt, 0.45},  // k = 0.75
      {10.0, 1.0},           // clamped above
      {-10.0, 0.0},          // clamped below
  };
  for (const auto& c : cases) {
    const auto curve = tc::compute_tension_curve(melody_of_length(20), at_zero, "pop", c.intensity);
    ASSERT_EQ(curve.size(), 20u);
    EXPECT_NEAR(curve[13], c.value, 1e-12) << c.intensity.value_or(-1);
  }
  const auto nan_curve = tc::compute_tension_curve(melody_of_length(3), at_zero, "pop", kNaN);
  ASSERT_EQ(nan_curve.size(), 3u);
  EXPECT_TRUE(std::isnan(nan_curve[0]));
}

TEST(TensionCurve, DefaultCurveIsOneBellOverTheWholeLength) {
  const auto jazz = t1::compute_default_tension_curve("jazz", 10);
  ASSERT_EQ(jazz.size(), 10u);
  EXPECT_EQ(jazz[0], js_exp(-((0.0 - 0.65) / 0.3) * ((0.0 - 0.65) / 0.3)) * (0.9 - 0.3) + 0.3);
  EXPECT_NEAR(jazz[0], 0.305, 0.001);
  EXPECT_NEAR(jazz[6], 0.884, 0.001);
  EXPECT_NEAR(jazz[6], jazz[7], 1e-12);
  for (const double v : jazz) EXPECT_LE(v, jazz[6] + 1e-12);

  // Beat 13 of 20 is the peak: the style's high level.
  struct Case {
    const char* style;
    double low;
    double high;
  };
  const Case cases[] = {
      {"jazz", 0.3, 0.9}, {"gospel", 0.4, 0.9}, {"classical", 0.1, 0.7}, {"pop", 0.2, 0.5}, {"Gospel", 0.2, 0.5}};
  for (const auto& c : cases) {
    const auto curve = t1::compute_default_tension_curve(c.style, 20);
    ASSERT_EQ(curve.size(), 20u);
    EXPECT_NEAR(curve[13], c.high, 1e-12) << c.style;
    EXPECT_NEAR(curve[0], c.low, 0.01) << c.style;
  }

  EXPECT_EQ(t1::compute_default_tension_curve("pop", 2.5).size(), 3u);
  EXPECT_TRUE(t1::compute_default_tension_curve("pop", 0).empty());
  EXPECT_TRUE(t1::compute_default_tension_curve("pop", -3).empty());
  EXPECT_TRUE(t1::compute_default_tension_curve("pop", kNaN).empty());
}
