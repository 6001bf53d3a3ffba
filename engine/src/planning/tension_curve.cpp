/*
 * Samples a melody beat by beat and derives each beat's tension from its place within its phrase.
 * The style picks the levels, a bell centred at 65% of the phrase moves between them, the
 * intensity scales the distance from a midpoint, and the phrase ending is blended in before the
 * final clamp. The length check stands apart from the loop, so it has to run before the curve is
 * computed.
 */
#include "planning/tension_curve.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "planning/phrase_lookup.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::tension_curve {

namespace {

constexpr double kBellCenter = 0.65;
constexpr double kBellWidth = 0.3;
constexpr double kPhraseEndStart = 0.8;

}  // namespace

StyleTensionProfile get_style_tension_profile(std::string_view style) {
  if (style == "jazz") return {0.3, 0.6, 0.9, 0.3};
  if (style == "gospel") return {0.3, 0.5, 0.7, 0.7};
  if (style == "classical") return {0.1, 0.4, 0.7, 1.0};
  return {0.2, 0.4, 0.5, 0.5};
}

double compute_bell_curve(double x, double center, double width) {
  const double e = (x - center) / width;
  return jsmath::js_exp(-(e * e));
}

double apply_phrase_end_treatment(bool is_last_phrase, const StyleTensionProfile& profile, double value, double r) {
  if (r <= kPhraseEndStart) return value;
  // 0.2 is 1 - kPhraseEndStart, so w reaches 1 at the phrase's end; change the two together. At r
  // = 1 an inner phrase still keeps 30% of its value.
  const double w = (r - kPhraseEndStart) / 0.2;
  if (is_last_phrase) return (1 - w) * value + w * (profile.base / 2);
  const double w_other = 0.7 * w;
  return (1 - w_other) * value + w_other * profile.base;
}

double clamp_tension(double value) { return std::isnan(value) ? value : std::clamp(value, 0.0, 1.0); }

double melody_total_length(std::span<const types::Note> melody) {
  return melody.empty() ? 0.0 : melody.back().start + melody.back().duration;
}

tsr::Status check_tension_curve_length(double length) {
  // Exactly 1000000 passes; 1000000.5 would add one more beat and is refused.
  if (length > static_cast<double>(kMaxTensionCurveValues)) {
    return tsr::error("the tension curve would have more than 1000000 values: one a beat up to the last note's start + "
                      "duration");
  }
  return tsr::ok_status();
}

std::vector<double> compute_tension_curve(std::span<const types::Note> melody,
                                          std::span<const cadence_detector::PhraseBoundary> boundaries,
                                          std::string_view style, std::optional<double> intensity) {
  std::vector<double> curve;
  if (melody.empty()) return curve;

  // Intensity 0 gives 0.5 and 1 gives 1. For jazz m is 0.45, so with the default 0.75 a raw peak
  // of 0.9 becomes 0.7875.
  const double k = intensity ? 0.5 + 0.5 * *intensity : 0.75;
  const StyleTensionProfile profile = get_style_tension_profile(style);
  const double m = (profile.base + profile.mid) / 2;

  const double total = melody_total_length(melody);
  const phrase_lookup::PhraseSpans phrases(boundaries, melody);

  for (double t = 0; t < total; t += 1) {
    const std::size_t phrase = phrases.holder(t);
    const bool is_last = phrases.is_last(phrase);
    const double start = phrases.start(phrase);
    const double end = phrases.next(phrase);
    const double length = end - start;
    // A phrase of zero length would divide by zero, so its beats count as the phrase start.
    const double r = length == 0 ? 0.0 : (t - start) / length;

    const double raw = profile.base + compute_bell_curve(r, kBellCenter, kBellWidth) * (profile.peak - profile.base);
    const double value = m + k * (raw - m);
    curve.push_back(clamp_tension(apply_phrase_end_treatment(is_last, profile, value, r)));
  }
  return curve;
}

}  // namespace harmony_core::engine::tension_curve
