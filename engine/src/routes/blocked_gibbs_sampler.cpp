/*
 * Chooses which notes to rework and re-chooses their pitches one at a time. get_iteration_phase
 * maps progress to a phase, which sets how many defects select_defect_positions reads and how many
 * cells it keeps. gibbs_step takes one such cell and gives it the pitch picked from scored
 * candidates for the chord there, in view of the neighbouring notes and the other voices. It works
 * on its own copy, so the caller has to take the returned voices for a change to last.
 */
#include "routes/blocked_gibbs_sampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "harmony_core/jsmath.hpp"
#include "routes/candidate_scoring.hpp"
#include "routes/tier3_refinement_detail.hpp"

namespace harmony_core::engine::blocked_gibbs_sampler {

namespace {

using namespace tier3_refinement_detail;
using tier2_types::HarmonyVoice;

// Keeps the first occurrence and the order of insertion, which decides the cells that survive the
// cut to the limit.
void add_unique(std::vector<DefectPosition>& list, double position, double voice) {
  for (const auto& e : list) {
    if (e.position == position && e.voiceIndex == voice) return;
  }
  list.push_back({position, voice});
}

std::optional<double> melody_at(const std::vector<double>& melody, std::size_t i) {
  if (i < melody.size()) return melody[i];
  return std::nullopt;
}

}  // namespace

std::vector<DefectPosition> select_defect_positions(const std::vector<defect_scanner::Defect>& defects,
                                                    IterationPhase phase, double phrase_length) {
  std::vector<DefectPosition> list;
  if (defects.empty()) return list;
  // These are the exploration values; the other phases overwrite both. For a phrase of 5 notes the
  // limits are 5, 4 and 2.
  std::size_t taken = 3;
  double limit = js_min(phrase_length, 8);
  if (phase == IterationPhase::Refinement) {
    taken = 4;
    limit = js_min(phrase_length, 4);
  } else if (phase == IterationPhase::Polish) {
    taken = 1;
    limit = js_min(phrase_length, 2);
  }
  taken = std::min(taken, defects.size());
  for (std::size_t d = 0; d < taken; ++d) {
    for (double p : defects[d].positions) {
      for (double v : defects[d].voices) {
        if (v < 0) continue;
        add_unique(list, p, v);
        if (phase == IterationPhase::Exploration) {
          // A defect at position 4 in voice 1 gives (4, 1), (3, 1), (5, 1). The right neighbour
          // may lie past the last note; gibbs_step then changes nothing.
          if (p > 0) add_unique(list, p - 1, v);
          add_unique(list, p + 1, v);
        }
      }
    }
    // Checked only after a whole defect, so the list can overshoot the limit; the resize below
    // trims it.
    if (static_cast<double>(list.size()) >= limit) break;
  }
  // Array slice with end = the limit truncated toward zero.
  if (std::isnan(limit)) return {};
  // A negative end counts back from the end of the list: a limit of -1.5 becomes -1 and keeps 3 of
  // 4 cells.
  const double end = std::trunc(limit);
  const double size = static_cast<double>(list.size());
  const double kept = end >= 0 ? std::min(end, size) : std::max(0.0, size + end);
  list.resize(static_cast<std::size_t>(kept));
  return list;
}

std::vector<HarmonyVoice> gibbs_step(const std::vector<HarmonyVoice>& voices, const std::vector<double>& melody_pitches,
                                     const harmonic_skeleton::HarmonicSkeletonResult& skeleton, double voice_index,
                                     double position, double tonic, const style_profiles::VoiceLeadingProfile& profile,
                                     const tier2_types::VoiceRange& range, bool is_minor,
                                     const std::optional<std::vector<double>>& scale_pitch_classes) {
  std::vector<HarmonyVoice> copy = voices;
  // The negated comparison also turns away NaN, which must not reach the cast to an index.
  if (voice_index < 0 || !(voice_index < static_cast<double>(copy.size()))) return copy;
  const auto u = static_cast<std::size_t>(voice_index);
  if (position < 0 || !(position < static_cast<double>(copy[u].notes.size()))) return copy;
  const auto i = static_cast<std::size_t>(position);
  const auto& notes = copy[u].notes;

  const harmonic_skeleton::SkeletonChord* chord = nullptr;
  for (const auto& c : skeleton.skeleton) {
    // Compares the note's start, not its index, and by exact equality; the first matching chord
    // wins.
    if (c.position == notes[i].start) {
      chord = &c;
      break;
    }
  }
  if (chord == nullptr) return copy;

  // The melody is aligned with the voice's notes by index.
  candidate_scoring::CandidateGenerationOptions o;
  o.melodyPitch = melody_at(melody_pitches, i);
  if (i > 0) {
    o.previousVoicePitch = notes[i - 1].pitch;
    o.previousMelodyPitch = melody_at(melody_pitches, i - 1);
  }
  if (i + 1 < notes.size()) {
    o.nextVoicePitch = notes[i + 1].pitch;
    o.nextMelodyPitch = melody_at(melody_pitches, i + 1);
  }
  o.currentPitch = notes[i].pitch;
  o.maxPitchChange = 12;
  o.profile = profile;
  o.scalePitchClasses = scale_pitch_classes;
  std::vector<candidate_scoring::OtherVoicePitches> others;
  for (std::size_t v = 0; v < copy.size(); ++v) {
    // The other voices are aligned by note index, not by start. A voice that is too short, or has
    // pitch 0 at this index, is left out.
    if (v == u || i >= copy[v].notes.size() || copy[v].notes[i].pitch == 0) continue;
    candidate_scoring::OtherVoicePitches other;
    other.currentPitch = copy[v].notes[i].pitch;
    if (i > 0) other.previousPitch = copy[v].notes[i - 1].pitch;
    others.push_back(other);
  }
  o.otherVoices = others;
  o.isCadence = chord->isLocked;

  const auto candidates = candidate_scoring::get_candidates_for_position(chord->chord, range, is_minor, o, position, tonic);
  if (candidates.empty()) return copy;
  std::vector<double> scores;
  scores.reserve(candidates.size());
  for (double c : candidates) {
    // Scoring runs while copy still holds the old pitch, and scores stay in the order of
    // candidates so that the two lists pair up by index.
    scores.push_back(candidate_scoring::score_candidate(c, voice_index, position, copy, melody_pitches, skeleton,
                                                        profile, others, std::nullopt));
  }
  const auto best = candidate_scoring::select_best_candidate(candidates, scores);
  if (!best.ok()) return copy;
  copy[u].notes[i].pitch = best.value();
  return copy;
}

// The exponent is 0 for iterations 1 to 3, 1 to 6, 2 to 10, then grows by one every five. With
// base 8 and decay 0.5, iteration 5 gives 4, iteration 7 gives 2 and iteration 16 gives 0.5,
// floored and raised to 1. An iteration of 0 or below returns base as it is, without flooring.
double get_block_size_for_iteration(double iteration, double base, double decay) {
  if (!(iteration > 0)) return base;
  double exponent = 0;
  if (iteration <= 3) {
    exponent = 0;
  } else if (iteration <= 6) {
    exponent = 1;
  } else if (iteration <= 10) {
    exponent = 2;
  } else {
    exponent = std::floor((iteration - 11) / 5) + 3;
  }
  return js_max(1, std::floor(base * jsmath::js_pow(decay, exponent)));
}

// With 10 iterations, 1 and 2 explore, 3 to 6 refine and 7 to 10 polish. With a single iteration
// the ratio is 1, so it goes straight to polish.
IterationPhase get_iteration_phase(double iteration, double max_iterations) {
  const double ratio = iteration / max_iterations;
  if (ratio <= 0.25) return IterationPhase::Exploration;
  if (ratio <= 0.6) return IterationPhase::Refinement;
  return IterationPhase::Polish;
}

}  // namespace harmony_core::engine::blocked_gibbs_sampler
