/*
 * Compares planned chords and finds which chord member lies in the bass at an onset. For the bass,
 * bass_positions_indexed collects what the parts sound at each onset and hands it to bass_position
 * together with the tune pitch and the onset's chord. The two output lists grow in step, so one
 * index reads both.
 */
#include "stage/reports.hpp"

#include <algorithm>
#include <cmath>

#include "tessiro/pending.hpp"

namespace harmony_core::engine::voice_leading_stage::reports {

namespace {

using model::PitchClass;

bool contains(std::span<const PitchClass> set, PitchClass p) { return std::find(set.begin(), set.end(), p) != set.end(); }

// The note of the part sounding at t: start <= t + 1e-9 < end; the latest
// start wins, then the lowest index.
const model::StageNote* sounding(const Part& part, double t) {
  // The small shift makes a note that starts a rounding error after t count as sounding, and one
  // that ends at t give way to its successor.
  const double probe = t + 1e-9;
  const model::StageNote* found = nullptr;
  for (const model::StageNote& note : part) {
    if (note.start <= probe && probe < note.start + note.duration && (found == nullptr || note.start > found->start))
      found = &note;
  }
  return found;
}

// The remainder of a negative number is negative in C++, so 12 is added before the second
// remainder: -5 gives 7.
PitchClass mod12(PitchClass v) { return ((v % 12) + 12) % 12; }

}  // namespace

// Membership is tested both ways, so order and repeats do not matter: {0, 4, 7} equals {7, 0, 4,
// 0}. One direction alone would let a triad equal a seventh chord that contains it. Two null
// chords are not the same chord.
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
  for (const double p : pitches) lowest = std::fmin(lowest, p);
  if (chord == nullptr || !chord->root) return {kBassNoRoot, lowest};
  const PitchClass a = model::pc(lowest);
  const PitchClass r = *chord->root;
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
  // The root and the quality's third and fifth count as members even when the chord's own list
  // leaves them out.
  if (a != r && a != mod12(r + third) && a != mod12(r + fifth) && !contains(chord->pcs, a))
    return {kBassNotInChord, lowest};
  // The code follows from the distance above the root alone, whatever the quality, so 3 and 4 are
  // both thirds. With root 7 and bass 2 the difference is -5, which folds to 7: a fifth.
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
  // Without this return, size() - 1 below would wrap around on an empty tune.
  if (song.tune.empty()) return;
  const std::size_t stop = std::min(last, song.tune.size() - 1);
  std::vector<double> sounding_pitches;
  for (std::size_t i = first; i <= stop; ++i) {
    const TuneNote& onset = song.tune[i];
    sounding_pitches.clear();
    for (const Part& part : parts) {
      if (const model::StageNote* note = sounding(part, onset.start)) sounding_pitches.push_back(note->pitch);
    }
    // An onset past the end of the chord list still gets an entry, with the code kBassNoRoot, so
    // entry i - first always belongs to onset i.
    const PlannedChord* chord = i < song.chords.size() ? &song.chords[i] : nullptr;
    // No quality is passed, so a minor third in the bass is recognised through the chord's pitch
    // class list.
    const auto [position, pitch] = bass_position(sounding_pitches, chord, std::nullopt, onset.pitch);
    positions.push_back(position);
    bass.push_back(pitch);
  }
}

bool classified_v1_indexed(const SongView& song, std::span<const Part> parts, std::size_t range_start,
                           std::span<const TuneNote> tune, std::span<const PlannedChord> chords,
                           std::span<const double> bass, std::size_t n, std::size_t x, bool arpeggio_one_beat,
                           bool arpeggio_walk_back) {
  TSR_PENDING("classified_v1_indexed");
  static_cast<void>(song);
  static_cast<void>(parts);
  static_cast<void>(range_start);
  static_cast<void>(tune);
  static_cast<void>(chords);
  static_cast<void>(bass);
  static_cast<void>(n);
  static_cast<void>(x);
  static_cast<void>(arpeggio_one_beat);
  static_cast<void>(arpeggio_walk_back);
  // Every run counts as explained, so no caller re-plans a chord.
  return true;
}

}  // namespace harmony_core::engine::voice_leading_stage::reports
