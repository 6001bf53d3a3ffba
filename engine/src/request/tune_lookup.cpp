#include "request/tune_lookup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tessiro/numeric.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::tune_lookup {

namespace {

thread_local std::uint8_t MODE = 0;
thread_local const TuneIndex* INDEX = nullptr;

// Tolerance of the sounding test and of the span bounds, in beats.
constexpr double kEps = 1e-6;

void require_melody(std::span<const Note> melody) {
  if (melody.empty()) tsr::panic("melody lookup on an empty melody");
}

bool sounds_at(const Note& n, double t) { return n.start <= t + kEps && t + kEps < n.start + n.duration; }

// The note whose start lies closest to t; the earlier note wins a tie. A note
// whose distance is NaN is taken only when no distance is a number.
const Note& nearest_start(std::span<const Note> melody, double t) {
  if (const TuneIndex* index = index_for(melody); index != nullptr && std::isfinite(t))
    return melody[index->nearest_start(t)];
  std::size_t best = 0;
  double best_d = std::fabs(melody[0].start - t);
  for (std::size_t i = 1; i < melody.size(); ++i) {
    const double d = std::fabs(melody[i].start - t);
    if (tsr::nan_last_less(d, best_d)) {
      best = i;
      best_d = d;
    }
  }
  return melody[best];
}

const Note& sounding_or_nearest(std::span<const Note> melody, double t) {
  if (const TuneIndex* index = index_for(melody)) {
    if (const std::optional<std::size_t> k = index->sounding(t)) return melody[*k];
    return nearest_start(melody, t);
  }
  for (std::size_t i = melody.size(); i-- > 0;) {
    if (sounds_at(melody[i], t)) return melody[i];
  }
  return nearest_start(melody, t);
}

const Note& at_index_or_nearest(std::span<const Note> melody, std::size_t index, double t) {
  return index < melody.size() ? melody[index] : nearest_start(melody, t);
}

}  // namespace

TuneIndex::TuneIndex(std::span<const Note> melody) : melody_(melody) {
  ordered_ = !melody.empty();
  for (std::size_t i = 0; i < melody.size() && ordered_; ++i)
    ordered_ = std::isfinite(melody[i].start) && (i == 0 || melody[i - 1].start <= melody[i].start);
  if (!ordered_) return;
  starts_.reserve(melody.size());
  std::vector<double> ends;
  ends.reserve(melody.size());
  for (const Note& n : melody) {
    starts_.push_back(n.start);
    ends.push_back(n.start + n.duration);
  }
  ends_ = max_tree::MaxTree(ends);
}

bool TuneIndex::serves(std::span<const Note> melody) const {
  return ordered_ && melody.data() == melody_.data() && melody.size() == melody_.size();
}

std::size_t TuneIndex::nearest_start(double t) const {
  // Distances fall towards t from the left and rise after it, so the nearest
  // start is the last one before t or the first one from t on; on the left
  // the first note at the smallest distance is found by a second search,
  // since different starts may round to the same distance.
  const auto j = static_cast<std::size_t>(std::lower_bound(starts_.begin(), starts_.end(), t) - starts_.begin());
  if (j == 0) return 0;
  const double left = t - starts_[j - 1];
  if (j < starts_.size() && starts_[j] - t < left) return j;
  return static_cast<std::size_t>(
      std::partition_point(starts_.begin(), starts_.begin() + static_cast<std::ptrdiff_t>(j),
                           [&](double s) { return t - s > left; }) -
      starts_.begin());
}

std::optional<std::size_t> TuneIndex::sounding(double t) const {
  const double probe = t + kEps;
  if (std::isnan(probe)) return std::nullopt;
  // Notes [0, k) start by the probe; the last of them still sounding is the
  // rightmost leaf below k whose end lies past the probe.
  const auto k = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), probe) - starts_.begin());
  return ends_.last_above(k, probe);
}

std::pair<std::size_t, std::size_t> TuneIndex::starting_within(double t, double e) const {
  const double low = t + kEps;
  const double high = e - kEps;
  if (std::isnan(low) || std::isnan(high)) return {0, 0};
  const auto first = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), low) - starts_.begin());
  const auto last = static_cast<std::size_t>(std::lower_bound(starts_.begin(), starts_.end(), high) - starts_.begin());
  return {first, std::max(first, last)};
}

IndexScope::IndexScope(std::span<const Note> melody) : index_(melody), previous_(INDEX) { INDEX = &index_; }

IndexScope::~IndexScope() { INDEX = previous_; }

const TuneIndex* index_for(std::span<const Note> melody) {
  return INDEX != nullptr && INDEX->serves(melody) ? INDEX : nullptr;
}

Scope::Scope(std::uint8_t new_mode) : ScopedAssign(MODE, new_mode) {}

Scope scope(std::uint8_t new_mode) { return Scope(new_mode); }

std::uint8_t mode() { return MODE; }

bool by_time(bool insist_on_index) { return insist_on_index ? MODE >= 2 : MODE != 0; }

double tune_at(std::span<const Note> melody, std::size_t index, bool insist_on_index, double t) {
  require_melody(melody);
  if (by_time(insist_on_index)) return sounding_or_nearest(melody, t).pitch;
  return at_index_or_nearest(melody, index, t).pitch;
}

double tune_under(std::span<const Note> melody, std::size_t index, bool lowest, bool insist_on_index, double t,
                  double e) {
  require_melody(melody);
  if (!by_time(insist_on_index)) return at_index_or_nearest(melody, index, t).pitch;
  double value = sounding_or_nearest(melody, t).pitch;
  std::span<const Note> inside = melody;
  if (const TuneIndex* ordered = index_for(melody)) {
    const auto [first, last] = ordered->starting_within(t, e);
    inside = melody.subspan(first, last - first);
  }
  for (const Note& n : inside) {
    if (!(t + kEps < n.start && n.start < e - kEps)) continue;
    if (std::isnan(value)) {
      value = n.pitch;
    } else {
      // fmin/fmax keep the running value when the note's pitch is NaN.
      value = lowest ? std::fmin(value, n.pitch) : std::fmax(value, n.pitch);
    }
  }
  return value;
}

double tune_by_index(std::span<const Note> melody, std::size_t index, double t) {
  require_melody(melody);
  return at_index_or_nearest(melody, index, t).pitch;
}

const Note& tune_sounding_at(std::span<const Note> melody, double t) {
  require_melody(melody);
  return sounding_or_nearest(melody, t);
}

}  // namespace harmony_core::engine::tune_lookup
