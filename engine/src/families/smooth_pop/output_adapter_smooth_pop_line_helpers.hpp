#pragma once
// Small pieces that the smooth-pop passes share: pitch pools without
// repeats, octave placements of a pitch class, the melody note of a harmony
// note, the stepped leap cost and the soft-redistributed shape's gate and
// candidate pools.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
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

// The above-voice count of the soft-redistributed shape: the given count,
// else 3 for "above", 1 for "both" and 0 otherwise, clamped to 0..3; true
// only for exactly 2 under "above" or "both".
inline bool soft_redistributed_two_above(std::optional<double> above_voice_count,
                                         const std::optional<std::string_view>& placement) {
  const bool above = placement && *placement == "above";
  const bool both = placement && *placement == "both";
  const double count = above_voice_count.value_or(above ? 3.0 : both ? 1.0 : 0.0);
  if (std::isnan(count)) return false;
  return std::clamp(count, 0.0, 3.0) == 2 && (above || both);
}

// A voice's raw candidates: the reference pitch, its steps of up to an
// octave, and every chord pitch class within two octaves of each anchor.
inline std::vector<double> stack_role_pool(double reference, std::initializer_list<double> anchors,
                                           std::span<const double> classes) {
  std::vector<double> pool{reference};
  for (const double o : {-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12}) add_unique(pool, reference + o);
  for (const double a : anchors) {
    const double k = std::floor(a / 12);
    for (const double p : classes)
      for (int j = -2; j <= 2; ++j) add_unique(pool, (k + j) * 12 + p);
  }
  return pool;
}

// Keeps the first `count` pitches of `kept` (key, pitch) by a stable sort
// on the key; `fallback` alone when nothing was kept.
inline std::vector<double> best_by_key(std::vector<std::pair<double, double>> kept, std::size_t count,
                                       double fallback) {
  if (kept.empty()) return {fallback};
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> out;
  for (std::size_t i = 0; i < kept.size() && i < count; ++i) out.push_back(kept[i].second);
  return out;
}

// The optimizer's values for states that each hold a candidate list: the
// indices 0, 1, ... of the candidates, per state.
template <class States>
std::vector<std::vector<double>> candidate_index_values(const States& states) {
  std::vector<std::vector<double>> values;
  values.reserve(states.size());
  for (const auto& s : states) {
    std::vector<double> v(s.candidates.size());
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<double>(k);
    values.push_back(std::move(v));
  }
  return values;
}

// The cheapest stack (c0, c1, c2) of the three lists that the `take`
// tests admit, in list order; a stack replaces the best only when cheaper by
// more than 1e-6, so `start` keeps a tie. Returns the stack and its cost.
template <class Take0, class Take1, class Take2, class Cost>
std::pair<std::array<double, 3>, double> cheapest_stack(std::span<const double> k0, std::span<const double> k1,
                                                        std::span<const double> k2, const std::array<double, 3>& start,
                                                        double start_cost, Take0 take0, Take1 take1, Take2 take2,
                                                        Cost cost) {
  std::array<double, 3> best = start;
  double best_cost = start_cost;
  for (const double c0 : k0) {
    if (!take0(c0)) continue;
    for (const double c1 : k1) {
      if (!take1(c0, c1)) continue;
      for (const double c2 : k2) {
        if (!take2(c2)) continue;
        const std::array<double, 3> s{c0, c1, c2};
        const double c = cost(s);
        if (best_cost > c + 1e-6) {
          best = s;
          best_cost = c;
        }
      }
    }
  }
  return {best, best_cost};
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_line_helpers
