/*
 * Turns the duration mode and humanize level texts into numbers: a duration is scaled and then
 * floored, and a note's offsets are hash noise times the level's amplitudes. No state is kept, so
 * equal positions, level and tempo give equal offsets.
 */
#include "repair/humanize_semantics.hpp"

#include <algorithm>
#include <cmath>

#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::humanize_semantics {

namespace {

double frac(double y) { return y - std::floor(y); }

// sin-hash noise in -1..1.
double noise(double x) { return frac(jsmath::js_sin(x) * 43758.5453) * 2 - 1; }

}  // namespace

double duration_factor(std::string_view duration_mode) {
  if (duration_mode == "legato") return 1.15;
  if (duration_mode == "staccato") return 0.5;
  return 1.0;
}

double apply_duration_mode(std::string_view duration_mode, double duration) {
  const double scaled = duration * duration_factor(duration_mode);
  if (std::isnan(scaled)) return scaled;
  // The floor can lengthen a note: staccato turns 0.15 into 0.075, which comes back as 0.1.
  return std::max(scaled, kMinArticulatedDuration);
}

// An unknown level counts as active although its offsets are 0, so the caller's velocity default
// and clamp still apply.
bool humanize_active(std::string_view humanize_level) { return !humanize_level.empty() && humanize_level != "off"; }

HumanizeAmplitudes humanize_amplitudes(std::string_view humanize_level) {
  if (humanize_level == "loose") return {0.18, 22};
  if (humanize_level == "natural") return {0.10, 10};
  return {};
}

double beats_per_millisecond(double tempo) { return tempo > 0 ? tempo / 60000 : 0.002; }

HumanizeNoise humanize_noise(double voice_index, double note_index) {
  const double x = (note_index + 1) * 12.9898 + (voice_index + 1) * 78.233;
  // Different shifts of the same x give timing and velocity separate noise values.
  return {noise(x + 37.719), noise(x + 75.438)};
}

HumanizeOffsets humanize_offsets_for_note(std::string_view humanize_level, double voice_index, double note_index,
                                          double tempo) {
  if (humanize_level != "loose" && humanize_level != "natural") return {};
  const HumanizeAmplitudes amp = humanize_amplitudes(humanize_level);
  const HumanizeNoise n = humanize_noise(voice_index, note_index);
  // At 120 bpm, "loose" moves a start by at most 22 * 0.002 = 0.044 beats.
  return {n.timing * std::min(amp.timing_ms, kMaxTimingAmplitudeMs) * beats_per_millisecond(tempo),
          n.velocity * amp.velocity};
}

}  // namespace harmony_core::engine::humanize_semantics
