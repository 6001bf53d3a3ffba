#pragma once
// Whether a tonic chord under a melody tonic or third lands on a phrase end,
// and the beats on which the phrases of a melody end.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "harmony_core/types.hpp"
#include "planning/cadence_detector.hpp"
#include "planning/phrase_lookup.hpp"

namespace harmony_core::engine::resolution_awareness {

using cadence_detector::PhraseBoundary;
using types::Note;

struct ResolutionAwarenessInput {
  // MIDI pitch of the melody note starting exactly at the chord's beat.
  std::optional<double> onset_pitch;
  std::string chord;
  std::vector<double> scale;  // pitch classes of the key, tonic first
  std::vector<double> phrase_final_beats;  // read by the one-argument score only
  double tonic = 0;
  double beat = 0;  // the chord's start in beats
  double beats_per_bar = 4;
  // Score of a tonic resolution that is not at a phrase end; clamped to 0..1.
  double interior_weight = 0;
};

// The start of the melody note each boundary names, once per distinct value,
// in first-occurrence order. Boundaries whose note index is negative,
// fractional or past the melody are skipped.
std::vector<double> compute_phrase_final_beats(const std::optional<std::vector<PhraseBoundary>>& phrases,
                                               std::span<const Note> melody);

// 0 unless a tonic-rooted chord starts on a whole beat under a melody tonic
// or third; then 1 at a phrase end (a beat of phrase_final_beats, a NaN
// matching a NaN) and the clamped interior weight elsewhere.
double resolution_awareness_score(const ResolutionAwarenessInput& input);
// The same with the phrase-final beats given as a set, for a caller that
// asks at many beats; the input's own list is not read.
double resolution_awareness_score(const ResolutionAwarenessInput& input,
                                  const phrase_lookup::BeatSet& phrase_final_beats);

}  // namespace harmony_core::engine::resolution_awareness
