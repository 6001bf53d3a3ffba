/*
 * Works out how high or low one voice may go at one melody note under each preset. A ceiling
 * resolver starts from the caller's default, picks a row by placement, voice count, voice index
 * and melody pitch, and joins the two with math_max. Above-side ceilings, except the classic-3rds
 * one, then pass through register_lift, which depends on the current register mode. The floor
 * resolvers ignore that mode and choose from melody bands, with B and U standing in where no
 * listed floor applies.
 */
#include "adapter/output_adapter_range_semantics.hpp"

#include <cmath>

#include "request/register_policy.hpp"

namespace harmony_core::engine::output_adapter_range_semantics {

namespace {

using output_adapter_range_policy::math_max;
using output_adapter_range_policy::math_min;

constexpr double kKeyboardTop = 108;

double max3(double a, double b, double c) { return math_max(math_max(a, b), c); }

bool is(const std::optional<std::string>& placement, std::string_view text) {
  return placement.has_value() && *placement == text;
}

bool known_placement(const std::optional<std::string>& placement) {
  return is(placement, "above") || is(placement, "below") || is(placement, "both");
}

double lift_above_side(VoiceDir side, double value, double melody) {
  return side == VoiceDir::Above ? register_lift(value, melody) : value;
}

// Picks by melody band: m <= t[0] gives v[0], ... , above every top gives v[4].
double by_band(double m, const double (&tops)[4], const double (&values)[5]) {
  // The tops must ascend, because the first one not below m wins. With tops 45, 48, 52 and 55, a
  // melody of 45 takes the first value and 46 the second; NaN fails every test and takes the last.
  for (std::size_t i = 0; i < 4; ++i) {
    if (m <= tops[i]) return values[i];
  }
  return values[4];
}

double compact_upper_unlifted(const BasicTriadsCompactUpperArgs& a) {
  const double m = a.melodyPitch;
  const double d = a.defaultMaxPitch;
  if (is(a.placement, "above") && a.voiceCount == 2) {
    // At 84 the candidates are 93 for voice 0 and 98 for voice 1; in the lower bands both voices
    // share one, such as 93 at 79.
    if (m >= 84) return a.voiceIdx == 0 ? math_max(d, math_min(100, m + 9)) : math_max(d, math_min(108, m + 14));
    if (m >= 79) return math_max(d, math_min(96, m + 14));
    if (m >= 72) return math_max(d, math_min(88, m + 14));
    return d;
  }
  if (is(a.placement, "above") && a.voiceCount == 1) {
    if (m >= 95) return math_max(d, math_min(108, m + 9));
    if (m >= 79) return math_max(d, math_min(96, m + 9));
    return d;
  }
  if (is(a.placement, "both") && a.voiceCount == 2 && a.aboveVoiceCount > a.voiceIdx && m >= 79)
    return math_max(d, math_min(96, m + 5));
  return d;
}

double basic_triads_adaptive_unlifted(const BasicTriadsAdaptiveMaxArgs& a, double c) {
  const double m = a.melodyPitch;
  const double S = a.harmonyMaxAboveStrictParallel;
  const double H = a.harmonyMaxAboveHeadroom;
  const bool above_side = a.canonicalSide == VoiceDir::Above;
  if (!known_placement(a.placement)) return c;
  if (is(a.placement, "both")) {
    if (a.voiceCount == 2 && a.aboveVoiceCount > a.voiceIdx) return math_max(c, S);
    if (a.voiceCount == 2 && !above_side && m >= 96) return math_max(c, 88);
    if (a.voiceCount >= 3 && !above_side) {
      // With the melody at 96 the first voice below may reach 95 and later ones 91. The m - 1 term
      // keeps this extra reach under the melody, though a larger `c` still wins.
      if (a.voiceIdx >= a.aboveVoiceCount && m >= 95)
        return a.voiceIdx == a.aboveVoiceCount ? math_max(c, math_min(98, m - 1)) : math_max(c, math_min(91, m - 1));
      return c;
    }
    if (a.voiceCount >= 3 && above_side && a.aboveVoiceCount > a.voiceIdx && m >= 95) return math_max(c, S + 12);
    // Reached only when canonicalSide says above while the index is not under aboveVoiceCount; the
    // first test for 2 voices has already taken the rest.
    if (a.voiceCount == 2 && above_side) return math_max(c, H);
    return c;
  }
  if (is(a.placement, "above") && a.voiceCount == 1 && above_side)
    return m >= 95 ? max3(c, math_min(108, m + 9), S + 14) : c;
  if (is(a.placement, "below") && !above_side) {
    if (a.voiceCount == 1 && m >= 95) return math_max(c, math_min(96, m - 1));
    if (a.voiceCount == 2 && m >= 93) return a.voiceIdx == 0 ? math_max(c, math_min(96, m - 1)) : c;
    if (a.voiceCount >= 3 && m >= 96) {
      if (a.voiceIdx == 0) return math_max(c, math_min(96, m - 1));
      if (a.voiceIdx == 1) return math_max(c, math_min(91, m - 1));
      return c;
    }
    return c;
  }
  if (is(a.placement, "above") && a.voiceCount >= 3 && m >= 95) {
    if (above_side || a.voiceIdx == 0) return math_max(c, S + 12);
    return math_max(c, math_min(91, m - 1));
  }
  return c;
}

// How many of the first voices stand above the melody when every voice index
// below `limit` does: ceil(limit) clamped to [0, count]; NaN gives 0.
double leading_count(double limit, double count) {
  // NaN is caught here because math_min and math_max would pass it on. A limit of 1.5 gives 2,
  // which agrees with testing i < 1.5 for voices 0 and 1.
  if (std::isnan(limit)) return 0;
  return math_min(math_max(std::ceil(limit), 0), count);
}

double smooth_pop_row(const SmoothPopAboveMaxArgs& a, double k) {
  const double m = a.melodyPitch;
  const double d = a.defaultMaxPitch;
  const double S = a.harmonyMaxAboveStrictParallel;
  const double v = a.voiceCount;
  const double i = a.voiceIdx;
  const bool above = is(a.placement, "above");
  const bool both = is(a.placement, "both");
  const bool second_of_many = v >= 3 && i == 1 && k >= 2;
  if (second_of_many && m >= 96) return math_max(d, math_min(113, m + 12));
  // Has to stand before the general m >= 90 row: a single above voice at 90 gets the candidate 95
  // here, where that row would use S + 16.
  if (above && i == 0 && k == 1 && m >= 90) return math_max(d, math_min(112, m + 5));
  if (above && i == 0 && k == 1 && m >= 87 && m < 90) return math_max(d, math_min(92, m + 5));
  // The caller keeps k within the voice count once k is 2 or more, so k >= 2 implies v >= 2 and
  // this row takes those voices from 90 up. The m >= 88 rows further down therefore serve only
  // melodies under 90.
  if (v >= 2 && m >= 90) return second_of_many ? math_max(d, S + 20) : math_max(d, S + 16);
  if (both && i == 0 && k == 1 && m >= 87) return math_max(d, math_min(92, m + 5));
  if (k >= 2 && i == 0 && m >= 88) return math_max(d, math_min(97, m + 4));
  if (k >= 2 && i == 0 && m >= 82) return math_max(d, math_min(91, m + 5));
  if (k >= 2 && i == 1 && m >= 88) return math_max(d, math_min(97, m + 7));
  if (k >= 2 && i == 1 && m >= 82) return math_max(d, math_min(93, m + 9));
  if (k >= 2 && i == 1 && m >= 76) return math_max(d, math_min(90, m + 9));
  if (m >= 80) return second_of_many ? math_max(d, math_min(90, m + 9)) : math_max(d, math_min(90, m + 5));
  return d;
}

double counterpoint_unlifted(const CounterpointAboveMaxArgs& a) {
  const double m = a.melodyPitch;
  const double d = a.defaultMaxPitch;
  const double S = a.harmonyMaxAboveStrictParallel;
  if (!is(a.placement, "above")) return d;
  if (a.voiceCount == 1) {
    // With S at 96 the candidates are 88 at melody 84, 95 at 90 and 102 at 95.
    if (m >= 95) return math_max(d, math_min(108, m + 7));
    if (m >= 90) return math_max(d, math_min(106, m + 5));
    if (m >= 84) return math_max(d, math_min(m + 4, S + 4));
    return d;
  }
  if (a.voiceCount == 2 && a.voiceIdx == 0) {
    if (m >= 84) return math_max(d, math_min(106, m + 5));
    if (m >= 76) return math_max(d, math_min(m + 7, S - 8));
    return d;
  }
  // The second voice has a band of its own from 68, with the candidate 84 there when S is 96; the
  // first voice gains nothing until 76.
  if (a.voiceCount == 2 && a.voiceIdx == 1) {
    if (m >= 84) return math_max(d, math_min(108, m + 9));
    if (m >= 76) return math_max(d, math_min(S, m + 11));
    if (m >= 68) return math_max(d, math_min(m + 16, S));
    return d;
  }
  return d;
}

}  // namespace

// Mode 0 turns the lift off, and mode 3 acts only when the ceiling is less than 3 over the melody.
// A ceiling of 84 over melody 80 stays 84 in mode 3 and becomes 96 in mode 1. Lifting again with
// the same melody and mode changes nothing.
double register_lift(double ceiling, double melody) {
  const std::uint8_t mode = register_policy::mode();
  if (mode == 0) return ceiling;
  if (mode == 3 && ceiling >= melody + 3) return ceiling;
  return math_max(ceiling, math_min(melody + 16, kKeyboardTop));
}

double resolve_basic_triads_compact_upper_support_max_pitch(const BasicTriadsCompactUpperArgs& args) {
  if (args.canonicalSide == VoiceDir::Below) return args.defaultMaxPitch;
  return register_lift(compact_upper_unlifted(args), args.melodyPitch);
}

double resolve_basic_triads_adaptive_max_pitch(const BasicTriadsAdaptiveMaxArgs& args) {
  // The braces fill the struct by position, so this order must follow its declaration;
  // neighbouring doubles would swap without an error. An above voice is lifted inside this call
  // and again at the end, which does not add up because the lift is idempotent.
  const double c = resolve_basic_triads_compact_upper_support_max_pitch(
      {args.placement, args.voiceCount, args.voiceIdx, args.aboveVoiceCount, args.canonicalSide, args.melodyPitch,
       args.defaultMaxPitch});
  return lift_above_side(args.canonicalSide, basic_triads_adaptive_unlifted(args, c), args.melodyPitch);
}

// The listed floors fall as the melody falls. The bass is tested first because its index can also
// satisfy the tests for other voices. For "both" with 3 voices, one of them above, a melody of 50
// gives voice 1 a floor of 35 and the bass 34.
double resolve_basic_triads_adaptive_min_pitch(const std::optional<std::string>& placement, double voice_count,
                                               double voice_idx, double bass_voice_idx, double above_voice_count,
                                               double melody_pitch, double B, double U) {
  const double m = melody_pitch;
  const bool bass = voice_idx == bass_voice_idx;
  if (is(placement, "above")) return U;
  if (is(placement, "both") && voice_idx >= above_voice_count) {
    if (bass) return by_band(m, {45, 48, 52, 55}, {31, 33, 34, 35, B});
    if (voice_count >= 3 && voice_idx == above_voice_count) return by_band(m, {45, 48, 52, 55}, {33, 34, 35, 36, U});
    if (voice_count >= 3) return by_band(m, {45, 48, 52, 55}, {37, 38, 39, U, U});
    return U;
  }
  if (is(placement, "below")) {
    if (voice_count == 1) return by_band(m, {45, 48, 52, 55}, {35, 36, 37, 38, U});
    if (voice_count == 2) {
      return bass ? by_band(m, {42, 46, 50, 55}, {29, 31, 33, 35, B})
                  : by_band(m, {42, 46, 50, 55}, {33, 35, 36, 38, U});
    }
    if (voice_count >= 3) {
      if (bass) return by_band(m, {45, 48, 52, 55}, {24, 25, 27, 29, B});
      if (voice_idx == 1) return by_band(m, {45, 48, 52, 55}, {29, 31, 35, 36, U});
      return by_band(m, {45, 48, 52, 55}, {36, 37, 38, 39, U});
    }
  }
  return bass ? B : U;
}

double resolve_quartal_adaptive_above_max_pitch(const QuartalAboveMaxArgs& args) {
  const double d = args.defaultMaxPitch;
  if (args.canonicalSide == VoiceDir::Below) return d;
  const double S = args.harmonyMaxAboveStrictParallel;
  double r = d;
  // The extra reach needs a lone voice and a melody at or over S. With S at 96 and a default of
  // 88, melody 95 leaves 88 and 96 gives 108, before the lift.
  if (is(args.placement, "above") && args.voiceCount == 1 && args.voiceIdx == 0 && args.melodyPitch >= S &&
      args.aboveVoiceCount.value_or(1) >= 1)
    r = math_max(d, S + 12);
  return register_lift(r, args.melodyPitch);
}

double resolve_quartal_adaptive_below_max_pitch(const QuartalBelowMaxArgs& args) {
  const double m = args.melodyPitch;
  const double d = args.defaultMaxPitch;
  const double S = args.harmonyMaxAboveStrictParallel;
  if (!is(args.placement, "below") || !(m >= 88)) return d;
  const double n = args.belowVoiceCount;
  const std::optional<double>& j = args.belowVoiceIndex;
  // An empty index never equals 0.0 or 1.0, so without one only a group of one gets a row. With S
  // at 96 and melody 95, the first voice's candidate is 90 and the middle of three gets 86.
  if (n == 1 || ((n == 2 || n == 3) && j == 0.0)) return math_max(d, math_min(m - 5, S));
  if (n == 3 && j == 1.0) return math_max(d, math_min(m - 9, S - 3));
  return d;
}

// The first value of the pair is the floor, the only part resolve_quartal_adaptive_min_pitch uses.
// For three voices and melody 48, places 0, 1 and 2 give 35, 31 and 28; over 55 they give U, U and
// B.
std::pair<double, double> resolve_quartal_below_subgroup_min_pitch(const std::optional<std::string>& placement,
                                                                   double n, double j, double m, double B, double U) {
  if (n >= 3) {
    const double lowest = j >= 2 ? B : U;
    const double floors[3][3] = {{33, 35, 36}, {30, 31, 33}, {26, 28, 30}};
    const std::size_t row = j == 0 ? 0 : (j == 1 ? 1 : 2);
    if (row == 2 && !(j >= 2)) return {U, 55};  // a fractional or negative place: no listed row
    if (m <= 45) return {floors[row][0], 45};
    if (m <= 50) return {floors[row][1], 50};
    if (m <= 55) return {floors[row][2], 55};
    return {lowest, 55};
  }
  if (n == 2) {
    if (j == 0) return m <= 47 ? std::pair<double, double>{36, 47} : std::pair<double, double>{U, 47};
    return m <= 52 ? std::pair<double, double>{31, 52} : std::pair<double, double>{math_max(31, B), B};
  }
  const double band = is(placement, "both") ? 64 : 52;
  return m <= band ? std::pair<double, double>{math_max(31, B), B} : std::pair<double, double>{U, 52};
}

double resolve_quartal_adaptive_min_pitch(std::optional<double> above_voice_count,
                                          const std::optional<std::string>& placement, double voice_count,
                                          double voice_idx, const std::optional<std::vector<VoiceDir>>& sides,
                                          double melody_pitch, double B, double U, bool enabled) {
  if (!enabled) return U;
  double place = -1;
  double size = 0;
  // Explicit sides are used only when there is one per voice. The place is the rank among the
  // Below entries: above, below, below puts voice 2 at place 1 in a group of 2.
  if (sides && static_cast<double>(sides->size()) == voice_count) {
    for (std::size_t i = 0; i < sides->size(); ++i) {
      if ((*sides)[i] != VoiceDir::Below) continue;
      if (static_cast<double>(i) == voice_idx) place = size;
      size += 1;
    }
  } else {
    // The voices above the melody are the first ones, so the group below is
    // the index range [k, count).
    const double truncated = std::trunc(voice_count);
    const double count = truncated > 0 ? truncated : 0;
    double k = 0;
    if (is(placement, "both")) {
      k = leading_count(above_voice_count.value_or(1), count);
    } else if (is(placement, "above")) {
      k = leading_count(math_max(0, math_min(voice_count, above_voice_count.value_or(voice_count))), count);
    }
    size = count - k;
    // A fractional index, or one outside the group, leaves place at -1 and so yields U. Four
    // voices with one above put voice 3 at place 2 in a group of 3.
    if (voice_idx >= k && voice_idx < count && std::trunc(voice_idx) == voice_idx) place = voice_idx - k;
  }
  if (place < 0) return U;
  return resolve_quartal_below_subgroup_min_pitch(placement, size, place, melody_pitch, B, U).first;
}

double resolve_smooth_pop_adaptive_above_max_pitch(const SmoothPopAboveMaxArgs& args) {
  const double m = args.melodyPitch;
  const double d = args.defaultMaxPitch;
  const double S = args.harmonyMaxAboveStrictParallel;
  if (args.canonicalSide == VoiceDir::Below) {
    if (is(args.placement, "below") || m < 88) return d;
    return max3(d, math_min(86, m - 3), math_min(96, m - 4));
  }
  const bool above = is(args.placement, "above");
  if (!above && !is(args.placement, "both")) return register_lift(d, m);

  double k = 0;
  // A finite count is truncated and held within the voice count. A result of 0 means all voices
  // for "above", while for "both" the last step turns it into 1.
  if (args.aboveVoiceCount && std::isfinite(*args.aboveVoiceCount)) {
    k = math_max(0, math_min(args.voiceCount, std::trunc(*args.aboveVoiceCount)));
    if (above && k == 0) k = args.voiceCount;
  } else {
    k = above ? args.voiceCount : 1;
  }
  if (k < 1) k = 1;
  if (args.voiceIdx >= k) return register_lift(d, m);

  // Stands before the general return because that one caps at 108, while a melody of 105 reaches
  // 112 here.
  if (above && args.voiceCount == 2 && args.voiceIdx == 1 && k >= 2 && m >= 105)
    return register_lift(math_max(math_min(108, math_max(d, S + 16)), math_min(112, m + 7)), m);
  // The cap comes before the lift and also limits the row's larger terms, so a row value of 112
  // becomes 108.
  return register_lift(math_min(108, smooth_pop_row(args, k)), m);
}

double resolve_smooth_pop_adaptive_below_max_pitch(std::uint8_t role, double m, double d) {
  // Each role keeps a wider gap under the melody. At 95, roles 0, 1 and 2 give 91, 88 and 85, and
  // higher roles give 83, so a default of 84 wins there.
  if (m < 84) return d;
  switch (role) {
    case 0:
      return math_max(d, math_min(96, m - 4));
    case 1:
      return math_max(d, math_min(93, m - 7));
    case 2:
      return math_max(d, math_min(90, m - 10));
    default:
      return math_max(d, math_min(88, m - 12));
  }
}

double resolve_counterpoint_adaptive_above_max_pitch(const CounterpointAboveMaxArgs& args) {
  return register_lift(counterpoint_unlifted(args), args.melodyPitch);
}

double resolve_classic_harmony_3rds_adaptive_max_pitch(const ClassicHarmony3rdsMaxArgs& args) {
  const double m = args.melodyPitch;
  const double d = args.defaultMaxPitch;
  const bool above_side = args.canonicalSide == VoiceDir::Above;
  // This row holds at any melody pitch: with a default of 84, a melody of 90 gives 95 to the above
  // voice and 87 to the other. No register lift follows.
  if (is(args.placement, "both") && args.voiceCount == 2)
    return above_side ? math_max(d, math_min(108, m + 5)) : math_max(d, math_min(108, m - 3));
  if (is(args.placement, "above") && args.voiceCount == 1 && above_side && m >= 95)
    return math_max(d, math_min(100, m + 4));
  return d;
}

}  // namespace harmony_core::engine::output_adapter_range_semantics
