/*
 * Summarises the pitch range of a melody and produces a default tension curve with one value per
 * whole step of length. The two functions work from their arguments alone and share no state.
 */
#include "engine/tier1_orchestrator.hpp"

#include <cmath>
#include <cstddef>
#include <utility>

#include "engine/tension_curve.hpp"
#include "harmony_core/jsmath.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::tier1_orchestrator {

tier1_types::MelodyRangeAnalysis analyze_melody_range(std::span<const types::Note> melody) {
  // The early return also protects front(), back() and octaves[best] below, which need at least
  // one note.
  if (melody.empty()) return {60, 72, 66, 12, 4};

  std::vector<double> sorted;
  sorted.reserve(melody.size());
  for (const types::Note& n : melody) sorted.push_back(n.pitch);
  tsr::stable_sort_by_key_nan_last(sorted, [](double v) { return v; });

  tier1_types::MelodyRangeAnalysis range;
  range.min = sorted.front();
  range.max = sorted.back();
  range.span = range.max - range.min;
  const std::size_t mid = sorted.size() / 2;
  // An even count takes the mean of the two middle pitches, rounded down: 60, 62, 65, 67 gives
  // floor(63.5) = 63.
  range.median = sorted.size() % 2 == 1 ? sorted[mid] : std::floor((sorted[mid - 1] + sorted[mid]) / 2);

  // Notes per octave, octaves in order of first appearance; the first of
  // equal counts wins.
  std::vector<std::pair<double, std::size_t>> octaves;
  for (const types::Note& n : melody) {
    // Pitch 60 gives 60 / 12 - 1 = 4, while 59 gives floor(4.92) - 1 = 3.
    const double octave = std::floor(n.pitch / 12) - 1;
    bool counted = false;
    for (auto& [o, count] : octaves) {
      if (o == octave) {
        ++count;
        counted = true;
        break;
      }
    }
    if (!counted) octaves.emplace_back(octave, 1);
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < octaves.size(); ++i) {
    if (octaves[i].second > octaves[best].second) best = i;
  }
  range.centerOctave = octaves[best].first;
  return range;
}

std::vector<double> compute_default_tension_curve(std::string_view style, double total_length) {
  double low = 0.2;
  double high = 0.5;
  if (style == "jazz") {
    low = 0.3;
    high = 0.9;
  } else if (style == "gospel") {
    low = 0.4;
    high = 0.9;
  } else if (style == "classical") {
    low = 0.1;
    high = 0.7;
  }

  std::vector<double> curve;
  // The negated comparison turns away NaN as well as zero and negative lengths; all of them give
  // an empty curve.
  if (!(total_length > 0)) return curve;
  for (double t = 0; t < total_length; t += 1) {
    // A bell curve that peaks at 65% of the length. With length 20 and the default style, t = 13
    // gives e = 0 and a tension of 0.5, while t = 0 gives e of about -2.17 and a tension of about
    // 0.203.
    const double e = (t / total_length - 0.65) / 0.3;
    curve.push_back(tension_curve::clamp_tension(jsmath::js_exp(-(e * e)) * (high - low) + low));
  }
  return curve;
}

}  // namespace harmony_core::engine::tier1_orchestrator
