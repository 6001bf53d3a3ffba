#pragma once
// Small facts the quartal finishing passes share: the melody pitch that
// sounds with a harmony position, interval-class tests and a few list
// helpers. Everything is pure.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "harmony_core/types.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::quartal_shared {

inline double pc(double x) { return output_adapter_chord_metadata::pitch_class(x); }

// Class of an interval as its value mod 12 (the remainder keeps the sign).
inline double interval_class(double d) { return jsmath::js_rem12(d); }

inline bool is_harsh_class(double k) { return k == 1 || k == 6 || k == 11; }
inline bool is_rub_class(double k) { return k == 1 || k == 2 || k == 10 || k == 11; }
// Harsh when within `limit` semitones and of class 1, 6 or 11.
inline bool harsh_within(double gap, double limit) { return gap <= limit && is_harsh_class(interval_class(gap)); }
inline bool rub_within(double gap, double limit) { return gap <= limit && is_rub_class(interval_class(gap)); }

using pitch_arithmetic::contains;
using pitch_arithmetic::nearest_distance;

// Appends x unless the list holds it already (exact comparison).
inline void push_unique(std::vector<double>& list, double x) { pitch_arithmetic::add_unique(list, x); }

// Order of sort keys: ascending with NaN after every number (a strict weak
// order, so stable sorts over keys that may be NaN stay well defined).
inline bool key_less(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// Stable sort of (key, value) pairs by key.
template <class V>
void sort_by_key(std::vector<std::pair<double, V>>& keyed) {
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& l, const auto& r) { return key_less(l.first, r.first); });
}

// The melody pitch of harmony position i: melody note i inside the melody,
// else the note whose start is nearest to `start` (the earlier on a tie).
// The melody must not be empty.
inline double melody_pitch_at(std::span<const types::Note> melody, std::size_t i, double start) {
  if (i < melody.size()) return melody[i].pitch;
  std::size_t best = 0;
  double best_d = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < melody.size(); ++k) {
    const double d = std::abs(melody[k].start - start);
    if (d < best_d) {
      best_d = d;
      best = k;
    }
  }
  return melody[best].pitch;
}

// The scale as pitch classes, or none when absent or empty.
inline std::optional<std::vector<double>> scale_classes(std::optional<std::span<const double>> scale) {
  if (!scale || scale->empty()) return std::nullopt;
  std::vector<double> out;
  for (const double s : *scale) out.push_back(pc(s));
  return out;
}

// A bass voice index as the passes that treat a negative one as voice 0 read it.
inline std::size_t bass_index_or_zero(double idx) {
  if (!(idx > 0)) return 0;
  if (idx >= 1e18) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(idx);
}

}  // namespace harmony_core::engine::quartal_shared
