/*
 * Sorts each tune note into one Kind by its chord, its metric weight and its neighbours.
 * embellishment_flags pairs tune notes with planned chords as slots, classify runs a Classifier
 * over them, and the kinds are reduced to one flag per onset. Inside run, three sweeps first mark
 * multi-note figures in marks_, then kind_at decides each slot, so the sweeps must finish before
 * it reads the marks.
 */
#include "stage/embellishment.hpp"

#include <algorithm>
#include <cmath>

#include "song/onsets.hpp"

namespace harmony_core::engine::voice_leading_stage::context {

namespace {

// One past the last Kind value, so an empty mark can't be mistaken for a kind.
constexpr std::uint8_t kUnmarked = 12;

// |a - b| rounded to the nearest integer, halves up.
double rounded_interval(double a, double b) { return std::floor(std::fabs(a - b) + 0.5); }

// In minor, the three semitones between the sixth degree and the leading tone count as a step.
// With tonic 9 these are pitch classes 5 and 8, so 65 to 68 is a step, not a leap.
bool augmented_second_pair(const Key& key, double a, double b) {
  if (!key.minor || rounded_interval(a, b) != 3) return false;
  const model::PitchClass sixth = (key.tonic + 8) % 12;
  const model::PitchClass leading = (key.tonic + 11) % 12;
  const model::PitchClass pa = model::pc(a);
  const model::PitchClass pb = model::pc(b);
  return (pa == sixth && pb == leading) || (pa == leading && pb == sixth);
}

int sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

class Classifier {
 public:
  Classifier(std::span<const Slot> slots, const Key& key) : s_(slots), key_(key), n_(slots.size()) {}

  std::vector<Kind> run() {
    marks_.assign(n_, kUnmarked);
    sweep_neighbour_pairs();
    sweep_double_neighbours();
    sweep_double_approaches();
    std::vector<Kind> kinds;
    kinds.reserve(n_);
    for (std::size_t i = 0; i < n_; ++i) kinds.push_back(kind_at(i));
    return kinds;
  }

 private:
  double p(std::size_t i) const { return s_[i].pitch; }

  // Dereferences chord_pcs unchecked; chord_tone and non_chord_tone test it first. Without a chord
  // both answer false, so neither is the negation of the other.
  bool in_chord(std::size_t i) const {
    const auto& pcs = *s_[i].chord_pcs;
    return std::find(pcs.begin(), pcs.end(), model::pc(p(i))) != pcs.end();
  }
  bool chord_tone(std::size_t i) const { return s_[i].chord_pcs && in_chord(i); }
  bool non_chord_tone(std::size_t i) const { return s_[i].chord_pcs && !in_chord(i); }
  bool stronger(std::size_t i) const { return i + 1 < n_ && s_[i].metric > s_[i + 1].metric; }

  // Step direction of onset b seen from onset a.
  int direction(std::size_t a, std::size_t b) const {
    if (!is_step(key_, p(a), p(b))) return 0;
    return p(b) > p(a) ? 1 : (p(b) < p(a) ? -1 : 0);
  }

  // A resolution steps down to a chord tone; stepping up counts only from the leading tone.
  bool resolves(std::size_t j, std::size_t i) const {
    if (!chord_tone(j) || !is_step(key_, p(i), p(j))) return false;
    if (p(j) < p(i)) return true;
    return p(j) > p(i) && model::pc(p(i)) == (key_.tonic + 11) % 12;
  }

  // The first mark stays, so the order of the sweeps in run is their priority. Chord tones are
  // never marked.
  void mark(std::size_t j, Kind kind) {
    if (non_chord_tone(j) && marks_[j] == kUnmarked) marks_[j] = static_cast<std::uint8_t>(kind);
  }

  void sweep_neighbour_pairs() {
    // Written as d + 4 < n_ because n_ - 4 would wrap round for a shorter tune.
    for (std::size_t d = 0; d + 4 < n_; ++d) {
      // Upper neighbour first, then lower: 60 62 60 59 60 fits, 60 59 60 62 60 does not.
      if (p(d) == p(d + 2) && p(d + 2) == p(d + 4) && chord_tone(d) && chord_tone(d + 4) && direction(d, d + 1) == 1 &&
          direction(d, d + 3) == -1) {
        mark(d + 1, Kind::NeighbourPair);
        mark(d + 3, Kind::NeighbourPair);
      }
    }
  }

  void sweep_double_neighbours() {
    for (std::size_t d = 0; d + 3 < n_; ++d) {
      const int a = direction(d, d + 1);
      // Measured from the home note, not from the note before: in 60 62 59 60 the two directions
      // are 1 and -1.
      const int b = direction(d, d + 2);
      if (p(d) == p(d + 3) && chord_tone(d) && chord_tone(d + 3) && a != 0 && b != 0 && a != b) {
        mark(d + 1, Kind::DoubleNeighbour);
        mark(d + 2, Kind::DoubleNeighbour);
      }
    }
  }

  void sweep_double_approaches() {
    for (std::size_t q = 0; q + 2 < n_; ++q) {
      const std::size_t t = q + 2;
      const int a = direction(t, q);
      const int b = direction(t, q + 1);
      // The target is approached from both sides, as 62 59 60. The pair must itself be a leap, so
      // 61 59 60 doesn't qualify.
      if (chord_tone(t) && a != 0 && b != 0 && a != b && is_leap(key_, p(q), p(q + 1))) {
        mark(q, Kind::DoubleApproach);
        mark(q + 1, Kind::DoubleApproach);
      }
    }
  }

  Kind incomplete(std::size_t i) const { return stronger(i) ? Kind::AccentedIncomplete : Kind::Incomplete; }

  Kind kind_at(std::size_t i) const {
    // Suspension and anticipation are tested before the marks, so they override a figure found by
    // the sweeps. The resolution may come one note late, after a leap to another note.
    if (i > 0 && i + 1 < n_ && non_chord_tone(i) && p(i - 1) == p(i) && stronger(i)) {
      if (resolves(i + 1, i) || (i + 2 < n_ && is_leap(key_, p(i), p(i + 1)) && resolves(i + 2, i)))
        return Kind::Suspension;
    }
    // No chord test here: a weaker note repeated into a stronger onset is an anticipation even
    // when it is a chord tone or has no chord.
    if (i + 1 < n_ && s_[i].metric < s_[i + 1].metric && p(i) == p(i + 1)) return Kind::Anticipation;
    if (non_chord_tone(i)) {
      if (marks_[i] != kUnmarked) return static_cast<Kind>(marks_[i]);
      if (i == 0 || i + 1 == n_) return Kind::Unexplained;
      const bool step_in = is_step(key_, p(i - 1), p(i));
      const bool step_out = is_step(key_, p(i), p(i + 1));
      if (step_in && step_out && sign(p(i) - p(i - 1)) == sign(p(i + 1) - p(i))) return Kind::Passing;
      if (step_in && step_out && p(i - 1) == p(i + 1)) return Kind::Neighbour;
      if (step_in && is_leap(key_, p(i), p(i + 1)) && chord_tone(i - 1)) return incomplete(i);
      // Only a leap into the note gets past this line; a repeated note or a step that matched
      // nothing above stays unexplained.
      if (rounded_interval(p(i - 1), p(i)) < 3 || augmented_second_pair(key_, p(i - 1), p(i))) return Kind::Unexplained;
      if (step_out && chord_tone(i + 1)) return incomplete(i);
      return Kind::Unexplained;
    }
    return s_[i].chord_pcs ? Kind::ChordTone : Kind::NoChord;
  }

  std::span<const Slot> s_;
  Key key_;
  std::size_t n_;
  std::vector<std::uint8_t> marks_;
};

}  // namespace

// A repeated pitch has interval 0 and is neither a step nor a leap.
bool is_step(const Key& key, double a, double b) {
  const double r = rounded_interval(a, b);
  return r == 1 || r == 2 || augmented_second_pair(key, a, b);
}

bool is_leap(const Key& key, double a, double b) {
  return rounded_interval(a, b) >= 3 && !augmented_second_pair(key, a, b);
}

std::vector<Kind> classify(std::span<const Slot> slots, const Key& key) { return Classifier(slots, key).run(); }

std::vector<std::uint8_t> embellishment_flags(std::span<const model::TuneNote> tune,
                                              std::span<const model::PlannedChord> chords, model::PitchClass tonic,
                                              bool minor, std::optional<std::string_view> meter) {
  const std::size_t n = std::min(tune.size(), chords.size());
  std::vector<Slot> slots;
  slots.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Slot slot;
    if (chords[i].root) slot.chord_pcs = chords[i].pcs;
    slot.pitch = tune[i].pitch;
    slot.metric = metric_weight(meter, tune[i].start);
    slots.push_back(std::move(slot));
  }
  const std::vector<Kind> kinds = classify(slots, Key{tonic, minor});
  std::vector<std::uint8_t> flags;
  flags.reserve(kinds.size());
  // Relies on the enum order: values 0 to 8 are the embellishments.
  for (const Kind k : kinds) flags.push_back(static_cast<std::uint8_t>(k) <= 8 ? 1 : 0);
  return flags;
}

}  // namespace harmony_core::engine::voice_leading_stage::context
