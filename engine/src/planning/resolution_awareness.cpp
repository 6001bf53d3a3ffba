/*
 * Scores a chord start as a tonic resolution through a chain of early exits, and collects the
 * beats on which phrases end. The score checks the onset note, the bar, the place in the bar, the
 * key's third, the melody note and the chord root in turn, and only then asks whether the beat
 * ends a phrase. The one-argument form builds the beat set anew on each call.
 */
#include "planning/resolution_awareness.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "harmony_core/jsmath.hpp"
#include "planning/chord_function_library.hpp"

namespace harmony_core::engine::resolution_awareness {

namespace cfl = chord_function_library;

std::vector<double> compute_phrase_final_beats(const std::optional<std::vector<PhraseBoundary>>& phrases,
                                               std::span<const Note> melody) {
  std::vector<double> beats;
  if (!phrases || phrases->empty() || melody.empty()) return beats;
  const auto count = static_cast<double>(melody.size());
  // The beats taken so far; a NaN counts as the same beat as a NaN.
  std::set<double> taken;
  bool nan_taken = false;
  for (const PhraseBoundary& boundary : *phrases) {
    const double i = boundary.noteIndex;
    // The negated form also rejects a NaN index. It must come before the cast, which is undefined
    // for values that do not fit the integer type.
    if (!(i >= 0 && i < count && std::trunc(i) == i)) continue;
    const double beat = melody[static_cast<std::size_t>(i)].start;
    // NaN must not enter the set, as it would break its ordering; exchange returns the old flag,
    // so just the first NaN is fresh.
    const bool fresh = std::isnan(beat) ? !std::exchange(nan_taken, true) : taken.insert(beat).second;
    if (fresh) beats.push_back(beat);
  }
  return beats;
}

double resolution_awareness_score(const ResolutionAwarenessInput& input) {
  return resolution_awareness_score(input, phrase_lookup::BeatSet(input.phrase_final_beats));
}

double resolution_awareness_score(const ResolutionAwarenessInput& input,
                                  const phrase_lookup::BeatSet& phrase_final_beats) {
  if (!input.onset_pitch) return 0;
  const double bar = input.beats_per_bar;
  if (!(bar > 0)) return 0;
  // Brings negative beats into the bar: beat -1 in a bar of 4 gives 3.
  const double f = std::fmod(std::fmod(input.beat, bar) + bar, bar);
  const bool downbeat = std::fabs(f) < 1e-6;
  const bool even_bar = bar - 2 * std::trunc(bar / 2) == 0;
  const bool half_bar = even_bar && std::fabs(f - bar / 2) < 1e-6;
  const bool whole_beat = std::fabs(f - jsmath::js_round(f)) < 1e-6;
  if (!downbeat && !half_bar && !whole_beat) return 0;

  const double t = cfl::normalize_pitch_class(input.tonic);
  double third = 0;
  if (input.scale.size() < 3) {
    // With fewer than three scale elements a major third above the tonic is assumed.
    third = t + 4;
  } else if (input.scale.size() > 11 || cfl::normalize_pitch_class(input.scale[0]) != t) {
    return 0;
  } else {
    third = input.scale[2];
  }
  const double u = cfl::normalize_pitch_class(third);

  const double v = cfl::normalize_pitch_class(*input.onset_pitch);
  if (v != t && v != u) return 0;

  const std::vector<double> tones = cfl::get_chord_tones(input.chord, input.tonic);
  // Only the root is compared, so the chord's quality and added tones do not matter.
  if (tones.empty() || cfl::normalize_pitch_class(tones.front()) != t) return 0;

  if (phrase_final_beats.contains_same_beat(input.beat)) return 1.0;
  const double w = input.interior_weight;
  // Returned before the clamp, so a NaN weight reaches the caller unchanged.
  if (std::isnan(w)) return w;
  return std::clamp(w, 0.0, 1.0);
}

}  // namespace harmony_core::engine::resolution_awareness
