/*
 * Replaces linear scans over beats and phrase boundaries with binary searches over sorted copies
 * made in the constructors. NaNs stay out of the sorted lists, since they would break the order
 * the searches rely on. Phrase starts and ends are read from the positions in list order, while
 * the sorted positions and a running maximum of list indices tell which phrase holds a beat.
 */
#include "planning/phrase_lookup.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace harmony_core::engine::phrase_lookup {

BeatSet::BeatSet(std::span<const double> beats) {
  sorted_.reserve(beats.size());
  for (const double beat : beats) {
    if (std::isnan(beat)) {
      has_nan_ = true;
    } else {
      sorted_.push_back(beat);
    }
  }
  std::sort(sorted_.begin(), sorted_.end());
}

bool BeatSet::contains(double beat) const {
  if (std::isnan(beat)) return false;
  // -0 and 0 are equivalent in the order and equal under ==.
  const auto at = std::lower_bound(sorted_.begin(), sorted_.end(), beat);
  return at != sorted_.end() && *at == beat;
}

bool BeatSet::contains_same_beat(double beat) const { return std::isnan(beat) ? has_nan_ : contains(beat); }

PhraseSpans::PhraseSpans(std::span<const cadence_detector::PhraseBoundary> boundaries,
                         std::span<const types::Note> melody)
    : melody_end_(melody.empty() ? 0.0 : melody.back().start + melody.back().duration) {
  positions_.reserve(std::max<std::size_t>(boundaries.size(), 1));
  for (const cadence_detector::PhraseBoundary& b : boundaries) positions_.push_back(b.position);
  // The holder falls back to index 0, so this list must not stay empty.
  if (positions_.empty()) positions_.push_back(0);

  std::vector<std::pair<double, std::size_t>> ordered;
  ordered.reserve(positions_.size());
  for (std::size_t k = 0; k < positions_.size(); ++k) {
    if (!std::isnan(positions_[k])) ordered.emplace_back(positions_[k], k);
  }
  std::sort(ordered.begin(), ordered.end());
  ascending_.reserve(ordered.size());
  last_upto_.reserve(ordered.size());
  for (const auto& [position, k] : ordered) {
    ascending_.push_back(position);
    // Positions 0, 8, 4 sort to 0, 4, 8 with list indices 0, 2, 1, and the running maximum is 0,
    // 2, 2. Beat 9 therefore belongs to phrase 2, not to phrase 1 with the larger position.
    last_upto_.push_back(last_upto_.empty() ? k : std::max(last_upto_.back(), k));
  }
}

std::size_t PhraseSpans::holder(double t) const {
  // A NaN beat is at or after no boundary.
  if (std::isnan(t)) return 0;
  const auto past = std::upper_bound(ascending_.begin(), ascending_.end(), t);
  if (past == ascending_.begin()) return 0;
  return last_upto_[static_cast<std::size_t>(past - ascending_.begin()) - 1];
}

double PhraseSpans::fraction(double t) const {
  const std::size_t k = holder(t);
  const double s = start(k);
  const double e = next(k);
  // Avoids a division by zero; a phrase from 4 to 8 gives 0.25 for beat 5.
  if (e == s) return 0;
  return (t - s) / (e - s);
}

}  // namespace harmony_core::engine::phrase_lookup
