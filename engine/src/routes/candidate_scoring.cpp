/*
 * Scores a candidate pitch as a sum of separate terms and picks the highest-scoring candidate.
 * score_candidate drives the work: it adds the moves from the previous note and to the next one,
 * then the planned chord, the interval with the melody, voice crossing, parallels, spacing and the
 * optional dissonance term. Both move terms share motion_base and melody_terms, so a move is
 * weighed alike in either direction. Missing neighbours or options drop their term instead of
 * failing; only select_best_candidate reports errors. Voices are ordered from high to low, so
 * index - 1 is the voice above.
 */
#include "routes/candidate_scoring.hpp"

#include <cmath>
#include <cstddef>
#include <string>

#include "routes/tier3_refinement_detail.hpp"
#include "voicing/voice_independence.hpp"
#include "voicing/voicing_generator.hpp"

namespace harmony_core::engine::candidate_scoring {

namespace {

using namespace tier3_refinement_detail;

// The note's pitch when both indices are whole and in range.
std::optional<double> note_pitch(const std::vector<HarmonyVoice>& voices, double voice, double note) {
  const auto v = whole_index(voice, voices.size());
  if (!v) return std::nullopt;
  const auto n = whole_index(note, voices[*v].notes.size());
  if (!n) return std::nullopt;
  return voices[*v].notes[*n].pitch;
}

bool melodic_line(const VoiceLeadingProfile& profile) { return profile.candidateStrategy == "melodic-line"; }

// Points for a move of `d` semitones, falling as the move grows. A melodic-line profile takes more
// off moves above 2: a move of 5 gives -3 - 4 = -7, and an octave gives -8 - 6 = -14.
double motion_base(const VoiceLeadingProfile& profile, double d) {
  const double a = std::fabs(d);
  double base = -8;
  if (d == 0) {
    return profile.commonToneBonus;
  } else if (a <= 2) {
    base = profile.preferStepwise ? profile.stepwiseBonus : 3;
  } else if (a <= 4) {
    base = 1;
  } else if (a <= 7) {
    base = -3;
  }
  if (melodic_line(profile) && a > 2) {
    if (a <= 4) {
      base -= 2;
    } else if (a <= 7) {
      base -= 4;
    } else {
      base -= 6;
    }
  }
  return base;
}

// The melody terms of one move of the voice from `from` to `to` while the
// melody moves from `mel_from` to `mel_to`.
double melody_terms(const VoiceLeadingProfile& profile, double from, double to, double mel_from, double mel_to) {
  const double d = to - from;
  const double m = mel_to - mel_from;
  double score = 0;
  const double before = interval_class(mel_from, from);
  // Parallel perfects need the same class, 0 or 7, before and after, with both lines moving the
  // same way. Melody 67 to 69 over voice 60 to 62 is a fifth twice and qualifies. The penalty is
  // added with its own sign, so a negative profile value lowers the score.
  if ((before == 0 || before == 7) && before == interval_class(mel_to, to) && same_motion(d, m)) {
    score += profile.parallelPerfectPenalty;
  }
  if (opposite_motion(d, m)) score += profile.contraryMotionBonus;
  if (melodic_line(profile)) {
    // The melody's move goes first, the voice's second. This term applies to similar motion at any
    // interval, so it can come on top of the parallel-perfect penalty.
    const auto motion = voice_independence::classify_motion_from_deltas(m, d);
    if (motion == voice_independence::MotionType::Similar || motion == voice_independence::MotionType::Parallel) {
      score += profile.parallelMotionPenalty.value_or(0);
    }
  }
  return score;
}

// Zero counts as falling, so the result is always 1 or -1.
double rise_sign(double d) { return d > 0 ? 1 : -1; }

}  // namespace

double score_forward_context(const std::vector<HarmonyVoice>& voices, const std::vector<double>& melody_pitches,
                             const VoiceLeadingProfile& profile, double candidate, double voice_index,
                             double position) {
  // The first note has no previous note to move from.
  if (!whole_index(voice_index, voices.size()) || position == 0) return 0;
  const auto previous = note_pitch(voices, voice_index, position - 1);
  if (!previous) return 0;
  const double h = *previous;
  const double d = candidate - h;
  double score = motion_base(profile, d);
  const double melody_count = static_cast<double>(melody_pitches.size());
  // When the melody does not cover both notes, the score keeps the motion points and leaves out
  // the melody terms.
  if (position - 1 < melody_count && position < melody_count) {
    score += melody_terms(profile, h, candidate, at_or_nan(melody_pitches, position - 1),
                          at_or_nan(melody_pitches, position));
  }
  if (position >= 2 && profile.requireLeapRecovery) {
    if (const auto before = note_pitch(voices, voice_index, position - 2)) {
      const double g = *before;
      // A leap of more than 4 should be followed by a step of at most 2 the other way. After 60 to
      // 67, a candidate of 65 earns the bonus, while 69 continues upward and costs 10.
      if (std::fabs(h - g) > 4) {
        if (std::fabs(d) <= 2 && rise_sign(candidate - h) != rise_sign(h - g)) {
          score += profile.leapRecoveryBonus;
        } else {
          score -= 10;
        }
      }
    }
  }
  return score;
}

double score_backward_context(const std::vector<HarmonyVoice>& voices, const std::vector<double>& melody_pitches,
                              const VoiceLeadingProfile& profile, double candidate, double voice_index,
                              double position) {
  if (!whole_index(voice_index, voices.size())) return 0;
  const auto next = note_pitch(voices, voice_index, position + 1);
  // A next pitch of 0 is treated like no next note, so nothing is scored against it.
  if (!next || *next == 0) return 0;
  const double n = *next;
  // The candidate is the start of this move, so the difference is next minus candidate.
  double score = motion_base(profile, n - candidate);
  const double melody_count = static_cast<double>(melody_pitches.size());
  if (position < melody_count && position + 1 < melody_count) {
    score += melody_terms(profile, candidate, n, at_or_nan(melody_pitches, position),
                          at_or_nan(melody_pitches, position + 1));
  }
  return score;
}

// Goes through the other voices in order and reports the first parallel fifth or octave. A
// candidate moving 60 to 62 beside a voice moving 67 to 69 gives "parallel-fifth". Class 0 covers
// unisons as well, so they are reported as "parallel-octave".
InterVoiceParallelResult detect_inter_voice_parallel_perfects(const InterVoiceParallelInput& input) {
  InterVoiceParallelResult none;
  if (!input.previousCandidatePitch || !input.otherVoices) return none;
  const double move = input.candidatePitch - *input.previousCandidatePitch;
  // A held note cannot move in parallel with anything.
  if (move == 0) return none;
  for (const auto& other : *input.otherVoices) {
    if (!other.previousPitch) continue;
    if (!same_motion(other.currentPitch - *other.previousPitch, move)) continue;
    const double f = interval_class(*input.previousCandidatePitch, *other.previousPitch);
    const double g = interval_class(input.candidatePitch, other.currentPitch);
    if (f == 7 && g == 7) return {true, std::string("parallel-fifth")};
    if (f == 0 && g == 0) return {true, std::string("parallel-octave")};
  }
  return none;
}

double score_candidate(double candidate, double voice_index, double position, const std::vector<HarmonyVoice>& voices,
                       const std::vector<double>& melody_pitches,
                       const harmonic_skeleton::HarmonicSkeletonResult& skeleton, const VoiceLeadingProfile& profile,
                       const std::optional<std::vector<OtherVoicePitches>>& other_voices,
                       const std::optional<candidate_heuristic_contributions::DissonanceResolutionContext>& dissonance) {
  double total = 0;
  total += score_forward_context(voices, melody_pitches, profile, candidate, voice_index, position);
  total += score_backward_context(voices, melody_pitches, profile, candidate, voice_index, position);

  // The planned chord sounding at the note's start.
  if (const auto v = whole_index(voice_index, voices.size())) {
    if (const auto n = whole_index(position, voices[*v].notes.size())) {
      const double start = voices[*v].notes[*n].start;
      for (const auto& chord : skeleton.skeleton) {
        // Only a chord that starts exactly with the note counts. The break stops at the first such
        // chord, so a second one at the same position cannot add the bonus again.
        if (chord.position != start) continue;
        const auto tones = voicing_generator::get_chord_pitch_classes(chord.chord, skeleton.isMinor, skeleton.tonic);
        if (contains(tones, pitch_class(candidate))) total += 4;
        break;
      }
    }
  }

  if (profile.thirdSixthBonus && *profile.thirdSixthBonus > 0 &&
      position < static_cast<double>(melody_pitches.size())) {
    const double ic = interval_class(candidate, at_or_nan(melody_pitches, position));
    if (ic == 3 || ic == 4 || ic == 8 || ic == 9) total += *profile.thirdSixthBonus;
  }

  // Neighbours are compared at the same note index. An outer voice has no neighbour on one side,
  // and note_pitch then returns nothing.
  const auto above = note_pitch(voices, voice_index - 1, position);
  const auto below = note_pitch(voices, voice_index + 1, position);
  if (voice_index > 0 && above && candidate > *above) {
    total -= 100;
  } else if (voice_index < static_cast<double>(voices.size()) - 1 && below && candidate < *below) {
    total -= 100;
  }

  const bool others = other_voices.has_value() && !other_voices->empty();
  if (others && position > 0) {
    if (const auto previous = note_pitch(voices, voice_index, position - 1)) {
      // The search stops at its first hit, so the penalty is added once however many voices are in
      // parallel.
      if (detect_inter_voice_parallel_perfects({candidate, *previous, other_voices}).hasParallelPerfect) {
        total += profile.parallelPerfectPenalty;
      }
    }
  }
  if (others && profile.maxVoiceSpacing) {
    for (const auto& other : *other_voices) {
      const double gap = std::fabs(candidate - other.currentPitch);
      // Each voice beyond the limit costs 2 per semitone of excess: with a limit of 12, a gap of
      // 15 takes off 6.
      if (gap > *profile.maxVoiceSpacing) total -= 2 * (gap - *profile.maxVoiceSpacing);
    }
  }
  if (dissonance) {
    total += candidate_heuristic_contributions::score_dissonance_resolution_contribution(voices, *dissonance, candidate,
                                                                                         voice_index, position);
  }
  return total;
}

tsr::Result<double> select_best_candidate(const std::vector<double>& candidates, const std::vector<double>& scores) {
  if (candidates.empty()) return tsr::error("Cannot select from empty candidates array");
  // One index serves both arrays, so their lengths must agree before the loop.
  if (candidates.size() != scores.size()) {
    return tsr::error("Candidates and scores arrays must have same length (got " +
                      std::to_string(candidates.size()) + " and " + std::to_string(scores.size()) + ")");
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < scores.size(); ++i) {
    // The strict comparison keeps the earlier candidate on a tie: scores 3, 5, 5 select the second
    // one. The order in which candidates were generated therefore matters.
    if (scores[i] > scores[best]) best = i;
  }
  return candidates[best];
}

}  // namespace harmony_core::engine::candidate_scoring
