/*
 * Stateless measurements over a melody or a plain list of numbers. The register split walks the
 * notes once, closes a run whenever the band changes, and passes that run's pitches to the median.
 * Notes are taken in the order given, so a run's time span follows list order.
 */
#include "planning/melody_analysis.hpp"

#include <cmath>
#include <cstddef>
#include <string_view>

#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::melody_analysis {

namespace {

// Register band of a MIDI pitch; a NaN pitch falls through to the top band.
std::string_view register_zone_of(double pitch) {
  if (pitch < 48) return "veryLow";
  if (pitch < 55) return "low";
  if (pitch < 72) return "middle";
  if (pitch < 79) return "high";
  return "veryHigh";
}

}  // namespace

double compute_median(std::span<const double> values) {
  if (values.empty()) return 0;
  std::vector<double> sorted(values.begin(), values.end());
  tsr::stable_sort_by_key_nan_last(sorted, [](double v) { return v; });
  // Size 5 gives mid 2, the middle element itself; size 4 also gives mid 2, so elements 1 and 2
  // are averaged.
  const std::size_t mid = sorted.size() / 2;
  if (sorted.size() % 2 == 1) return sorted[mid];
  return (sorted[mid - 1] + sorted[mid]) / 2;
}

std::vector<tier1_types::RegisterZone> compute_register_zones(std::span<const types::Note> melody) {
  std::vector<tier1_types::RegisterZone> zones;
  std::size_t i = 0;
  while (i < melody.size()) {
    const std::string_view zone = register_zone_of(melody[i].pitch);
    std::vector<double> pitches;
    std::size_t j = i;
    // The test holds at j == i, because the zone came from that very note. So a run has at least
    // one note, melody[j - 1] is valid and the outer loop moves on.
    while (j < melody.size() && register_zone_of(melody[j].pitch) == zone) {
      pitches.push_back(melody[j].pitch);
      ++j;
    }
    const types::Note& last = melody[j - 1];
    zones.push_back({melody[i].start, last.start + last.duration, std::string(zone), compute_median(pitches)});
    i = j;
  }
  return zones;
}

double compute_chromatic_ratio(std::span<const types::Note> melody, std::span<const double> scale) {
  if (melody.empty()) return 0;
  std::size_t chromatic = 0;
  for (const types::Note& note : melody) {
    // The sign is kept, so pitch -1 gives -1 and does not match a scale element 11.
    const double pc = jsmath::js_rem12(note.pitch);
    bool in_scale = false;
    for (const double s : scale) in_scale = in_scale || s == pc;
    if (!in_scale) ++chromatic;
  }
  return static_cast<double>(chromatic) / static_cast<double>(melody.size());
}

}  // namespace harmony_core::engine::melody_analysis
