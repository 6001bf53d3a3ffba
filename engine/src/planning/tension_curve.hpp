#pragma once
// The tension curve: one value in [0, 1] per beat, a bell over each phrase
// shaped by the style's tension profile and relaxed over the phrase's last
// fifth.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "harmony_core/types.hpp"
#include "planning/cadence_detector.hpp"
#include "tessiro/result.hpp"

namespace harmony_core::engine::tension_curve {

// Tension levels of a style: the phrase curve rises from `base` towards
// `peak`, and is drawn towards the middle of `base` and `mid` by the
// intensity factor. `resolution` says how fully the style resolves its
// tension; the curve itself does not read it.
struct StyleTensionProfile {
  double base = 0;
  double mid = 0;
  double peak = 0;
  double resolution = 0;
  friend bool operator==(const StyleTensionProfile&, const StyleTensionProfile&) = default;
};

// The profile of "jazz", "gospel" or "classical" (exact words); every other
// word gets the default profile.
StyleTensionProfile get_style_tension_profile(std::string_view style);

// exp(-((x - center) / width)^2).
double compute_bell_curve(double x, double center, double width);

// Over the last fifth of a phrase (r above 0.8) the value relaxes towards
// the profile's base, and in the last phrase towards half of it.
double apply_phrase_end_treatment(bool is_last_phrase, const StyleTensionProfile& profile, double value, double r);

// One value per whole beat below the melody's end. Without boundaries one
// boundary at beat 0 stands in; without an intensity the factor is 0.75.
std::vector<double> compute_tension_curve(std::span<const types::Note> melody,
                                          std::span<const cadence_detector::PhraseBoundary> boundaries,
                                          std::string_view style, std::optional<double> intensity = std::nullopt);

// Clamps a tension value into [0, 1]; NaN stays NaN.
double clamp_tension(double value);

// Start plus duration of the last note; 0 for an empty melody.
double melody_total_length(std::span<const types::Note> melody);

// Longest tension curve computed, in beats: the curve holds one value per
// beat from beat 0, so a melody that starts far along would otherwise cost
// its offset however few notes it has.
inline constexpr std::size_t kMaxTensionCurveValues = 1000000;

// Refuses a curve of `length` beats past kMaxTensionCurveValues (also an
// infinite length, which would never end).
tsr::Status check_tension_curve_length(double length);

}  // namespace harmony_core::engine::tension_curve
