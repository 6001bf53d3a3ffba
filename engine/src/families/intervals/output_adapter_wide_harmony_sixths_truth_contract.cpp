/*
 * Decides, for one or two harmony voices around a melody note, which sixth (8 or 9 semitones) and
 * which supporting chord tone fit the scale and chord. The choice is a variant of exact sixth,
 * anchored triad, rescue by a fifth, split support or a named fallback. The role functions then
 * turn that choice into the absolute gaps a given voice may take, and nullopt means no preference.
 * Nothing is stored between calls; the one outside input is the fifth rescue switch, which callers
 * can also pass in or force on.
 */
#include "families/intervals/output_adapter_wide_harmony_sixths_truth_contract.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "request/defaults.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_wide_harmony_sixths_truth_contract {

namespace {

// The second remainder folds negative pitches into 0 to 11: -3 stays -3 after the first, becomes 9
// after adding 12 and remains 9.
double pc(double p) { return jsmath::js_rem12(jsmath::js_rem12(p) + 12); }

// An absent set contains nothing, so callers that want "no scale" to mean "no restriction" must
// test the set before negating this.
bool has(const PcSet& set, double value) {
  return set && std::find(set->begin(), set->end(), value) != set->end();
}

double toward(std::string_view side, double melody, double gap) {
  return side == "above" ? melody + gap : melody - gap;
}

// The pair at distance d of two voices on opposite sides is harsh.
bool harsh_split(double d) {
  // For whole distances this leaves 1, 2, 6, 10, 11, 13 and 14 as harsh; an octave (12) passes,
  // and so does everything from 15 up.
  const double c = jsmath::js_rem12(d);
  if (d <= 8 && (c == 1 || c == 6 || c == 11)) return true;
  return d <= 14 && (c == 1 || c == 2 || c == 10 || c == 11);
}

// The sixths on that side whose pitch class is in the scale, smaller first. The list can hold
// none, one or both, and is empty without a scale.
std::vector<double> scale_sixths(const PcSet& scale, std::string_view side, double melody) {
  std::vector<double> out;
  if (!scale) return out;
  for (const double g : {8.0, 9.0})
    if (has(scale, pc(toward(side, melody, g)))) out.push_back(g);
  return out;
}

// A side counts as decided only when exactly one sixth fits; with both 8 and 9 in the scale there
// is no anchor.
std::optional<double> unique(const std::vector<double>& list) {
  if (list.size() != 1) return std::nullopt;
  return list[0];
}

// Collects every pairing of one voice above with one below, prices each and takes the cheapest.
// With scale 0 2 4 5 7 9 11, chord 0 4 7 and melody 60, the sixths are 9 above and 8 below. The
// sixth pair costs 40, support 5 below costs 80 because 9 + 5 = 14 is harsh, and the fifth above
// (67) costs 20, so the voices land on 67 and 52.
WideHarmonySixthsPreferredTruth split_support(const PcSet& scale, const PcSet& chord, double melody) {
  struct Candidate {
    std::string_view anchor;
    double above, below, cost;
  };
  const std::vector<double> a_list = scale_sixths(scale, "above", melody);
  const std::vector<double> b_list = scale_sixths(scale, "below", melody);
  const auto sa = unique(a_list);
  const auto sb = unique(b_list);
  std::vector<Candidate> candidates;
  for (const double a : a_list)
    for (const double b : b_list) candidates.push_back({"above", a, b, harsh_split(a + b) ? 120.0 : 40.0});
  if (sa) {
    const auto g = resolve_triad_support_gap_from_chord_set(scale, chord, "below", melody, *sa);
    // The resolver measured the sixth on the support's side, but here the sixth lies on the other
    // side of the melody, so a support that doubles its pitch class must be rejected separately.
    if (g && pc(melody - *g) != pc(melody + *sa))
      candidates.push_back({"above", *sa, *g, harsh_split(*sa + *g) ? 80.0 : 0.0});
  }
  if (sb) {
    const auto g = resolve_triad_support_gap_from_chord_set(scale, chord, "above", melody, *sb);
    if (g && pc(melody + *g) != pc(melody - *sb))
      candidates.push_back({"below", *g, *sb, harsh_split(*sb + *g) ? 80.0 : 0.0});
  }
  // A fifth in both chord and scale costs 20 and beats a pair of sixths at 40; outside the chord
  // it costs 140, and leaving the scale adds 220.
  const auto fifth_cost = [&](double f) {
    return ((scale && !has(scale, f)) ? 220.0 : 0.0) + (has(chord, f) ? 20.0 : 140.0);
  };
  if (sa && chord) candidates.push_back({"above", *sa, 7, fifth_cost(pc(melody - 7))});
  if (sb && chord) candidates.push_back({"below", 7, *sb, fifth_cost(pc(melody + 7))});
  // The sort must be stable: on equal cost the earlier candidate wins, so an anchor above is
  // preferred to the same kind of anchor below.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& x, const Candidate& y) { return x.cost < y.cost; });
  if (candidates.empty())
    return SixthsBoundedFallback{"split-sixth-support", scale ? "split-support-blocked" : "missing-scale-truth"};
  const Candidate& best = candidates.front();
  return SplitSixthSupport{std::string(best.anchor), best.above, best.below};
}

}  // namespace

std::string_view wide_harmony_sixths_truth_name(const WideHarmonySixthsPreferredTruth& truth) {
  static constexpr std::string_view kNames[] = {"exact-sixth", "sixth-anchored-triad", "above-support-rescue",
                                                "split-sixth-support", "bounded-fallback"};
  // Indexed by the variant's active alternative, so the names must stay in the order in which the
  // variant declares its types.
  return kNames[truth.index()];
}

bool wide_harmony_sixths_fifth_rescue_active() { return defaults::switches::sixths_fifth_rescue(); }

// Returns the smallest gap of 3, 4 or 5 that lands on a chord tone. A chord is required, while a
// missing scale merely lifts the scale test.
std::optional<double> resolve_triad_support_gap_from_chord_set(const PcSet& scale, const PcSet& chord,
                                                               std::string_view side, double melody,
                                                               double sixth_gap) {
  if (!chord) return std::nullopt;
  const double m = pc(melody);
  const double d = pc(toward(side, melody, sixth_gap));
  for (const double g : {3.0, 4.0, 5.0}) {
    const double f = pc(toward(side, melody, g));
    if (scale && !has(scale, f)) continue;
    if (has(chord, f) && f != m && f != d) return g;
  }
  return std::nullopt;
}

// For whole gaps this rejects differences of 0, 1, 2 and 6. Support 3 under a sixth of 9 fails (6
// apart), while 4 under 9 passes (5 apart).
bool is_safe_same_side_pair(double a, double b) {
  const double d = std::fabs(b - a);
  const double c = jsmath::js_rem12(d);
  if (d <= 2) return false;
  if (d <= 8 && (c == 1 || c == 6 || c == 11)) return false;
  return !(d <= 6 && (c == 1 || c == 2 || c == 10 || c == 11));
}

// Returns nullopt for an unsupported placement or voice count, and a fallback with a reason when
// the request is valid but undecidable. The flag affects only the single voice above; the
// two-voice rescue further down ignores it.
std::optional<WideHarmonySixthsPreferredTruth> resolve_wide_harmony_sixths_preferred_truth_impl(
    std::string_view placement, Pitches scale_pitches, Pitches chord_pitches, double voice_count, double melody,
    bool fifth_rescue) {
  const bool both = placement == "both";
  const bool one_side = placement == "above" || placement == "below";
  if (!(both || one_side) || (voice_count != 1 && voice_count != 2)) return std::nullopt;
  const PcSet scale = to_pc_set(scale_pitches);
  const PcSet chord = to_pc_set(chord_pitches);
  const std::string side = placement == "above" ? "above" : "below";
  if (voice_count == 1) {
    if (both) return SixthsBoundedFallback{"exact-sixth", "ui-disabled-placement"};
    const auto s = unique(scale_sixths(scale, placement, melody));
    // The same reason covers an absent scale and a scale that holds neither or both sixths.
    if (!scale || !s) return SixthsBoundedFallback{"exact-sixth", "missing-scale-truth"};
    // Swaps the major sixth for a fifth when the chord has the melody, its minor third and its
    // fifth but not the sixth. Melody 69 with chord 9 0 4 and a scale holding 6 but not 5 gets 76
    // instead of 78.
    if (fifth_rescue && placement == "above" && *s == 9 && chord && has(chord, pc(melody)) &&
        has(chord, pc(melody + 3)) && has(chord, pc(melody + 7)) && !has(chord, pc(melody + 9)) &&
        has(scale, pc(melody + 7)))
      return AboveSupportRescue{std::nullopt, "above", 7};
    return ExactSixth{side, *s};
  }
  if (both) return split_support(scale, chord, melody);
  const auto s = unique(scale_sixths(scale, placement, melody));
  if (!scale || !s) return SixthsBoundedFallback{"sixth-anchored-triad", "missing-scale-truth"};
  const auto o = resolve_triad_support_gap_from_chord_set(scale, chord, placement, melody, *s);
  if (!o) return SixthsBoundedFallback{"sixth-anchored-triad", "missing-triad-support"};
  // With supports of 3 to 5 and sixths of 8 or 9, this holds only for support 3 with sixth 9,
  // which are 6 apart, whereas 3 and 7 are 4 apart.
  if (chord && is_safe_same_side_pair(*o, 7) && !is_safe_same_side_pair(*o, *s)) {
    const double dir = placement == "above" ? 1 : -1;
    if (has(chord, pc(melody + dir * *o)) && has(chord, pc(melody + dir * 7)) && !has(chord, pc(melody + dir * *s)) &&
        has(scale, pc(melody + dir * 7)) && (placement != "below" || melody - (*s + 12) < 33))
      return AboveSupportRescue{*o, side, 7};
  }
  return SixthAnchoredTriad{side, *o, *s};
}

std::optional<WideHarmonySixthsPreferredTruth> resolve_wide_harmony_sixths_preferred_truth(
    std::string_view placement, Pitches scale, Pitches chord, double voice_count, double melody) {
  return resolve_wide_harmony_sixths_preferred_truth_impl(placement, scale, chord, voice_count, melody,
                                                          wide_harmony_sixths_fifth_rescue_active());
}

std::optional<WideHarmonySixthsPreferredTruth> resolve_wide_harmony_sixths_preferred_truth_historical_sanction(
    std::string_view placement, Pitches scale, Pitches chord, double voice_count, double melody) {
  return resolve_wide_harmony_sixths_preferred_truth_impl(placement, scale, chord, voice_count, melody, true);
}

// Maps the chosen truth to the gaps for one role, measured from the melody. A role on the wrong
// side, or a missing index where two voices share a side, yields nullopt.
std::optional<std::vector<double>> resolve_wide_harmony_sixths_preferred_role_absolute_gaps_with_seam(
    std::string_view placement, Pitches scale, Pitches chord, double voice_count, double melody,
    std::optional<double> role_index, std::string_view role_side, bool fifth_rescue) {
  using Gaps = std::vector<double>;
  const auto truth =
      resolve_wide_harmony_sixths_preferred_truth_impl(placement, scale, chord, voice_count, melody, fifth_rescue);
  if (!truth) return std::nullopt;
  if (const auto* t = std::get_if<ExactSixth>(&*truth)) {
    if (role_side == t->side) return Gaps{t->gap};
    return std::nullopt;
  }
  if (const auto* t = std::get_if<SixthAnchoredTriad>(&*truth)) {
    if (role_side != t->side || !role_index) return std::nullopt;
    const double o = t->supportGap;
    const double s = t->sixthGap;
    if (placement == "below") {
      if (*role_index == 0) return Gaps{s};
      // Below the melody the first role keeps the sixth, and the second goes an octave further
      // down. Support 4 with sixth 8 offers 16 or 20, so melody 60 gives 52, then 44 or 40. When
      // support and sixth clash, only the lowered sixth remains.
      if (*role_index == 1) return is_safe_same_side_pair(o, s) ? Gaps{o + 12, s + 12} : Gaps{s + 12};
      return std::nullopt;
    }
    if (*role_index == 0) return Gaps{o};
    if (*role_index == 1) return Gaps{s};
    return std::nullopt;
  }
  if (const auto* t = std::get_if<AboveSupportRescue>(&*truth)) {
    if (role_side != t->side) return std::nullopt;
    // A single voice takes the fifth whatever its index, because that truth carries no support
    // gap.
    if (voice_count == 1) return Gaps{t->rescueGap};
    if (role_index && *role_index == 0 && t->supportGap) return Gaps{*t->supportGap};
    if (role_index && *role_index == 1) return Gaps{t->rescueGap};
    return std::nullopt;
  }
  // Each side has one voice here, so the role index is not consulted.
  if (const auto* t = std::get_if<SplitSixthSupport>(&*truth))
    return Gaps{role_side == "above" ? t->aboveGap : t->belowGap};
  // A bounded fallback ends here, so its reason is dropped and callers see the same nullopt as for
  // an unsupported request.
  return std::nullopt;
}

std::optional<std::vector<double>> resolve_wide_harmony_sixths_preferred_role_absolute_gaps(
    std::string_view placement, Pitches scale, Pitches chord, double voice_count, double melody,
    std::optional<double> role_index, std::string_view role_side) {
  return resolve_wide_harmony_sixths_preferred_role_absolute_gaps_with_seam(
      placement, scale, chord, voice_count, melody, role_index, role_side, wide_harmony_sixths_fifth_rescue_active());
}

std::optional<std::vector<double>> resolve_wide_harmony_sixths_preferred_role_absolute_gaps_historical_sanction(
    std::string_view placement, Pitches scale, Pitches chord, double voice_count, double melody,
    std::optional<double> role_index, std::string_view role_side) {
  return resolve_wide_harmony_sixths_preferred_role_absolute_gaps_with_seam(placement, scale, chord, voice_count,
                                                                            melody, role_index, role_side, true);
}

}  // namespace harmony_core::engine::output_adapter_wide_harmony_sixths_truth_contract
