/*
 * Replaces faulty chords in a three-voice arrangement, one note at a time. For a note it looks up
 * the melody pitch and the chord classes, keeps the stack if it passes a quick check, and
 * otherwise builds a short candidate list per voice and searches the combinations for the lowest
 * additive cost. Voices 0 and 1 belong above the melody and voice 2 below it; a crossing flag per
 * upper voice relaxes that rule, and the lists, the cost and the search filters must be given the
 * same flags. Notes do not influence one another, since costs compare only with the note's own
 * starting stack.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "adapter/output_adapter_range_semantics.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_line_helpers.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_shared.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_transition_candidates.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup {

namespace {

using output_adapter_smooth_pop_line_helpers::one_of;
using output_adapter_smooth_pop_pair_above_shared::has_pitch_class;
using output_adapter_smooth_pop_pair_above_shared::pitch_class;

// Compares pitch classes, so the octave does not matter; without a scale any pitch passes.
bool in_scale(const SoftRedistributionFrame& f, double x) {
  return !f.scale || has_pitch_class(*f.scale, pitch_class(x));
}

// Distances are not folded to the shorter way round: 11 stays 11 and 13 becomes 1, so a test for a
// semitone class has to list both 1 and 11.
double cls(double d) { return jsmath::js_rem12(d); }

// d <= 8 in class 1, 6 or 11.
bool harsh(double d) { return d <= 8 && one_of(cls(d), {1, 6, 11}); }

// The lists are distances from the melody in semitones. They are static because a returned
// initializer_list only points at its elements, which must outlive the call.
std::initializer_list<double> targets(std::size_t role, bool crossing) {
  static constexpr std::initializer_list<double> kLower = {3, 5, 7, 9, 12};
  static constexpr std::initializer_list<double> kLowerCrossing = {4, 5, 7, 9, 12};
  static constexpr std::initializer_list<double> kUpper = {6, 8, 10, 12, 15};
  static constexpr std::initializer_list<double> kUpperCrossing = {7, 9, 12, 15};
  if (role == 0) return crossing ? kLowerCrossing : kLower;
  return crossing ? kUpperCrossing : kUpper;
}

// Gives the gap to the nearest listed distance: 11 against 6, 8, 10, 12, 15 gives 1.
double target_fit(double d, std::initializer_list<double> list) {
  double best = std::numeric_limits<double>::infinity();
  for (const double x : list) best = std::min(best, std::fabs(d - x));
  return best;
}

// A stack stays when both upper voices are chord tones, the three voices together sound each chord
// class, and neither the distances to the melody nor the gap between the upper two is harsh.
// Beyond that, voice 2 need only lie under the melody and in the scale. A class that the melody
// alone sings does not count as sounded here.
bool stays(const SoftRedistributionFrame& f, const Stack& s, std::span<const double> pcs, double m) {
  const auto [p0, p1, p2] = s;
  if (!(p2 < m) || !has_pitch_class(pcs, pitch_class(p0)) || !has_pitch_class(pcs, pitch_class(p1))) return false;
  for (const double p : pcs)
    if (p != pitch_class(p0) && p != pitch_class(p1) && p != pitch_class(p2)) return false;
  for (const double x : s)
    if (!in_scale(f, x) || harsh(std::fabs(x - m))) return false;
  const double d = std::fabs(p0 - p1);
  // Within 5 semitones the class is the distance itself, so this adds the whole tone to the
  // semitone that harsh already refuses.
  return !harsh(d) && !(d <= 5 && one_of(cls(d), {1, 2, 10, 11}));
}

}  // namespace

double soft_redistribution_upper_ceiling(const SmoothPop3vAboveSoftRedistributionCleanupArgs& args, double voice,
                                         double m) {
  output_adapter_range_semantics::SmoothPopAboveMaxArgs a;
  if (args.placement) a.placement = std::string(*args.placement);
  a.voiceCount = 3;
  a.voiceIdx = voice;
  a.aboveVoiceCount = 2;
  a.canonicalSide = output_adapter_range_semantics::VoiceDir::Above;
  a.melodyPitch = m;
  a.defaultMaxPitch = args.rangeContext.harmonyMaxAbove;
  a.harmonyMaxAboveStrictParallel = args.harmonyMaxAboveHeadroom;
  return output_adapter_range_semantics::resolve_smooth_pop_adaptive_above_max_pitch(a);
}

std::vector<double> soft_redistribution_role_candidates(const SoftRedistributionFrame& f, std::size_t role,
                                                        std::span<const double> pcs, bool below, double r, double m,
                                                        bool crossing, double ceiling) {
  namespace lh = output_adapter_smooth_pop_line_helpers;
  // An upper voice is sought near its present pitch and at set distances over the melody; a
  // crossing one also gets starting points under it.
  const std::vector<double> pool =
      below      ? lh::stack_role_pool(r, {r, m - 4, m - 7, m - 10}, pcs)
      : crossing ? lh::stack_role_pool(r, {r, m + 3, m + 6, m - 2, m - 5, m - 8, m - 12, m - 15}, pcs)
                 : lh::stack_role_pool(r, {r, m + 3, m + 6, m + 9}, pcs);
  const double floor = below ? f.floorBass : f.floorUpper;
  const double top = below ? f.ceilingBelow : ceiling;
  std::vector<std::pair<double, double>> kept;
  for (const double c : pool) {
    if (!(c >= floor && c <= top) || !in_scale(f, c)) continue;
    if (below ? !(c < m) : crossing ? c == m : !(c > m)) continue;
    double key = std::fabs(c - r);
    if (below) {
      // Voice 2 is pushed to at least 4 under the melody: at m - 2 the key grows by 28.
      key += 14 * std::max(c - m + 4, 0.0);
    } else {
      // Fit to a target outweighs a small move. With r = 67, m = 60 and role 0, pitch 69 has key
      // 2, while 68 has 1 + 9 = 10 although it is nearer.
      key += 9 * target_fit(std::fabs(c - m), targets(role, crossing));
      if (crossing && c > m && c - m < 3) key += 90;
      if (crossing && c < m && m - c < 3) key += 120;
    }
    kept.emplace_back(key, c);
  }
  // The cut to 14 bounds the later search at 14 * 14 * 14 = 2744 stacks.
  return lh::best_by_key(std::move(kept), 14, r);
}

double soft_redistribution_stack_cost(const SoftRedistributionFrame& f, const Stack& s, const Stack& start,
                                      std::span<const double> pcs, double m, bool cross0, bool cross1) {
  const auto [c0, c1, c2] = s;
  double cost = 0;
  for (const double p : pcs) {
    const bool sounded = p == pitch_class(c0) || p == pitch_class(c1) || p == pitch_class(c2);
    if (!sounded) cost += 140;
    // A missing class costs 340 in all, or 140 when the melody sings it.
    if (!sounded && p != pitch_class(m)) cost += 200;
  }
  cost += 1.1 * (std::fabs(c0 - start[0]) + std::fabs(c1 - start[1]) + std::fabs(c2 - start[2]));
  for (std::size_t v = 0; v < 3; ++v) {
    if (f.scale && !in_scale(f, s[v])) cost += 1200;
    if (!has_pitch_class(pcs, pitch_class(s[v]))) cost += v < 2 ? 280 : 120;
  }
  for (std::size_t v = 0; v < 2; ++v) {
    const double x = s[v];
    const bool crossing = v == 0 ? cross0 : cross1;
    const double d = std::fabs(x - m);
    cost += 12 * target_fit(d, targets(v, crossing));
    if (crossing) {
      if (x == m) cost += 1400;
      if (x > m && x - m < 3) cost += 220;
      if (x <= m) cost += m - x < 3 ? 360 : m - x < 5 ? 140 : 0;
    } else if (x <= m) {
      cost += 1800;
    }
    if (harsh(d)) cost += 960;
    if (d <= 5 && one_of(cls(d), {2, 10})) cost += 240;
    if (x >= 79) cost += 70 + 18 * (x - 79);
  }
  {
    const double d = std::fabs(c2 - m);
    if (c2 >= m) cost += 1800;
    // This also holds for a voice at or over the melody, which therefore pays 2300.
    if (m - c2 < 3) cost += 500;
    if (harsh(d)) cost += 700;
    if (d <= 6 && one_of(cls(d), {1, 2, 10, 11})) cost += 220;
  }
  const double g = std::fabs(c1 - c0);
  const double r = cls(g);
  if (c0 == c1) cost += 900;
  if (harsh(g)) cost += 1100;
  if (g <= 6 && one_of(r, {1, 2, 10, 11})) cost += 260;
  for (const double x : {c0, c1}) {
    const double d = std::fabs(x - c2);
    if (x == c2) cost += 320;
    if (harsh(d)) cost += 260;
    if (d <= 6 && one_of(cls(d), {1, 2, 10, 11})) cost += 100;
  }
  if (c1 <= c0) cost += 1600;
  if (g <= 2) cost += 360;
  // The terms for the gap between the upper voices pile up: a semitone pays 1100 + 260 + 360 +
  // 1100 + 260 = 3080, before the high-register extra.
  if (g <= 8 && one_of(r, {1, 6, 11})) cost += 1100;
  if (g <= 5 && one_of(r, {1, 2, 10, 11})) cost += 260;
  if (std::max(c0, c1) >= 74 && g <= 3) cost += 260;
  return cost;
}

// Re-voices the soft-redistributed stacks that are incomplete, out of scale,
// on the wrong side or harsh; near the top an upper voice may cross under
// the melody.
void run_output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPop3vAboveSoftRedistributionCleanupArgs& args) {
  if (!args.preset || *args.preset != "smooth-pop-chords" || voice_count != 3 || voices.size() != 3 ||
      args.melodyNotes.empty() || !args.placement || args.chordStates.empty())
    return;
  if (!output_adapter_smooth_pop_line_helpers::soft_redistributed_two_above(args.aboveVoiceCount, args.placement))
    return;
  SoftRedistributionFrame f;
  f.scale = output_adapter_smooth_pop_pair_above_transition::transition_scale_set(args.scalePitchClasses);
  f.floorBass = args.harmonyMinPitchBass;
  f.floorUpper = args.harmonyMinPitchUpper;
  f.ceilingBelow = output_adapter_range_policy::get_voice_max_pitch(args.rangeContext,
                                                                    output_adapter_range_policy::VoiceDir::Below, 2);
  const std::vector<output_adapter_chord_metadata::MetaChordState> chords(args.chordStates.begin(),
                                                                          args.chordStates.end());
  const output_adapter_chord_metadata::ChordStateLookup lookup(chords);
  const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const Stack start{voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
    const double t = voices[0].notes[i].start;
    const double m = output_adapter_smooth_pop_line_helpers::melody_pitch_for_note(args.melodyNotes, i, t);
    const std::vector<double> pcs =
        output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(lookup, i, t, args.tonic.value_or(0)).pcs;
    if (pcs.empty()) continue;
    const double cap0 = soft_redistribution_upper_ceiling(args, 0, m);
    const double cap1 = soft_redistribution_upper_ceiling(args, 1, m);
    // Crossing opens when the voice already sits at or under the melody, or when its ceiling
    // leaves at most 4 semitones over it: ceiling 76 allows it at melody 72 but not at 71.
    const bool f0 = start[0] <= m || cap0 - 4 <= m;
    const bool f1 = start[1] <= m || cap1 - 4 <= m;
    if (stays(f, start, pcs, m)) continue;
    const auto k0 = soft_redistribution_role_candidates(f, 0, pcs, false, start[0], m, f0, cap0);
    const auto k1 = soft_redistribution_role_candidates(f, 1, pcs, false, start[1], m, f1, cap1);
    const auto k2 = soft_redistribution_role_candidates(f, 2, pcs, true, start[2], m, false, 0);
    // The starting stack has no movement cost, so a replacement must earn back its own movement
    // before it counts as a saving.
    const double base = soft_redistribution_stack_cost(f, start, start, pcs, m, f0, f1);
    // The filters state as hard rules what the cost merely penalises: the side of the melody, and
    // voice 1 over voice 0.
    const auto [best, best_cost] = output_adapter_smooth_pop_line_helpers::cheapest_stack(
        k0, k1, k2, start, base, [&](double c0) { return c0 != m && (f0 || !(c0 < m)); },
        [&](double c0, double c1) { return c1 > c0 && c1 != m && (f1 || !(c1 < m)); },
        [&](double c2) { return c2 < m; },
        [&](const Stack& s) { return soft_redistribution_stack_cost(f, s, start, pcs, m, f0, f1); });
    if (best != start && soft_redistribution_saving_enough(base - best_cost, f0 || f1))
      for (std::size_t v = 0; v < 3; ++v) voices[v].notes[i].pitch = best[v];
  }
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup
