/*
 * Builds the list of pitches a note may take. get_candidates_for_position picks one of three paths
 * from the profile: melody intervals, a melodic line, or plain chord tones. The first two start
 * with their strictest source and loosen step by step whenever a list comes out empty, ending in
 * default_path. filter_parallel_perfect_candidates hands its input back rather than emptying it,
 * so an empty result from it means that its source was empty. The final list can still be empty,
 * for instance when the range holds no chord tone.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "harmony_core/jsmath.hpp"
#include "routes/candidate_scoring.hpp"
#include "routes/tier3_refinement_detail.hpp"
#include "tessiro/numeric.hpp"
#include "voicing/viterbi_dp.hpp"
#include "voicing/voicing_generator.hpp"

namespace harmony_core::engine::candidate_scoring {

namespace {

using namespace tier3_refinement_detail;

// Absolute bounds for offers measured from the melody, applied on top of the voice range.
// Chord-tone lists use the voice range alone.
constexpr double kLowestOffer = 40;
constexpr double kHighestOffer = 84;
constexpr std::size_t kMelodicLineLimit = 24;

// Without a scale every pitch passes; a scale that is present but empty lets none through.
bool in_scale(const std::optional<std::vector<double>>& scale, double p) {
  return !scale.has_value() || contains(*scale, pitch_class(p));
}

// Calls f(p) for p = from, from + 1, ... while p <= to; nothing for bounds
// that are not finite (the walk would never end).
template <class F>
void walk(double from, double to, F f) {
  if (!std::isfinite(from) || !std::isfinite(to)) return;
  for (double p = from; p <= to; p += 1) {
    f(p);
    // For very large values adding 1 no longer changes a double, and without this exit the loop
    // would not end.
    if (p + 1 == p) break;
  }
}

// The sign is dropped, so -3 and 3 both give 3 and -16 gives 4. Direction has to be checked
// separately, which respects_placement does.
std::vector<double> interval_classes(const std::vector<double>& intervals) {
  std::vector<double> out;
  for (double i : intervals) out.push_back(jsmath::js_rem12(std::fabs(i)));
  return out;
}

bool respects_placement(const std::string& placement, double d) {
  if (placement == "below") return d <= -2;
  if (placement == "above") return d >= 2;
  return true;
}

// Keeps the order of the list, which decides ties when the best score is picked.
std::vector<double> keep(const std::vector<double>& list, auto pred) {
  std::vector<double> out;
  for (double c : list) {
    if (pred(c)) out.push_back(c);
  }
  return out;
}

// Chord tones after the parallel filter. When there are no other voices, the line is also held on
// one side of the melody, 2 to 24 semitones away. With the melody at 72 and the current pitch at
// 64, only 48 to 70 remain. Unlike the filter, this last step can leave the list empty.
std::vector<double> default_path(std::string_view symbol, const VoiceRange& range, bool is_minor,
                                 const CandidateGenerationOptions& o, double tonic) {
  std::vector<double> list =
      filter_parallel_perfect_candidates(generate_chord_tone_candidates(symbol, is_minor, o.scalePitchClasses,
                                                                        range.min, range.max, tonic),
                                         o);
  const bool alone = !o.otherVoices.has_value() || o.otherVoices->empty();
  if (!alone || !o.melodyPitch || !o.currentPitch) return list;
  const double m = *o.melodyPitch;
  const double cur = *o.currentPitch;
  // The current pitch decides the side, so that re-choosing a note does not move it across the
  // melody. If it equals the melody, the previous note decides, and without one the side is below.
  bool below = true;
  if (m > cur) {
    below = true;
  } else if (cur > m) {
    below = false;
  } else if (o.previousVoicePitch) {
    below = m > *o.previousVoicePitch;
  }
  return keep(list, [&](double c) {
    const double d = c - m;
    const double a = std::fabs(d);
    return a >= 2 && a <= 24 && (below ? d <= -2 : d >= 2);
  });
}

// Needs `o.melodyPitch` to be set, which the caller checks. Tries the preferred intervals, then
// chord tones of the same interval classes, then chord tones on the preferred side, then
// default_path.
std::vector<double> melody_interval_path(std::string_view symbol, const VoiceRange& range, bool is_minor,
                                         const CandidateGenerationOptions& o, double tonic,
                                         const std::vector<double>& preferred) {
  const double m = *o.melodyPitch;
  auto offers = filter_parallel_perfect_candidates(
      generate_melody_interval_candidates(preferred, o.scalePitchClasses, m, range.min, range.max), o);
  if (!offers.empty()) return offers;
  const std::string placement = resolve_preferred_interval_placement(preferred);
  const std::vector<double> classes = interval_classes(preferred);
  const auto tones = generate_chord_tone_candidates(symbol, is_minor, o.scalePitchClasses, range.min, range.max, tonic);
  // Comparing classes admits other octaves of a preferred interval: with -3 preferred and the
  // melody at 72, a chord tone at 57 is 15 below, class 3, and passes.
  auto near = keep(tones, [&](double c) {
    return std::fabs(c - m) >= 2 && contains(classes, interval_class(c, m)) && respects_placement(placement, c - m);
  });
  if (!near.empty()) return near;
  auto placed = keep(tones, [&](double c) { return std::fabs(c - m) >= 2 && respects_placement(placement, c - m); });
  if (!placed.empty()) return placed;
  return default_path(symbol, range, is_minor, o, tonic);
}

// Reads `o.profile` and `o.melodyPitch` without checking them; the caller comes here only when
// both are set.
std::vector<double> melodic_line_path(std::string_view symbol, const VoiceRange& range, bool is_minor,
                                      const CandidateGenerationOptions& o, double position, double tonic) {
  const double m = *o.melodyPitch;
  const auto cfg = viterbi_dp::resolve_melodic_line_config(o.profile->melodicLineConfig);
  bool checkpoint = o.isCadence;
  if (!checkpoint) {
    const double bpm = cfg.beatsPerMeasure;
    // The second fmod brings negative positions into the measure as well: with 4 beats, 9.5
    // becomes 1.5 and -1 becomes 3.
    const double r = std::fmod(std::fmod(position, bpm) + bpm, bpm);
    const double w = jsmath::js_round(r);
    // Only positions within 0.01 of a whole beat can be checkpoints, which absorbs small rounding
    // errors in the position.
    checkpoint = std::fabs(r - w) <= 0.01 && contains(cfg.checkpointBeats, w);
  }
  std::vector<double> accepted;
  // Each accepted pitch is stored before the next offer, so the duplicate check sees it and the
  // walks below cannot add a pitch twice.
  auto offer = [&](double c) {
    if (accept_melodic_line_candidate(c, m, cfg.placement, cfg.minMelodySpacing, range, o.scalePitchClasses,
                                      accepted))
      accepted.push_back(c);
  };
  for (double ci : cfg.consonantIntervals) offer(m + ci);
  // A checkpoint is limited to the consonant intervals; elsewhere each step inside the melodic
  // window is offered too.
  if (!checkpoint) {
    walk(jsmath::js_round(js_max(range.min, m - cfg.melodicWindow)),
         jsmath::js_round(js_min(range.max, m + cfg.melodicWindow)), offer);
  }
  // If nothing was accepted, the whole range is offered, even at a checkpoint.
  if (accepted.empty()) walk(range.min, range.max, offer);
  const std::vector<double> consonant = interval_classes(cfg.consonantIntervals);
  // Consonant pitches come first, then those nearer the melody. Being stable, the sort leaves
  // equally distant pitches in the order they were offered, and nan_last_less keeps the ordering
  // consistent if a distance is NaN.
  std::stable_sort(accepted.begin(), accepted.end(), [&](double a, double b) {
    const bool ca = contains(consonant, interval_class(a, m));
    const bool cb = contains(consonant, interval_class(b, m));
    if (ca != cb) return ca;
    return tsr::nan_last_less(std::fabs(a - m), std::fabs(b - m));
  });
  // The cut has to follow the sort, so that what is lost is the dissonant and distant end of the
  // list.
  if (accepted.size() > kMelodicLineLimit) accepted.resize(kMelodicLineLimit);
  auto line = filter_parallel_perfect_candidates(accepted, o);
  if (!line.empty()) return line;
  const auto tones = generate_chord_tone_candidates(symbol, is_minor, o.scalePitchClasses, range.min, range.max, tonic);
  // Chord tones under the same placement rule as accept_melodic_line_candidate, but without the 40
  // to 84 bounds.
  auto placed = filter_parallel_perfect_candidates(keep(tones,
                                                        [&](double c) {
                                                          const double d = c - m;
                                                          if (cfg.placement == "below")
                                                            return d <= -cfg.minMelodySpacing;
                                                          if (cfg.placement == "above")
                                                            return d >= cfg.minMelodySpacing;
                                                          return d == 0 || std::fabs(d) >= cfg.minMelodySpacing;
                                                        }),
                                                   o);
  if (!placed.empty()) return placed;
  return default_path(symbol, range, is_minor, o, tonic);
}

// A fifth followed by a fifth, or an octave or unison followed by another; a fifth that moves to
// an octave does not count.
bool perfect_pair(double a, double b) { return (a == 7 && b == 7) || (a == 0 && b == 0); }

}  // namespace

std::vector<double> generate_chord_tone_candidates(std::string_view chord_symbol, bool is_minor,
                                                   const std::optional<std::vector<double>>& scale_pitch_classes,
                                                   double low, double high, double tonic) {
  const std::vector<double> tones = voicing_generator::get_chord_pitch_classes(chord_symbol, is_minor, tonic);
  std::vector<double> out;
  // The list is empty when `low` is above `high` or a bound is not finite.
  walk(low, high, [&](double p) {
    const double pc = pitch_class(p);
    if (contains(tones, pc) && in_scale(scale_pitch_classes, p)) out.push_back(p);
  });
  return out;
}

std::vector<double> generate_melody_interval_candidates(const std::vector<double>& intervals,
                                                        const std::optional<std::vector<double>>& scale_pitch_classes,
                                                        double melody_pitch, double low, double high) {
  const double lo = js_max(low, kLowestOffer);
  const double hi = js_min(high, kHighestOffer);
  std::vector<double> out;
  // Results follow the order of the intervals, and repeated intervals give repeated pitches. With
  // the melody at 60, -3 and -4 give 57 and 56 if the bounds and scale allow them.
  for (double i : intervals) {
    const double c = melody_pitch + i;
    if (c < lo || c > hi || c == melody_pitch || !in_scale(scale_pitch_classes, c)) continue;
    out.push_back(c);
  }
  return out;
}

// Zeros are skipped, so -3, 0, -8 gives "below" while -3, 4 gives "either". An empty or all-zero
// list also gives "either", because `any` stays false.
std::string resolve_preferred_interval_placement(const std::vector<double>& intervals) {
  bool any = false;
  bool all_negative = true;
  bool all_positive = true;
  for (double i : intervals) {
    if (i == 0) continue;
    any = true;
    if (!(i < 0)) all_negative = false;
    if (!(i > 0)) all_positive = false;
  }
  if (any && all_negative) return "below";
  if (any && all_positive) return "above";
  return "either";
}

std::vector<double> filter_parallel_perfect_candidates(const std::vector<double>& candidates,
                                                       const CandidateGenerationOptions& o) {
  const bool enabled = !o.filterParallelPerfects.has_value() || *o.filterParallelPerfects;
  const bool forbidden = !o.profile.has_value() || !o.profile->allowParallelPerfects;
  // The tests need a neighbouring note of the same voice. On this early return the list comes back
  // whole, without the maxPitchChange limit either.
  if (!enabled || !forbidden || (!o.previousVoicePitch && !o.nextVoicePitch)) return candidates;
  auto dropped = [&](double c) {
    if (o.currentPitch && o.maxPitchChange && std::fabs(c - *o.currentPitch) > *o.maxPitchChange) return true;
    if (o.previousVoicePitch) {
      const double pv = *o.previousVoicePitch;
      // Compares the move into the candidate with the melody's move. With the melody going 67 to
      // 69 and the previous voice note at 60, a candidate of 62 repeats the fifth in the same
      // direction and is dropped.
      if (o.melodyPitch && o.previousMelodyPitch &&
          perfect_pair(interval_class(*o.previousMelodyPitch, pv), interval_class(*o.melodyPitch, c)) &&
          same_motion(*o.melodyPitch - *o.previousMelodyPitch, c - pv))
        return true;
      if (o.otherVoices) {
        for (const auto& other : *o.otherVoices) {
          if (!other.previousPitch) continue;
          if (perfect_pair(interval_class(*other.previousPitch, pv), interval_class(other.currentPitch, c)) &&
              same_motion(other.currentPitch - *other.previousPitch, c - pv))
            return true;
        }
      }
    }
    // The move out of the candidate is tested against the melody alone, since OtherVoicePitches
    // holds no next pitch.
    if (o.nextVoicePitch && o.melodyPitch && o.nextMelodyPitch &&
        perfect_pair(interval_class(*o.melodyPitch, c), interval_class(*o.nextMelodyPitch, *o.nextVoicePitch)) &&
        same_motion(*o.nextMelodyPitch - *o.melodyPitch, *o.nextVoicePitch - c))
      return true;
    return false;
  };
  std::vector<double> out = keep(candidates, [&](double c) { return !dropped(c); });
  // If every candidate was dropped, the full list is returned so that the caller still has a
  // choice.
  return out.empty() ? candidates : out;
}

bool accept_melodic_line_candidate(double c, double m, const std::string& placement, double min_melody_spacing,
                                   const VoiceRange& range,
                                   const std::optional<std::vector<double>>& scale_pitch_classes,
                                   const std::vector<double>& accepted) {
  const double d = c - m;
  bool placed = false;
  if (placement == "below") {
    placed = d <= -min_melody_spacing;
  } else if (placement == "above") {
    placed = d >= min_melody_spacing;
  } else {
    // With no fixed side, the melody's own pitch is allowed, but nothing else closer than the
    // minimum spacing.
    placed = d == 0 || std::fabs(d) >= min_melody_spacing;
  }
  if (!placed) return false;
  if (c < js_max(range.min, kLowestOffer) || c > js_min(range.max, kHighestOffer)) return false;
  if (!in_scale(scale_pitch_classes, c)) return false;
  return !contains(accepted, c);
}

std::vector<double> get_candidates_for_position(std::string_view chord_symbol, const VoiceRange& range,
                                                bool is_minor, const std::optional<CandidateGenerationOptions>& options,
                                                double position, double tonic) {
  // Without options there is no scale, melody or neighbour to test against, so the plain chord
  // tones are the answer.
  if (!options.has_value()) {
    return generate_chord_tone_candidates(chord_symbol, is_minor, std::nullopt, range.min, range.max, tonic);
  }
  const CandidateGenerationOptions& o = *options;
  const std::optional<std::string> strategy =
      o.profile.has_value() ? o.profile->candidateStrategy : std::optional<std::string>{};
  // With no profile the strategy is empty and matches neither name. A named strategy that lacks
  // its melody pitch or intervals also falls through to default_path.
  if (strategy == "melody-interval" && o.melodyPitch && o.profile->preferredIntervals &&
      !o.profile->preferredIntervals->empty()) {
    return melody_interval_path(chord_symbol, range, is_minor, o, tonic, *o.profile->preferredIntervals);
  }
  if (strategy == "melodic-line" && o.melodyPitch) {
    return melodic_line_path(chord_symbol, range, is_minor, o, position, tonic);
  }
  return default_path(chord_symbol, range, is_minor, o, tonic);
}

}  // namespace harmony_core::engine::candidate_scoring
