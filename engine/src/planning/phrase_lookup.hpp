#pragma once
// Lookups over a request's phrase boundaries and the beats drawn from them,
// for stages that ask once per chord position or per note: each gives the
// answer of a scan of the whole list, found by binary search, so that asking
// for every position stays n log n in the boundaries.

#include <cstddef>
#include <span>
#include <vector>

#include "harmony_core/types.hpp"
#include "planning/cadence_detector.hpp"

namespace harmony_core::engine::phrase_lookup {

// Whether a list of beats holds a beat.
class BeatSet {
 public:
  BeatSet() = default;
  explicit BeatSet(std::span<const double> beats);
  // Some beat of the list == `beat` (a NaN matches nothing).
  bool contains(double beat) const;
  // The same, except that a NaN matches a NaN of the list.
  bool contains_same_beat(double beat) const;

 private:
  std::vector<double> sorted_;  // the beats that are numbers, ascending
  bool has_nan_ = false;
};

// The phrases a boundary list marks out, in list order: phrase k runs from
// boundary k to boundary k + 1, the last to the end of the melody's last
// note (0 without notes). Without boundaries one "strong" boundary at 0
// stands for the whole melody.
class PhraseSpans {
 public:
  PhraseSpans(std::span<const cadence_detector::PhraseBoundary> boundaries, std::span<const types::Note> melody);

  // The phrase that holds beat t: the last boundary in list order whose
  // position is at or before t, else the first.
  std::size_t holder(double t) const;
  // The position of boundary k; with k the last, `next` is the melody's end.
  double start(std::size_t k) const { return positions_[k]; }
  double next(std::size_t k) const { return k + 1 < positions_.size() ? positions_[k + 1] : melody_end_; }
  bool is_last(std::size_t k) const { return k + 1 == positions_.size(); }
  // Fraction of t within its phrase: 0 at the phrase start, 1 at its end;
  // negative before the first boundary, 0 for an empty phrase.
  double fraction(double t) const;

 private:
  std::vector<double> positions_;       // in list order
  double melody_end_;
  std::vector<double> ascending_;       // the positions that are numbers, ascending
  std::vector<std::size_t> last_upto_;  // the largest list index among ascending_[0..k]
};

}  // namespace harmony_core::engine::phrase_lookup
