#pragma once
// The view of a finished three-voice "basic-triads" result that the VL1
// passes and the HP7a spacing pass share: one chord per melody position,
// phrases and chord groups, a timeline of every onset, and the musical
// predicates built on them (chord identity, metric weight, bass position,
// six-four kinds, respelling). Read only: nothing here changes a note.
// These `Song` and `Chord` records are not the voice-leading stage's.

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "harmony_core/types.hpp"
#include "planning/cadence_detector.hpp"

namespace harmony_core::engine::output_adapter_full_chords_vl1_voicing::song_model {

using Part = std::vector<types::Note>;
using Parts = std::vector<Part>;

// Round half away from zero (NaN gives 0, values beyond 64 bits saturate),
// then the Euclidean remainder modulo 12.
int pc(double x);
// Round half away from zero to a whole number, saturated; NaN gives 0.
long long round_int(double x);

// Sort orders of pitches and times in which a NaN comes last.
inline bool lower_first(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); }
inline bool higher_first(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a > b); }

struct Chord {
  std::optional<int> root;
  std::optional<int> third;  // only when present among pcs
  std::vector<int> pcs;      // in the given order, duplicates kept
  std::optional<std::string> quality;
  static Chord make(std::span<const double> pitch_classes, std::optional<double> root,
                    std::optional<std::string> quality);
};

bool same_chord(const Chord* a, const Chord* b);

struct PhraseMap {
  std::vector<std::pair<std::size_t, std::size_t>> phrases;  // inclusive
  std::vector<std::size_t> phrase_of;
  std::vector<std::size_t> group_of;
  std::vector<std::vector<std::size_t>> groups;
  static PhraseMap make(std::size_t n, std::span<const std::size_t> ends, const std::vector<Chord>& chords);
};

struct Song {
  std::vector<Chord> chords;
  PhraseMap phrase_map;
  std::span<const types::Note> melody;
  int tonic = 0;
  std::optional<std::string> meter;

  const Chord* chord(std::size_t k) const { return k < chords.size() ? &chords[k] : nullptr; }
  // Whether the six-four at position i is of a recognised kind.
  bool six_four_typed(const Parts& parts, std::size_t i) const;
  // Listed positions with a six-four of no recognised kind.
  std::size_t unclassified_at(const Parts& parts, std::span<const std::size_t> positions) const;
  // The bass code of position k (see `bass_position`).
  int bass_code(const Parts& parts, std::size_t k) const;
};

// The song of n >= 1 melody notes from the result's chord lists and phrases.
Song build_song(std::span<const types::Note> melody, std::span<const std::vector<double>> chord_pcs,
                std::optional<std::span<const double>> roots, std::optional<std::span<const std::string>> qualities,
                std::span<const cadence_detector::PhraseBoundary> boundaries, double tonic,
                const std::optional<std::string>& meter, bool with_phrases);

// The note of a line sounding at t: start <= t + 1e-9 < end, the latest start,
// the first in list order on a tie.
std::optional<std::size_t> sounding_note(std::span<const types::Note> line, double t);
std::optional<double> sounding_pitch(std::span<const types::Note> line, double t);

struct Timeline {
  std::vector<double> onsets;
  std::vector<std::vector<std::optional<double>>> sounding;  // melody first, then the parts
  static Timeline build(std::span<const types::Note> melody, const Parts& parts);
};

double beat_length(const std::optional<std::string>& meter);
int metric_weight(const std::optional<std::string>& meter, double t);

// 0 root, 1 first inversion, 2 six-four, 3 other chord tone, 4 not a chord
// tone, 5 no root.
int bass_position(std::span<const double> pitches, double melody_pitch, const Chord& chord);

// The pitches of the parts that sound at time t, in part order.
std::vector<double> sounding_pitches(const Parts& parts, double t);

// The lowest pitch the lower note of an interval of d semitones (1 to 6)
// may take in a vertical; no limit (the smallest int) for other sizes.
int low_interval_limit(long long d);

bool respells(std::span<const int> pitch_classes, const Chord& chord, bool skip);

}  // namespace harmony_core::engine::output_adapter_full_chords_vl1_voicing::song_model
