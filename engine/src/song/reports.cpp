/*
 * Judges the harmony around the tune: where the bass lies in each chord, which six-four runs match
 * no known pattern, and where a part enters a second above the tune. Bass positions and pitches
 * are worked out first for a stretch of onsets; the two lists then feed the six-four count, which
 * groups matching neighbours into runs and tries the patterns on each. Those lists count from the
 * start of their stretch, so `range_start` must be the onset they were built from. Seconds are
 * counted either through the song's onset index or by scanning the parts.
 */
#include "song/reports.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "song/onsets.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::voice_leading_stage::reports {

namespace {

using model::PitchClass;

bool contains(std::span<const PitchClass> set, PitchClass p) { return std::find(set.begin(), set.end(), p) != set.end(); }

PitchClass mod12(PitchClass v) { return ((v % 12) + 12) % 12; }

}  // namespace

// Compares roots and then the pitch classes as sets, by testing inclusion both ways, so order and
// repeats don't matter: 0, 4, 7 matches 7, 0, 4, 4. Two absent roots are equal, but an absent
// chord matches nothing, not even another absent one.
bool same_chord_lean(const PlannedChord* a, const PlannedChord* b) {
  if (a == nullptr || b == nullptr) return false;
  if (a->root != b->root) return false;
  for (const PitchClass p : a->pcs) {
    if (!contains(b->pcs, p)) return false;
  }
  for (const PitchClass p : b->pcs) {
    if (!contains(a->pcs, p)) return false;
  }
  return true;
}

bool same_chord_lean(const std::optional<PlannedChord>& a, const std::optional<PlannedChord>& b) {
  return same_chord_lean(a ? &*a : nullptr, b ? &*b : nullptr);
}

std::pair<std::uint8_t, double> bass_position(std::span<const double> pitches, const PlannedChord* chord,
                                              std::optional<std::string_view> quality, double start) {
  double lowest = start;
  // `fmin` passes over a NaN operand, so a NaN pitch can't displace a real one.
  for (const double p : pitches) lowest = std::fmin(lowest, p);
  if (chord == nullptr || !chord->root) return {kBassNoRoot, lowest};
  const PitchClass a = model::pc(lowest);
  const PitchClass r = *chord->root;
  // Major intervals are the default, also for an absent or unknown quality.
  PitchClass third = 4;
  PitchClass fifth = 7;
  if (quality == "diminished") {
    third = 3;
    fifth = 6;
  } else if (quality == "augmented") {
    fifth = 8;
  } else if (quality == "minor") {
    third = 3;
  }
  // A bass outside the assumed triad still counts if the chord lists it. With root 0, no quality
  // and pitch classes 0, 3, 7, a bass of 3 misses the assumed third 4 but passes here and is then
  // classed as the third.
  if (a != r && a != mod12(r + third) && a != mod12(r + fifth) && !contains(chord->pcs, a))
    return {kBassNotInChord, lowest};
  // Classed by distance above the root, whatever the quality; a listed seventh at distance 10
  // falls to the default.
  switch (mod12(a - r)) {
    case 0:
      return {kBassRoot, lowest};
    case 3:
    case 4:
      return {kBassThird, lowest};
    case 6:
    case 7:
    case 8:
      return {kBassFifth, lowest};
    default:
      return {kBassOtherMember, lowest};
  }
}

void bass_positions_indexed(const SongView& song, std::span<const Part> parts, std::size_t first, std::size_t last,
                            std::vector<std::uint8_t>& positions, std::vector<double>& bass) {
  positions.clear();
  bass.clear();
  if (song.tune.empty()) return;
  // The early return for an empty tune keeps this subtraction from wrapping. `last` is inclusive
  // and may lie past the end; a `first` beyond `stop` leaves both lists empty.
  const std::size_t stop = std::min(last, song.tune.size() - 1);
  const context::SoundingLookup lookup(song, parts);
  for (std::size_t i = first; i <= stop; ++i) {
    const auto [position, pitch] = bass_at(song, lookup, parts, i);
    positions.push_back(position);
    bass.push_back(pitch);
  }
}

std::pair<std::uint8_t, double> bass_at(const SongView& song, const context::SoundingLookup& lookup,
                                        std::span<const Part> parts, std::size_t onset) {
  // The lowest of the parts sounding at the onset; the tune pitch joins in
  // bass_position.
  double lowest = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t p = 0; p < parts.size(); ++p) {
    // The first sounding pitch replaces the NaN, since `fmin` returns its other operand.
    if (const model::StageNote* note = lookup.at(p, onset)) lowest = std::fmin(lowest, note->pitch);
  }
  // With no part sounding the span is empty, and the tune pitch alone becomes the bass.
  const std::span<const double> pitches(&lowest, std::isnan(lowest) ? 0 : 1);
  const PlannedChord* chord = onset < song.chords.size() ? &song.chords[onset] : nullptr;
  return bass_position(pitches, chord, std::nullopt, song.tune[onset].pitch);
}

namespace {

// One six-four run as the patterns read it.
class SixFourRun {
 public:
  // `n` and `x` are the run's first and last onsets, counted from `range_start`. `bass[n]` is read
  // right here, so the caller must have checked the bounds already.
  SixFourRun(const SongView& song, std::span<const Part> parts, std::size_t range_start, std::span<const TuneNote> tune,
             std::span<const PlannedChord> chords, std::span<const double> bass, std::size_t n, std::size_t x)
      : song_(song), parts_(parts), start_(range_start), tune_(tune), chords_(chords), bass_(bass), n_(n), x_(x),
        b_(bass[n]), big_b_(model::pc(bass[n])) {}

  bool explained(bool one_beat, bool walk_back) const {
    // One matching pattern is enough, and the order affects only the work done; the two flags
    // loosen or tighten the arpeggio alone.
    return cadential() || pedal() || passing() || neighbour() || arpeggiated(one_beat, walk_back) || falling_fourth();
  }

 private:
  const PlannedChord* chord(std::size_t i) const { return i < chords_.size() ? &chords_[i] : nullptr; }
  bool has_next() const { return x_ + 1 < bass_.size(); }
  std::uint8_t weight(std::size_t i) const { return context::metric_weight(song_.meter, tune_[i].start); }
  bool rooted_on(const PlannedChord* c, PitchClass r) const { return c != nullptr && c->root == r; }
  static bool step(double d) { return std::fabs(d) >= 1 && std::fabs(d) <= 2; }

  // The bass must keep its pitch class into the next onset, where octave shifts are allowed, and
  // become the root there. The run must also begin on a stronger position than that onset: a bass
  // of 43 on a bar line, then 31 under a chord of root 7 on a plain beat, qualifies.
  bool cadential() const {
    return has_next() && model::pc(bass_[x_ + 1]) == big_b_ && rooted_on(chord(x_ + 1), big_b_) &&
           weight(n_) > weight(x_ + 1);
  }

  // Unlike the cadential test this compares exact bass pitches: the same note lies before, under
  // and after the run, and the chords on both sides agree and are rooted on it.
  bool pedal() const {
    return n_ > 0 && bass_[n_ - 1] == b_ && has_next() && bass_[x_ + 1] == b_ &&
           same_chord_lean(chord(n_ - 1), chord(x_ + 1)) && rooted_on(chord(n_ - 1), big_b_);
  }

  bool passing() const {
    if (n_ == 0 || bass_[n_ - 1] == b_ || !has_next()) return false;
    const double in = b_ - bass_[n_ - 1];
    const double out = bass_[x_ + 1] - b_;
    // Both moves are one or two semitones in the same direction, between matching chords: bass 48,
    // 50, 52 passes, while 48, 50, 48 fails on direction.
    return step(in) && step(out) && (in > 0) == (out > 0) && same_chord_lean(chord(n_ - 1), chord(x_ + 1));
  }

  bool rises_above_bass(double before, double after) const {
    return before > b_ && after > b_ && after - before >= 1 && after - before <= 2;
  }

  bool neighbour() const {
    if (n_ == 0 || bass_[n_ - 1] != b_) return false;
    const std::uint8_t w = weight(n_);
    // The run must start on a weaker position than the onset before it, and on a beat at most,
    // never on a bar line or half bar.
    if (!(w < weight(n_ - 1) && w <= 1)) return false;
    int rising = rises_above_bass(tune_[n_ - 1].pitch, tune_[n_].pitch) ? 1 : 0;
    // The k-th part sounding before pairs with the k-th part sounding at n.
    std::size_t p = 0;
    std::size_t q = 0;
    // Part lookups want onsets of the whole song, while `n_` counts from the range start, hence
    // the offset.
    const std::size_t before = start_ + n_ - 1;
    const std::size_t at = start_ + n_;
    while (true) {
      const model::StageNote* a = nullptr;
      while (p < parts_.size() && (a = context::sounding_at(song_, parts_, p, before)) == nullptr) ++p;
      const model::StageNote* c = nullptr;
      while (q < parts_.size() && (c = context::sounding_at(song_, parts_, q, at)) == nullptr) ++q;
      // Pairing ends as soon as either onset has no further sounding part; unpaired ones are
      // ignored.
      if (p >= parts_.size() || q >= parts_.size()) break;
      if (rises_above_bass(a->pitch, c->pitch)) ++rising;
      ++p;
      ++q;
    }
    // The tune counts as one of the two rising voices, so it needs just one part pair beside it.
    return rising >= 2;
  }

  // Dereferences the chord at `n_` unchecked; arpeggiated rules out null before it gets here.
  bool in_chord_n(double pitch) const { return contains(chord(n_)->pcs, model::pc(pitch)); }

  bool leap_into_bass(bool walk_back) const {
    const double prev = bass_[n_ - 1];
    // The plain case looks one onset back: the bass must leap at least three semitones from a
    // pitch that belongs to the run's chord.
    if (!walk_back || model::pc(prev) != big_b_) return std::fabs(prev - b_) >= 3 && in_chord_n(prev);
    std::size_t j = n_ - 1;
    while (true) {
      if (!same_chord_lean(chord(j), chord(n_))) return false;
      // Walks back over basses of the same pitch class, with the chord unchanged all the way, and
      // measures the leap where the class changes. For basses 48, 55, 43 with the run on 43, it
      // skips 55 and finds the leap of 7 from 48 to 55.
      if (model::pc(bass_[j]) != big_b_) return std::fabs(bass_[j] - bass_[j + 1]) >= 3 && in_chord_n(bass_[j]);
      // Leaving at index 0 keeps the unsigned `j` from wrapping.
      if (j == 0) return false;
      --j;
    }
  }

  bool arpeggiated(bool one_beat, bool walk_back) const {
    if (n_ == 0 || chord(n_) == nullptr || !same_chord_lean(chord(n_), chord(n_ - 1))) return false;
    if (!leap_into_bass(walk_back)) return false;
    // Widens from the run to the whole stretch of matching chords, without leaving the range.
    std::size_t lo = n_;
    while (lo > 0 && same_chord_lean(chord(lo - 1), chord(n_))) --lo;
    std::size_t hi = n_;
    while (hi + 1 < tune_.size() && same_chord_lean(chord(hi + 1), chord(n_))) ++hi;
    // The stretch lasts until the next chord's onset, or to the end of its last note when it
    // reaches the range's end.
    const double end = hi + 1 < tune_.size() ? tune_[hi + 1].start : tune_[hi].start + tune_[hi].duration;
    const double length = end - tune_[lo].start;
    const double beat = context::beat_length(song_.meter);
    // With a beat of 1, a length of 1.5 is enough under `one_beat`, which needs more than one
    // beat; otherwise two full beats are required, less a rounding allowance.
    return one_beat ? length > beat + 1e-9 : length >= 2 * beat - 1e-9;
  }

  bool falling_fourth() const {
    // The chord match comes first because it is false for an absent chord, which protects the
    // dereference after it.
    if (n_ == 0 || !same_chord_lean(chord(n_ - 1), chord(n_)) || !chord(n_)->root) return false;
    const double prev = bass_[n_ - 1];
    // The bass drops exactly five semitones from the root onto a weaker position, as from 48 to 43
    // under a chord of root 0.
    return model::pc(prev) == *chord(n_)->root && b_ == prev - 5 && weight(n_) < weight(n_ - 1);
  }

  const SongView& song_;
  std::span<const Part> parts_;
  std::size_t start_;
  std::span<const TuneNote> tune_;
  std::span<const PlannedChord> chords_;
  std::span<const double> bass_;
  std::size_t n_;
  std::size_t x_;
  double b_;
  PitchClass big_b_;
};

bool second_above(double part_pitch, double tune_pitch) {
  const double d = part_pitch - tune_pitch;
  return d > 0 && d <= 2;
}

}  // namespace

bool classified_v1_indexed(const SongView& song, std::span<const Part> parts, std::size_t range_start,
                           std::span<const TuneNote> tune, std::span<const PlannedChord> chords,
                           std::span<const double> bass, std::size_t n, std::size_t x, bool arpeggio_one_beat,
                           bool arpeggio_walk_back) {
  // Together these bounds keep `x + 1`, once checked against the bass list, a valid tune index as
  // well.
  if (n > x || x >= bass.size() || bass.size() > tune.size())
    tsr::panic("classified_v1_indexed: a six-four run outside the range");
  return SixFourRun(song, parts, range_start, tune, chords, bass, n, x).explained(arpeggio_one_beat, arpeggio_walk_back);
}

std::uint64_t unclassified_six_fours_indexed(const SongView& song, std::span<const Part> parts,
                                             std::size_t range_start, std::span<const std::uint8_t> positions,
                                             std::span<const double> bass, bool arpeggio_one_beat,
                                             bool arpeggio_walk_back) {
  const std::size_t len = std::min(positions.size(), bass.size());
  // The start is tested first so that the subtraction can't wrap.
  if (range_start > song.tune.size() || len > song.tune.size() - range_start)
    tsr::panic("unclassified_six_fours_indexed: a range outside the song");
  const std::span<const TuneNote> tune = song.tune.subspan(range_start, len);
  // The chord list may be shorter than the tune; both clamps keep the subspan legal, and onsets
  // beyond it read as having no chord.
  const std::size_t chord_start = std::min(range_start, song.chords.size());
  const std::span<const PlannedChord> chords =
      song.chords.subspan(chord_start, std::min(len, song.chords.size() - chord_start));
  const auto chord = [&](std::size_t i) { return i < chords.size() ? &chords[i] : nullptr; };
  std::uint64_t count = 0;
  std::size_t i = 0;
  while (i < len) {
    if (positions[i] != kBassFifth) {
      ++i;
      continue;
    }
    std::size_t m = i;
    // A run grows while the position, chord and exact bass pitch stay those of its first onset. An
    // onset without a chord matches nothing, so it forms a run of its own.
    while (m + 1 < len && positions[m + 1] == kBassFifth && same_chord_lean(chord(m + 1), chord(i)) &&
           bass[m + 1] == bass[i])
      ++m;
    if (!classified_v1_indexed(song, parts, range_start, tune, chords, bass.first(len), i, m, arpeggio_one_beat,
                               arpeggio_walk_back))
      ++count;
    // Resuming after the run makes a long six-four count once, not once per onset.
    i = m + 1;
  }
  return count;
}

std::optional<std::uint64_t> seconds_above_indexed(const SongView& song, std::span<const Part> parts,
                                                   std::size_t first, std::size_t last) {
  if (song.onsets == nullptr) return std::nullopt;
  // No value means that the index is absent or doesn't fit these parts, which a caller must keep
  // apart from a count of 0.
  const auto* starting = song.onsets->starting_table(song.tune.size(), parts);
  if (starting == nullptr) return std::nullopt;
  std::uint64_t count = 0;
  if (song.tune.empty()) return count;
  const std::size_t stop = std::min(last, song.tune.size() - 1);
  for (std::size_t i = first; i <= stop; ++i) count += second_above_at(song, *starting, parts, i) ? 1u : 0u;
  return count;
}

// Reads `starting` by part and onset without bounds checks, so the table must fit these parts. One
// hit settles the onset, however many parts form a second.
bool second_above_at(const SongView& song, const std::vector<std::vector<std::optional<std::size_t>>>& starting,
                     std::span<const Part> parts, std::size_t onset) {
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const std::optional<std::size_t> k = starting[p][onset];
    if (k && second_above(parts[p][*k].pitch, song.tune[onset].pitch)) return true;
  }
  return false;
}

std::uint64_t second_onsets(std::span<const TuneNote> tune, std::span<const Part> parts) {
  std::uint64_t count = 0;
  for (const TuneNote& t : tune) {
    for (const Part& part : parts) {
      // Needs no index and covers the whole tune. It takes the first listed note near the onset,
      // whereas the table holds the one starting earliest; the two agree when a part's starts
      // never fall.
      const auto found = std::find_if(part.begin(), part.end(),
                                      [&](const model::StageNote& n) { return std::fabs(n.start - t.start) < 1e-6; });
      if (found != part.end() && second_above(found->pitch, t.pitch)) {
        ++count;
        break;
      }
    }
  }
  return count;
}

}  // namespace harmony_core::engine::voice_leading_stage::reports
