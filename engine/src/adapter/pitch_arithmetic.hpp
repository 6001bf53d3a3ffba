#pragma once
// Pitch-class and interval arithmetic, and small pitch lists, that the
// finishing passes share. Pitches are MIDI numbers as doubles; a non-finite
// pitch gives NaN, which compares false.

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "harmony_core/jsmath.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::pitch_arithmetic {

// The pitch class of x: 0 <= result < 12.
[[gnu::always_inline]] inline double pitch_class(double x) { return jsmath::js_pitch_class(x); }

// The distance of two pitches folded into one octave: 0 <= result < 12.
inline double folded_distance(double a, double b) { return jsmath::js_rem12(std::fabs(a - b)); }

// The folded distance turned into its smaller side: 0 to 6.
inline double interval_class(double a, double b) {
  const double d = folded_distance(a, b);
  return std::min(d, 12 - d);
}

// Whether a folded distance is a minor second or a major seventh.
inline bool semitone_distance(double d) { return d == 1 || d == 11; }

// Whether a folded distance is a major second or a minor seventh.
inline bool whole_tone_distance(double d) { return d == 2 || d == 10; }

// Whether a folded distance is a second or a seventh, minor or major.
inline bool second_distance(double d) { return d == 1 || d == 2 || d == 10 || d == 11; }

// Whether two pitches lie a semitone apart in some octave.
inline bool semitone_class(double a, double b) { return semitone_distance(folded_distance(a, b)); }

// Whether two pitches lie a whole tone or a semitone apart in some octave.
inline bool second_class(double a, double b) { return second_distance(folded_distance(a, b)); }

// Whether the list of pitches or pitch classes holds x.
inline bool contains(std::span<const double> list, double x) {
  return std::find(list.begin(), list.end(), x) != list.end();
}

// The distance from x to the nearest of the targets (a gap table); infinity
// for no targets, and a NaN target never counts.
inline double nearest_distance(double x, std::span<const double> targets) {
  double best = std::numeric_limits<double>::infinity();
  for (const double t : targets) best = std::min(best, std::fabs(x - t));
  return best;
}
inline double nearest_distance(double x, std::initializer_list<double> targets) {
  return nearest_distance(x, std::span<const double>(targets.begin(), targets.size()));
}

// The octave indices from b - below up to b + 2, counted in whole steps from
// b, so that a huge or non-finite b still gives below + 3 entries.
inline std::vector<double> octave_indices(double b, int below) {
  std::vector<double> out;
  for (int d = -below; d <= 2; ++d) out.push_back(b + d);
  return out;
}

// Appends x unless an equal value is already there.
inline void add_unique(std::vector<double>& list, double x) {
  if (!contains(list, x)) list.push_back(x);
}

// The distinct pitch classes of the values, in first-occurrence order.
inline std::vector<double> distinct_normalized(std::span<const double> values) {
  std::vector<double> out;
  for (const double v : values) add_unique(out, pitch_class(v));
  return out;
}

// A list of distinct values in the order added, as add_unique builds it, for
// the long candidate lists the searches gather: a whole number in a wide
// window is looked up in a table of those already in, any other value by a
// scan (only such values can equal it; NaN never equals anything).
class UniqueList {
 public:
  UniqueList() { items_.reserve(64); }
  void add(double x) {
    if (x >= -kReach && x < kReach && x == std::trunc(x)) {
      const auto i = static_cast<std::size_t>(static_cast<long long>(x) + static_cast<long long>(kReach));
      if (seen_[i]) return;
      seen_[i] = true;
      items_.push_back(x);
      return;
    }
    add_unique(items_, x);
  }
  // Adds 12 * (floor(a / 12) + d) + c for every anchor a, class c and d
  // from -below to `above`, in that order. With finite classes, an anchor in
  // the octave of an earlier one, or a class equal to an earlier one, would
  // add only values already in (none of them NaN), and is passed over.
  void add_octave_grid(std::span<const double> anchors, std::span<const double> classes, int below, int above = 2) {
    const bool finite = std::all_of(classes.begin(), classes.end(), [](double c) { return std::isfinite(c); });
    // The octaves met so far, in place for the usual handful of anchors.
    std::array<double, 16> few;
    std::vector<double> many;
    std::size_t met = 0;
    const auto octave_met = [&](double b) {
      const std::span<const double> seen =
          anchors.size() <= few.size() ? std::span<const double>(few.data(), met) : std::span<const double>(many);
      return contains(seen, b);
    };
    for (const double a : anchors) {
      const double b = std::floor(a / 12);
      if (finite && octave_met(b)) continue;
      if (anchors.size() <= few.size()) {
        few[met++] = b;
      } else {
        many.push_back(b);
      }
      for (std::size_t i = 0; i < classes.size(); ++i) {
        const double c = classes[i];
        if (finite && contains(classes.first(i), c)) continue;
        for (int d = -below; d <= above; ++d) add(12 * (b + d) + c);
      }
    }
  }
  // add_octave_grid from two octaves below to two above, of the classes
  // folded into one octave: each class placed in the five octaves around
  // each anchor, anchor by anchor and class by class.
  void add_octave_placements(std::span<const double> anchors, std::span<const double> classes) {
    std::array<double, 8> few;
    std::vector<double> many;
    if (classes.size() > few.size()) many.resize(classes.size());
    const std::span<double> folded =
        classes.size() <= few.size() ? std::span<double>(few.data(), classes.size()) : std::span<double>(many);
    for (std::size_t k = 0; k < classes.size(); ++k) folded[k] = pitch_class(classes[k]);
    add_octave_grid(anchors, folded, 2, 2);
  }
  std::span<const double> items() const { return items_; }
  // Empties the list, keeping its room.
  void clear() {
    seen_.reset();
    items_.clear();
  }

 private:
  static constexpr double kReach = 512;
  std::bitset<1024> seen_;
  std::vector<double> items_;
};

// A list of at most N distinct values in the order added, held in place:
// the cost functions that a search calls per candidate collect a stack's
// classes here instead of allocating a vector each time. Adding to a full
// list is a broken invariant.
template <std::size_t N>
class SmallSet {
 public:
  void add_unique(double x) {
    if (contains(x)) return;
    if (size_ == N) tsr::panic("small set overflow");
    items_[size_++] = x;
  }
  bool contains(double x) const { return pitch_arithmetic::contains(view(), x); }
  std::size_t size() const { return size_; }
  std::span<const double> view() const { return {items_.data(), size_}; }

 private:
  std::array<double, N> items_{};
  std::size_t size_ = 0;
};

// The pitch nearest p, 1 to `reach` semitones away, that `passes` accepts;
// at each distance the lower pitch is tried first. None when no step passes.
template <class Passes>
std::optional<double> nearest_passing_step(double p, int reach, Passes passes) {
  for (int step = 1; step <= reach; ++step) {
    if (passes(p - step)) return p - step;
    if (passes(p + step)) return p + step;
  }
  return std::nullopt;
}

}  // namespace harmony_core::engine::pitch_arithmetic
