/*
 * Computes two score terms for a candidate pitch from fixed bonuses and penalties. The phrase term
 * looks at the place within the phrase and the skeleton chord at the note's start. The dissonance
 * term rebuilds the situation of the voice's previous note from its two earlier notes and asks
 * dissonance_tracking whether the candidate resolves it. Both return 0 when the data they need is
 * absent, and neither keeps state or changes its inputs.
 */
#include "routes/candidate_heuristic_contributions.hpp"

#include <cmath>
#include <optional>

#include "harmony_core/jsmath.hpp"
#include "routes/quality_metrics.hpp"
#include "routes/tier3_refinement_detail.hpp"
#include "voicing/dissonance_tracking.hpp"

namespace harmony_core::engine::candidate_heuristic_contributions {

namespace {

using namespace tier3_refinement_detail;

// The match is exact equality, so a chord that began earlier and still sounds is not found, and
// the first of several equal positions wins. The pointer refers into `chords` and must not outlive
// it.
const harmonic_skeleton::SkeletonChord* chord_at(const std::vector<harmonic_skeleton::SkeletonChord>& chords,
                                                 double time) {
  for (const auto& c : chords) {
    if (c.position == time) return &c;
  }
  return nullptr;
}

// The pitch of note `note` of voice `voice`, when both are whole indices there.
std::optional<double> note_pitch(const std::vector<tier2_types::HarmonyVoice>& voices, double voice, double note) {
  const auto v = whole_index(voice, voices.size());
  if (!v) return std::nullopt;
  const auto n = whole_index(note, voices[*v].notes.size());
  if (!n) return std::nullopt;
  return voices[*v].notes[*n].pitch;
}

}  // namespace

double score_phrase_arc_contribution(const PhraseArcContext& context, double candidate, double position,
                                     double note_start) {
  const double k = position - context.currentPhraseStartPosition;
  const double length = context.phraseLength;
  // Written as `!(k < length)` so that a NaN also ends here; a zero length does too.
  if (k < 0 || !(k < length)) return 0;
  const auto* chord = chord_at(context.skeleton, note_start);
  // The last position is judged by its interval with the melody, not by the arc. A phrase starting
  // at 8 with length 4 gets here at position 11.
  if (k == length - 1) {
    if (!(position < static_cast<double>(context.melodyPitches.size()))) return 0;
    const double ic = interval_class(candidate, at_or_nan(context.melodyPitches, position));
    double score = -2.4;
    if (ic == 0 || ic == 3 || ic == 4 || ic == 7 || ic == 8 || ic == 9) {
      score = 4;
    } else if (ic == 6) {
      score = -6;
    }
    if (chord != nullptr && (chord->chord == "I" || chord->chord == "i")) score += 2;
    return score;
  }
  // Besides skipping short phrases, this keeps the divisor `length - 1` below from being zero.
  if (!(length >= 4)) return 0;
  double target = 0.5;
  if (std::floor(k) == k) {
    // A bell curve that peaks at 0.9 when 65% of the phrase has passed. With length 8, k = 5 gives
    // a target of about 0.87 and k = 0 about 0.11.
    const double x = k / (length - 1) - 0.65;
    target = 0.8 * jsmath::js_exp(-(x * x) / 0.1) + 0.1;
  }
  const double tension = chord != nullptr ? quality_metrics::get_tension_for_chord(chord->chord) : 0.5;
  const double d = std::fabs(tension - target);
  if (d < 0.2) return 1.2;
  if (d > 0.4) return -0.8;
  return 0;
}

double score_dissonance_resolution_contribution(const std::vector<tier2_types::HarmonyVoice>& voices,
                                                const DissonanceResolutionContext& context, double candidate,
                                                double voice_index, double position) {
  if (!whole_index(voice_index, voices.size()) || context.melodyPitches.empty()) return 0;
  const std::vector<double>& melody = context.melodyPitches;
  double resolution = 0;
  if (position >= 2) {
    const auto before = note_pitch(voices, voice_index, position - 2);
    const auto previous = note_pitch(voices, voice_index, position - 1);
    if (before && previous) {
      auto melody_or_zero = [&](double p) {
        const auto i = whole_index(p, melody.size());
        return i ? melody[*i] : 0.0;
      };
      dissonance_tracking::DissonanceContext dc;
      dc.prevHarmonyPitch = *before;
      dc.currHarmonyPitch = *previous;
      dc.prevMelodyPitch = melody_or_zero(position - 2);
      dc.currMelodyPitch = melody_or_zero(position - 1);
      dc.intervalWithMelody = dc.currHarmonyPitch - dc.currMelodyPitch;
      const auto beat = whole_index(position - 1, context.strongBeats.size());
      dc.isStrongBeat = beat ? static_cast<bool>(context.strongBeats[*beat]) : false;
      if (auto found = dissonance_tracking::identify_dissonance(dc)) {
        // The dissonance belongs to the note before the candidate, hence the position minus one.
        found->position = position - 1;
        const auto r = dissonance_tracking::check_resolution(*found, candidate);
        resolution = !r.resolved ? -6 : (r.quality == "proper" ? 8 : 4);
      }
    }
  }
  double ending = 0;
  if (context.isPhraseEnding && position < static_cast<double>(melody.size())) {
    const double ic = interval_class(candidate, at_or_nan(melody, position));
    // Seconds, the tritone and sevenths cost more than a proper resolution earns: 8 - 12 leaves
    // -4.
    if (ic == 1 || ic == 2 || ic == 6 || ic == 10 || ic == 11) ending = -12;
  }
  return resolution + ending;
}

}  // namespace harmony_core::engine::candidate_heuristic_contributions
