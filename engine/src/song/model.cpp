/*
 * Reduces pitches to pitch classes, builds planned chords from plain pitch lists and lends a song
 * out as a view. The view borrows the song's vectors and meter text, so the song must outlive it.
 */
#include "song/model.hpp"

#include <cmath>

#include "tessiro/numeric.hpp"

namespace harmony_core::engine::voice_leading_stage::model {

PitchClass pc_of_rounded(double pitch) {
  const std::int64_t n = tsr::saturating_cast<std::int64_t>(round_half_away(pitch));
  // The remainder keeps the sign of `n`: -14 gives -2, which the added 12 turns into 10.
  return ((n % 12) + 12) % 12;
}

bool starts_rise(std::span<const TuneNote> tune) {
  // A lone NaN start never reaches the loop; in longer tunes the negated comparison also rejects
  // NaN.
  if (!tune.empty() && std::isnan(tune.front().start)) return false;
  for (std::size_t i = 1; i < tune.size(); ++i) {
    if (!(tune[i - 1].start <= tune[i].start)) return false;
  }
  return true;
}

PlannedChord PlannedChord::make(std::span<const double> pitches, std::optional<double> root,
                                std::optional<std::string_view> quality) {
  PlannedChord chord;
  chord.pcs.reserve(pitches.size());
  for (const double p : pitches) chord.pcs.push_back(pc(p));
  if (!root) return chord;
  chord.root = pc(*root);
  std::optional<PitchClass> interval;
  if (quality == "major" || quality == "augmented") interval = 4;
  if (quality == "minor" || quality == "diminished") interval = 3;
  if (interval) {
    // The sum can pass 11: root 9 with "major" gives 13, hence 1.
    const PitchClass third = (*chord.root + *interval) % 12;
    for (const PitchClass p : chord.pcs) {
      if (p == third) {
        chord.third = third;
        break;
      }
    }
  }
  return chord;
}

SongView Song::view() const {
  SongView v;
  v.tune = tune;
  v.chords = chords;
  v.embellished = embellished;
  v.tonic = tonic;
  if (meter) v.meter = *meter;
  return v;
}

}  // namespace harmony_core::engine::voice_leading_stage::model
