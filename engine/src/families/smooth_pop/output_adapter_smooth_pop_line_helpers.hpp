#pragma once
// Small pieces that the smooth-pop single-voice passes share: pitch pools
// without repeats, the octave placements of a pitch class, the melody note
// of a harmony note and the stepped leap cost.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <vector>

#include "adapter/output_adapter_below_hotspot_guard.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_line_helpers {

inline bool one_of(double c, std::initializer_list<double> set) {
  return std::find(set.begin(), set.end(), c) != set.end();
}

inline void add_unique(std::vector<double>& pool, double x) {
  if (std::find(pool.begin(), pool.end(), x) == pool.end()) pool.push_back(x);
}

// x + 12·(b − 3) up to x + 12·(b + 3), b the octave of `anchor`.
inline void add_octave_placements(std::vector<double>& pool, double x, double anchor) {
  const double b = std::floor(anchor / 12);
  for (int o = -3; o <= 3; ++o) add_unique(pool, x + 12 * (b + o));
}

// Melody note i; past the melody's end its only note, else the note whose
// start is nearest t (the earlier on ties). The melody is not empty.
inline double melody_pitch_for_note(std::span<const types::Note> melody, std::size_t i, double t) {
  if (i < melody.size()) return melody[i].pitch;
  if (melody.size() == 1) return melody.front().pitch;
  return melody[*output_adapter_below_hotspot_guard::nearest_melody_note(melody, t)].pitch;
}

// The cost of a leap of e semitones: a slope, plus a step past a ninth, a
// larger one past an octave and another past two octaves.
struct LeapScale {
  double slope;
  double ninth_base, ninth_slope;
  double octave_base, octave_slope;
  double double_base, double_slope;
};

inline double stepped_leap_cost(const LeapScale& s, double e) {
  double cost = s.slope * e;
  if (e >= 24) {
    cost += s.double_base + s.double_slope * (e - 23);
  } else if (e >= 12) {
    cost += s.octave_base + s.octave_slope * (e - 11);
  } else if (e >= 10) {
    cost += s.ninth_base + s.ninth_slope * (e - 9);
  }
  return cost;
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_line_helpers
