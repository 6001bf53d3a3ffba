/*
 * Decides, for one melody note, at which distances one or two harmony voices should stand, and
 * tells a given voice which distance to keep. Scale and chord pitches are first reduced to
 * pitch-class sets. One voice, or a pair on the same side, then goes through fixed tests in order,
 * while a pair around the melody goes through a small cost search. The outcome is a variant, which
 * the role lookup turns into a single gap or none. Nothing is stored between calls.
 */
#include "families/intervals/output_adapter_classic_harmony_3rds_truth_contract.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_classic_harmony_3rds_truth_contract {

namespace {

[[gnu::always_inline]] inline double pc(double p) { return jsmath::js_pitch_class(p); }

[[gnu::always_inline]] inline bool has(const PcSet& set, double value) {
  return set && std::find(set->begin(), set->end(), value) != set->end();
}

// Small distances are judged more strictly: 2 is harsh only up to 6, while 1 and 6 are harsh up to
// 8. The resolver below can pass differences from 3 to 6, and of these only 6 is harsh, from an
// outer gap of 9 over an inner gap of 3.
bool harsh_pair(double d) {
  const double r = jsmath::js_rem12(d);
  if (d <= 8 && (r == 1 || r == 6 || r == 11)) return true;
  return d <= 6 && (r == 1 || r == 2 || r == 10 || r == 11);
}

CompactSplit split_search(const PcSet& scale, const PcSet& chord, double melody) {
  static constexpr std::pair<double, double> kPairs[] = {{3, 4}, {3, 5}, {4, 3}, {4, 4},
                                                         {4, 5}, {5, 3}, {5, 4}};
  double best_cost = std::numeric_limits<double>::infinity();
  CompactSplit best;
  for (const auto& [up, low] : kPairs) {
    const double cost = compact_split_cost(scale, chord, melody, up, low);
    // The margin lets the earlier pair win a tie, so the order of kPairs matters. Without scale
    // and chord, {3, 4} and {4, 3} both cost 2.45 and {3, 4} is kept.
    if (cost + 1e-6 < best_cost) {
      best_cost = cost;
      best = {up, low};
    }
  }
  return best;
}

}  // namespace

// An absent set adds nothing to the cost. With melody 64, the C major scale and the chord C E G,
// gaps 3 up and 4 down reach G and C; all three classes are held, so the cost is 0.35 * 7 - 48 =
// -45.55.
double compact_split_cost(const PcSet& scale, const PcSet& chord, double melody, double upper_gap,
                          double lower_gap) {
  const double m = pc(melody);
  const double u = pc(melody + upper_gap);
  const double l = pc(melody - lower_gap);
  double cost = 0;
  if (scale) {
    if (!has(scale, u)) cost += 8;
    if (!has(scale, l)) cost += 10;
  }
  if (chord) {
    if (!has(chord, u)) cost += 30;
    if (!has(chord, l)) cost += 30;
    // The distinct classes of the three that the chord holds.
    double in_chord[3];
    // The melody's own class counts as well, and a class reached twice counts once, as when the
    // two gaps add up to 12.
    std::size_t held = 0;
    for (const double x : {m, u, l})
      if (has(chord, x) && std::find(in_chord, in_chord + held, x) == in_chord + held) in_chord[held++] = x;
    if (held == 3)
      cost -= 48;
    else if (held == 2)
      cost -= 10;
    else
      cost += 32;
  }
  if (upper_gap == 5) cost += 2;
  if (lower_gap == 5) cost += 2;
  return cost + 0.35 * (upper_gap + lower_gap);
}

std::string_view classic_harmony_3rds_truth_name(const ClassicHarmony3rdsPreferredTruth& truth) {
  // The entries must keep the order of the variant's alternatives, because the index picks the
  // name.
  static constexpr std::string_view kNames[] = {"exact-third", "close-triad", "compact-split", "bounded-fallback"};
  return kNames[truth.index()];
}

PcSet to_pc_set(Pitches pitches) {
  // An empty list becomes an absent set, so later tests skip the constraint instead of failing
  // every pitch against it.
  if (!pitches || pitches->empty()) return std::nullopt;
  std::vector<double> out;
  for (const double p : *pitches) {
    const double c = pc(p);
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

std::optional<double> resolve_exact_third_gap_from_scale_set(const PcSet& scale, bool above, double melody) {
  if (!scale || scale->empty()) return std::nullopt;
  std::optional<double> found;
  int count = 0;
  for (const double gap : {3.0, 4.0}) {
    if (has(scale, pc(above ? melody + gap : melody - gap))) {
      found = gap;
      ++count;
    }
  }
  // Both thirds in the scale are as undecided as neither. Above melody 61 in C major, 64 and 65
  // both fit, so there is no exact third; above 60 only 64 fits and the gap is 4.
  if (count != 1) return std::nullopt;
  return found;
}

bool resolve_same_side_harshness_escape_gap(const PcSet& scale, const PcSet& chord, bool above, double melody,
                                            double outer_gap) {
  if (!chord || chord->empty()) return false;
  const double fourth = pc(above ? melody + 5 : melody - 5);
  if (scale && !has(scale, fourth)) return false;
  if (!has(chord, fourth)) return false;
  if (!(outer_gap > 5)) return false;
  // What remains between the fourth and the outer voice must itself pass the limits of harsh_pair
  // and exceed 2: an outer gap of 9 leaves 4 and passes, 7 leaves 2 and fails.
  const double e = outer_gap - 5;
  const double r = jsmath::js_rem12(e);
  if (!(e > 2)) return false;
  if (e <= 8 && (r == 1 || r == 6 || r == 11)) return false;
  return !(e <= 6 && (r == 1 || r == 2 || r == 10 || r == 11));
}

std::optional<ClassicHarmony3rdsPreferredTruth> resolve_classic_harmony_3rds_preferred_truth(
    std::string_view placement, Pitches scale_pitches, Pitches chord_pitches, double voice_count, double melody) {
  if (voice_count != 1 && voice_count != 2) return std::nullopt;
  const bool both = placement == "both";
  if (!both && placement != "above" && placement != "below") return std::nullopt;
  const PcSet scale = to_pc_set(scale_pitches);
  const PcSet chord = to_pc_set(chord_pitches);
  const bool above = placement == "above";
  if (voice_count == 1) {
    if (both) return BoundedFallback{0, false};
    if (const auto gap = resolve_exact_third_gap_from_scale_set(scale, above, melody)) return ExactThird{above, *gap};
    return BoundedFallback{1, false};
  }
  if (both) return split_search(scale, chord, melody);
  const auto inner = resolve_exact_third_gap_from_scale_set(scale, above, melody);
  if (!inner) return BoundedFallback{1, true};
  if (!chord) return BoundedFallback{2, true};
  std::optional<double> outer;
  // The smallest gap that lands on a chord tone wins, so 7 is taken even if 8 or 9 would fit too.
  for (const double gap : {7.0, 8.0, 9.0}) {
    if (has(chord, pc(above ? melody + gap : melody - gap))) {
      outer = gap;
      break;
    }
  }
  if (!outer) return BoundedFallback{2, true};
  // Melody 62 above in C major with the chord G B D gives inner 3 and outer 9. Their difference of
  // 6 is harsh and the fourth, G, is in scale and chord, so reason 3 is returned.
  if (harsh_pair(*outer - *inner) && resolve_same_side_harshness_escape_gap(scale, chord, above, melody, *outer))
    return BoundedFallback{3, true};
  return CloseTriad{above, *inner, *outer};
}

std::optional<std::vector<double>> resolve_classic_harmony_3rds_preferred_role_absolute_gaps(
    std::string_view placement, Pitches scale, Pitches chord, double voice_count, double melody, double role_index,
    bool role_above, bool pair_role) {
  return classic_harmony_3rds_preferred_role_absolute_gaps(
      resolve_classic_harmony_3rds_preferred_truth(placement, scale, chord, voice_count, melody), role_index, role_above,
      pair_role);
}

std::optional<std::vector<double>> classic_harmony_3rds_preferred_role_absolute_gaps(
    const std::optional<ClassicHarmony3rdsPreferredTruth>& truth, double role_index, bool role_above, bool pair_role) {
  if (!truth) return std::nullopt;
  if (const auto* t = std::get_if<ExactThird>(&*truth)) {
    if (role_above == t->above) return std::vector<double>{t->gap};
    return std::nullopt;
  }
  if (const auto* t = std::get_if<CloseTriad>(&*truth)) {
    if (role_above != t->above || !pair_role) return std::nullopt;
    // A NaN role index matches neither test and gets no gap.
    if (role_index == 0) return std::vector<double>{t->innerGap};
    if (role_index == 1) return std::vector<double>{t->outerGap};
    return std::nullopt;
  }
  if (const auto* t = std::get_if<CompactSplit>(&*truth))
    return std::vector<double>{role_above ? t->upperGap : t->lowerGap};
  return std::nullopt;
}

}  // namespace harmony_core::engine::output_adapter_classic_harmony_3rds_truth_contract
