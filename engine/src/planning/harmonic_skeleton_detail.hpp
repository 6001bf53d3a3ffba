#pragma once
// Small pitch-class helpers shared by the skeleton stages.

#include <cmath>
#include <cstddef>
#include <span>
#include <string_view>

#include "planning/chord_function_library.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::harmonic_skeleton::detail {

inline constexpr double kMajorTriadIntervals[] = {0, 4, 7};

// The symbol's intervals; a symbol outside the vocabulary counts as a major
// triad on the tonic.
inline std::span<const double> intervals_or_major(std::string_view chord) {
  if (const auto intervals = chord_function_library::chord_intervals_checked(chord)) return *intervals;
  return kMajorTriadIntervals;
}

// ((x mod 12) + 12) mod 12.
inline double pitch_class(double x) { return chord_function_library::normalize_pitch_class(x); }

// Index (0 root to 3 seventh) of the pitch class among the chord's first four
// tones (interval + tonic) mod 12, by exact equality; 4 when none matches.
inline std::size_t tone_index(std::string_view chord, double tonic, double pc) {
  const std::span<const double> intervals = intervals_or_major(chord);
  for (std::size_t i = 0; i < intervals.size() && i < 4; ++i) {
    if (jsmath::js_rem12(intervals[i] + tonic) == pc) return i;
  }
  return 4;
}

inline bool is_chord_tone(std::string_view chord, double tonic, double pc) { return tone_index(chord, tonic, pc) < 4; }

// "root", "third", "fifth", "seventh" or "nonChord".
inline std::string_view tone_role(std::string_view chord, double tonic, double pc) {
  constexpr std::string_view kRoles[] = {"root", "third", "fifth", "seventh", "nonChord"};
  return kRoles[tone_index(chord, tonic, pc)];
}

}  // namespace harmony_core::engine::harmonic_skeleton::detail
