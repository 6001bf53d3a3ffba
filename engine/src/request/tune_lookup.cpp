#include "request/tune_lookup.hpp"

#include <cmath>

#include "tessiro/numeric.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::tune_lookup {

namespace {

thread_local std::uint8_t MODE = 0;

// Tolerance of the sounding test and of the span bounds, in beats.
constexpr double kEps = 1e-6;

void require_melody(std::span<const Note> melody) {
  if (melody.empty()) tsr::panic("melody lookup on an empty melody");
}

bool sounds_at(const Note& n, double t) { return n.start <= t + kEps && t + kEps < n.start + n.duration; }

// The note whose start lies closest to t; the earlier note wins a tie. A note
// whose distance is NaN is taken only when no distance is a number.
const Note& nearest_start(std::span<const Note> melody, double t) {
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
  for (std::size_t i = melody.size(); i-- > 0;) {
    if (sounds_at(melody[i], t)) return melody[i];
  }
  return nearest_start(melody, t);
}

const Note& at_index_or_nearest(std::span<const Note> melody, std::size_t index, double t) {
  return index < melody.size() ? melody[index] : nearest_start(melody, t);
}

}  // namespace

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
  for (const Note& n : melody) {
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
