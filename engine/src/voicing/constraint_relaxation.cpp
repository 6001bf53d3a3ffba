/*
 * Repeats a voicing search with an ever looser copy of the profile until one attempt finds a path.
 * viterbi_with_fallback counts the levels up; each level from 1 on becomes a set of flags, the
 * flags become a modified profile copy, and that copy goes into run_viterbi. If the attempts fail
 * and the limit admits level 5, a greedy pass over the melody places fixed intervals around each
 * note instead. The attempts share the draw object and the request's work budget, while the
 * caller's profile is never modified.
 */
#include "voicing/constraint_relaxation.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "harmony_core/jsmath.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::constraint_relaxation {

namespace {

enum class Direction { Both, Below, Above };

// Lowest and highest melody pitch; one NaN pitch makes both NaN.
std::pair<double, double> melody_extent(std::span<const types::Note> melody) {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  for (const types::Note& note : melody) {
    // std::min and std::max would silently drop a NaN given as second argument, so it has to be
    // caught before them.
    if (std::isnan(note.pitch)) {
      const double nan = std::numeric_limits<double>::quiet_NaN();
      return {nan, nan};
    }
    lo = std::min(lo, note.pitch);
    hi = std::max(hi, note.pitch);
  }
  return {lo, hi};
}

// Treats the placement as a wish: the asked side wins if the melody's extreme note leaves the
// spacing free inside 40..84, else the other side if it has room, else both. With spacing 4 and a
// melody from 60 to 82, "above" would need 86 and turns into Below, since 56 fits. NaN extents
// fail both tests and end in Both, as does any other placement text.
Direction fallback_direction(const viterbi_dp::ResolvedMelodicLineConfig& config,
                             std::span<const types::Note> melody) {
  const double s = config.minMelodySpacing;
  const auto [lowest, highest] = melody_extent(melody);
  const bool room_below = lowest - s >= 40;
  const bool room_above = highest + s <= 84;
  if (config.placement == "below") {
    if (room_below) return Direction::Below;
    if (room_above) return Direction::Above;
  } else if (config.placement == "above") {
    if (room_above) return Direction::Above;
    if (room_below) return Direction::Below;
  }
  return Direction::Both;
}

// The offsets of `source` at least the melody spacing wide, on the chosen
// side(s), without repeats.
std::vector<double> directed_offsets(std::span<const double> source, double spacing, Direction direction) {
  std::vector<double> out;
  const auto add = [&out](double value) {
    // The first occurrence stays in place, because the order of the offsets is later the order of
    // preference.
    if (std::find(out.begin(), out.end(), value) == out.end()) out.push_back(value);
  };
  for (const double i : source) {
    if (i == 0) continue;
    const double a = std::fabs(i);
    if (a < spacing) continue;
    // The sign in the source is ignored and only the size counts. With spacing 4, {-3, -4, 8}
    // gives {-4, 4, -8, 8} for Both and {4, 8} for Above.
    if (direction != Direction::Above) add(-a);
    if (direction != Direction::Below) add(a);
  }
  return out;
}

bool pitch_class_in(double pitch, const std::vector<double>& scale) {
  // Folds a whole pitch into 0..11, so the scale must list its classes in that range: 61 becomes
  // 1, then 13, then 1 again.
  const double pc = jsmath::js_rem12(jsmath::js_rem12(pitch) + 12.0);
  return std::find(scale.begin(), scale.end(), pc) != scale.end();
}

// The level-5 line: up to three interval pitches per melody note.
ViterbiResult interval_fallback(std::span<const types::Note> melody,
                                const std::optional<std::vector<double>>& scale_pitch_classes,
                                const std::optional<std::vector<double>>& fallback_intervals,
                                const std::optional<MelodicLineContext>& context) {
  ViterbiResult result;
  result.relaxationLevel = 5;
  if (melody.empty()) return result;

  // Without a config the offsets are used exactly as listed, signs included; spacing and side
  // apply only when the context brings one.
  std::optional<viterbi_dp::ResolvedMelodicLineConfig> config;
  if (context && context->melodicLineConfig) {
    config = viterbi_dp::resolve_melodic_line_config(context->melodicLineConfig);
  }

  const std::span<const double> source = fallback_intervals && !fallback_intervals->empty()
                                             ? std::span<const double>(*fallback_intervals)
                                             : std::span<const double>(kDefaultFallbackIntervals);
  std::vector<double> offsets(source.begin(), source.end());
  std::vector<double> second_chance(std::begin(kSecondChanceIntervals), std::end(kSecondChanceIntervals));
  if (config) {
    const Direction direction = fallback_direction(*config, melody);
    // Both lists go through the same filter and can come out empty: a spacing of 20 exceeds every
    // default size, and each note then gets the last resort at the end of the loop.
    offsets = directed_offsets(source, config->minMelodySpacing, direction);
    second_chance = directed_offsets(second_chance, config->minMelodySpacing, direction);
  }

  const bool use_scale = scale_pitch_classes && !scale_pitch_classes->empty();
  result.voicings.reserve(melody.size());
  for (std::size_t j = 0; j < melody.size(); ++j) {
    const double p = melody[j].pitch;
    // A NaN pitch fails the range test for every offset, so such a note also ends at the last
    // resort, where it keeps its NaN.
    const auto accepted = [&](double q) {
      return q >= 40 && q <= 84 && q != p && (!use_scale || pitch_class_in(q, *scale_pitch_classes));
    };
    tier2_types::VoicingNode node;
    // Takes the first three fits in list order, so the pitches are not sorted. With the default
    // offsets and scale {0, 2, 4, 5, 7, 9, 11}, a melody pitch of 64 rejects 61 and 56 and yields
    // 60, 55, 59.
    for (const double o : offsets) {
      const double q = p + o;
      if (!accepted(q)) continue;
      node.pitches.push_back(q);
      if (node.pitches.size() == 3) break;
    }
    // Adds one pitch at most. A melody pitch of 42 puts every default offset below 40; without a
    // config or scale, the offset 3 then gives 45.
    if (node.pitches.empty()) {
      for (const double o : second_chance) {
        if (accepted(p + o)) {
          node.pitches.push_back(p + o);
          break;
        }
      }
    }
    // Guarantees at least one pitch per node, without looking at the scale or the upper limit: 50
    // takes its own pitch because 38 is too low, and 110 takes 98.
    if (node.pitches.empty()) node.pitches.push_back(p - 12 >= 40 ? p - 12 : p);
    node.chordSymbol = "I";
    node.position = static_cast<double>(j);
    result.voicings.push_back(std::move(node));
  }
  result.pathFound = true;
  return result;
}

}  // namespace

// Separate threshold tests instead of a switch make the levels cumulative and let a fraction act
// as the whole level below it, so 2.5 gives the values of 2.
RelaxedConstraints get_constraints_for_level(double level) {
  RelaxedConstraints rc;
  if (level >= 1) {
    rc.relaxStepwisePreference = true;
    rc.relaxCommonTonePreference = true;
    rc.relaxContraryMotionPreference = true;
  }
  if (level >= 2) {
    rc.maxUpperVoiceSpacing = 14;
    rc.allowUnisons = true;
  }
  if (level >= 3) rc.voiceRangeExpansion = 4;
  if (level >= 4) {
    rc.allowParallelPerfectsInnerVoices = true;
    rc.allowParallelPerfectsStepwise = true;
  }
  if (level >= 5) rc.allowParallelPerfects = true;
  return rc;
}

VoiceLeadingProfile apply_relaxed_constraints(const VoiceLeadingProfile& profile, const RelaxedConstraints& relaxed) {
  VoiceLeadingProfile out = profile;
  if (relaxed.relaxStepwisePreference) {
    out.stepwiseBonus = 0;
    out.preferStepwise = false;
  }
  if (relaxed.relaxCommonTonePreference) out.commonToneBonus = 0;
  if (relaxed.relaxContraryMotionPreference) out.contraryMotionBonus = 0;
  // Level 4 sets both flags, yet the penalty is halved just once, from the input profile: 30
  // becomes 15.
  if (relaxed.allowParallelPerfectsInnerVoices || relaxed.allowParallelPerfectsStepwise) {
    out.parallelPerfectPenalty = jsmath::js_round(profile.parallelPerfectPenalty * 0.5);
  }
  // Has to follow the halving, so that with all flags set the penalty ends at 0.
  if (relaxed.allowParallelPerfects) {
    out.allowParallelPerfects = true;
    out.parallelPerfectPenalty = 0;
    out.requireLeapRecovery = false;
    out.leapRecoveryBonus = 0;
  }
  return out;
}

// The thresholds repeat those of get_constraints_for_level by hand, so a change to one ladder must
// be made in the other. The leap recovery name belongs to level 5 because
// apply_relaxed_constraints drops it together with the full parallel permission.
std::vector<std::string> get_relaxed_constraint_names(double level) {
  std::vector<std::string> names;
  if (level >= 1) {
    names.insert(names.end(), {"stepwise_preference", "common_tone_preference", "contrary_motion_preference"});
  }
  if (level >= 2) names.insert(names.end(), {"max_spacing", "unison_allowance"});
  if (level >= 3) names.emplace_back("voice_ranges");
  if (level >= 4) names.insert(names.end(), {"parallel_inner_voices", "parallel_stepwise"});
  if (level >= 5) names.insert(names.end(), {"parallel_perfects", "leap_recovery"});
  return names;
}

std::vector<VoiceRange> expand_voice_ranges(std::span<const VoiceRange> ranges, double amount) {
  std::vector<VoiceRange> out(ranges.begin(), ranges.end());
  // An amount of 0 also skips the clamping: a maximum of 130 stays 130 here, while an amount of 4
  // turns it into 127.
  if (amount == 0) return out;
  for (VoiceRange& range : out) {
    const double low = range.min - amount;
    // Math.max semantics: NaN stays NaN; 0 and everything below (-0 too) is 0.
    range.min = std::isnan(low) ? low : (low <= 0 ? 0.0 : low);
    const double high = range.max + amount;
    range.max = std::isnan(high) ? high : std::min(high, 127.0);
  }
  return out;
}

ViterbiResult viterbi_with_fallback(const VoiceLeadingGraph& graph, std::span<const types::Note> melody,
                                    std::span<const double> tension_curve, double max_relaxation,
                                    const VoiceLeadingProfile& profile,
                                    const std::optional<std::vector<double>>& scale_pitch_classes,
                                    const std::optional<std::vector<double>>& fallback_intervals,
                                    const std::optional<MelodicLineContext>& context, Draw& draw) {
  // The layers are derived once and reused by every level; a temporary made here lives until the
  // forwarded call returns.
  return viterbi_with_fallback(viterbi_dp::layers_of(graph), melody, tension_curve, max_relaxation, profile,
                               scale_pitch_classes, fallback_intervals, context, draw);
}

ViterbiResult viterbi_with_fallback(const viterbi_dp::CandidateLayers& layers, std::span<const types::Note> melody,
                                    std::span<const double> tension_curve, double max_relaxation,
                                    const VoiceLeadingProfile& profile,
                                    const std::optional<std::vector<double>>& scale_pitch_classes,
                                    const std::optional<std::vector<double>>& fallback_intervals,
                                    const std::optional<MelodicLineContext>& context, Draw& draw) {
  // Math.min: a NaN limit runs no level.
  const double top = std::isnan(max_relaxation) ? max_relaxation : std::min(max_relaxation, 4.0);
  // A limit of 2.5 runs levels 0, 1 and 2; a negative limit runs none and ends in the result
  // without a path.
  for (double level = 0; level <= top; level += 1) {
    const VoiceLeadingProfile relaxed =
        level >= 1 ? apply_relaxed_constraints(profile, get_constraints_for_level(level)) : profile;
    ViterbiResult result = viterbi_dp::run_viterbi(layers, melody, tension_curve, relaxed, context, draw);
    if (result.pathFound) {
      // Set here because the search is not told which level it runs at.
      result.relaxationLevel = level;
      return result;
    }
    // A search stopped by the request's spent budget is not tried again
    // relaxed: the request is refused.
    if (work_count::request_spent()) return result;
  }
  // NaN fails this comparison, so a NaN limit goes straight to the interval line without any
  // search.
  if (max_relaxation < 5) {
    ViterbiResult none;
    none.relaxationLevel = max_relaxation;
    return none;
  }
  return interval_fallback(melody, scale_pitch_classes, fallback_intervals, context);
}

}  // namespace harmony_core::engine::constraint_relaxation
