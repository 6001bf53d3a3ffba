/*
 * Reworks a finished two-voice harmony so that voices[0] lies a third above the melody and
 * voices[1] a third below, with few wide steps. The entry point at the end builds one context and
 * then runs the stages in a fixed order, each reading and rewriting the pitches in the same voices
 * vector. Cost functions rank the pairs: lower is better and infinity rules a pair out. The second
 * stage also gathers a state for each position that has a chord; the third and fourth stages reuse
 * these but read the current pitches again, since earlier writes may have moved them. Work is
 * charged before the pass and before each leap window, and a refused charge leaves the pitches as
 * they stand at that moment.
 */
#include "families/intervals/final_pass_simple_harmony_3rds_2v_both.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

#include "request/work_count.hpp"
#include "adapter/final_pass_sequence_optimizer.hpp"
#include "families/intervals/attainable_parallel_motion.hpp"
#include "families/intervals/interval_pass_support.hpp"
#include "families/intervals/output_adapter_classic_harmony_3rds_truth_contract.hpp"
#include "voicing/continuity_scoring.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::final_pass_simple_harmony_3rds_2v_both {

namespace cm = output_adapter_chord_metadata;
namespace rp = output_adapter_range_policy;
namespace apm = attainable_parallel_motion;
namespace fps = final_pass_sequence_optimizer;
using output_adapter_types::OutputHarmonyVoice;

namespace {

// Cost of a pair that is ruled out. Since infinity + 1e-6 < infinity is false, a ruled-out pair
// can't replace the present best in the searches below.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Widest step in semitones that the repairs accept for a voice. It sits just under 12, where the
// leap tests start to count, so for whole semitones the two limits meet without a gap.
constexpr double kLeapLimit = 11;
// What one leap window's search counts against the request's work budget.
constexpr std::uint64_t kWindowUnits = 35000;
using interval_pass_support::kStepOffsets;
// Minor and major third in semitones.
constexpr double kThirdGaps[] = {3, 4};
// Distances under the melody for an upper voice that has to go below it because the melody has
// reached the cap: sixths (8, 9), the octave, thirds and a fifth beyond the octave (15, 16, 19)
// and two octaves.
constexpr double kBelowModeGaps[] = {8, 9, 12, 15, 16, 19, 24};

using interval_pass_support::append_unique;
using interval_pass_support::held_pair;
using interval_pass_support::write_pair;
using interval_pass_support::contains;
using interval_pass_support::dist;
using interval_pass_support::harsh_clash;
using interval_pass_support::mild_clash;

using interval_pass_support::pc;

// A static inside the function is built on first use, so the cost table below can ask for it while
// the namespace constants are still being initialised.
const continuity_scoring::ContinuityPenaltyConfig& continuity_config() {
  static const continuity_scoring::ContinuityPenaltyConfig config{
      {{12, 920, 72, 11, 0.5}, {10, 140, 18, 9, 0.5}}, 0.5, 240, std::nullopt};
  return config;
}

// Joins both kinds of clash for the yes-or-no tests. The cost functions keep them apart because
// they charge different amounts for each.
bool harsh(double d) { return harsh_clash(d) || mild_clash(d); }

// Compares modulo the octave, so 15 and 16 count as thirds just like 3 and 4. A caller that wants
// a close third must also check that the distance is at most 4.
bool is_class_third(double d) {
  const double c = jsmath::js_rem12(d);
  return c == 3 || c == 4;
}

// The chord holds pitch classes, so the pitch is reduced before the lookup. With an empty chord no
// pitch belongs, and each one pays the off-chord charge.
inline bool in_chord(std::span<const double> chord, double p) { return contains(chord, pc(p)); }

// Without a scale every pitch passes, so callers can use this test without asking first whether
// there is a scale.
inline bool in_scale(const std::optional<std::vector<double>>& scale, double p) {
  return !scale || contains(*scale, pc(p));
}

// Unlike lower_floor, this bound does not depend on the melody. The result can be NaN as far as
// the callers are concerned: those that take a minimum with it test for that first.
double lower_ceiling(const ThirdsBothContext& ctx) {
  return rp::get_voice_max_pitch(ctx.rangeContext, rp::VoiceDir::Below, 1);
}

// Which further tests a gap pair must pass besides the bounds.
struct GapTests {
  bool scale = false;  // both pitch classes in the scale
  bool span = true;    // more than 4 apart
  bool harsh = true;   // their distance not harsh
};

// The gap pairs (m + ga, m - gb) inside the position's bounds, in gap order.
std::vector<Pair> gap_pairs(const ThirdsBothContext& ctx, double m, double cap, const std::vector<double>& gaps_a,
                            const std::vector<double>& gaps_b, GapTests tests = {}) {
  std::vector<Pair> out;
  // The floor follows the melody, so it is worked out for each position and can't be kept from one
  // position to the next.
  const double floor = lower_floor(ctx, m);
  const double cl = lower_ceiling(ctx);
  for (const double ga : gaps_a) {
    for (const double gb : gaps_b) {
      const double u = m + ga;
      const double l = m - gb;
      // Both upper bounds are at least 108, so a cap of 84 does not stop u = 90 here;
      // score_pair_candidate is what holds a pair to the cap. The test is written as a negated
      // conjunction so that a NaN pitch or bound fails it and the pair is skipped.
      if (!(u >= ctx.harmonyMinPitchUpper && u <= std::max(cap, 108.0) && l >= floor && l <= std::max(cl, 108.0) &&
            l < u))
        continue;
      // For a melody of 60, gaps 3 above and 4 below give the pair 63 and 56 with a span of 7.
      const double span = u - l;
      // With gaps of 3 or 4 on both sides the span is 6, 7 or 8, so this test can only reject
      // pairs built from other gaps.
      if (tests.span && !(span > 4)) continue;
      if (tests.harsh && harsh(span)) continue;
      if (tests.scale && !(in_scale(ctx.scale, u) && in_scale(ctx.scale, l))) continue;
      out.emplace_back(u, l);
    }
  }
  return out;
}

}  // namespace

namespace {

// The continuity costs of the whole steps under 128, worked out once: steps
// are whole semitones nearly always.
constexpr std::size_t kTabledSteps = 128;
const auto kContinuityTable = [] {
  std::array<double, kTabledSteps> t{};
  for (std::size_t k = 0; k < kTabledSteps; ++k)
    t[k] = continuity_scoring::score_continuity_delta(continuity_config(), static_cast<double>(k), 1);
  return t;
}();

}  // namespace

// Reads the table for whole steps and falls back to the scoring function for the rest, so both
// ways give the same cost for the same step.
double continuity_cost(double d) {
  // The range is tested before the cast because converting a negative, NaN or too large double to
  // an unsigned integer is undefined. NaN fails the first comparison and goes to the scoring
  // function.
  if (d >= 0 && d < static_cast<double>(kTabledSteps)) {
    const auto k = static_cast<std::size_t>(d);
    // The cast cuts off the fraction: 2.5 becomes 2, differs from the step and is not looked up.
    if (static_cast<double>(k) == d) return kContinuityTable[k];
  }
  return continuity_scoring::score_continuity_delta(continuity_config(), d, 1);
}

// Cost of a voice going from h0 to h1 while the melody goes from m0 to m1. Callers take a result
// of zero or less as good parallel motion and a positive one as something to improve.
double parallel_motion_cost(double h0, double h1, double m0, double m1) {
  static const auto options = interval_pass_support::parallel_options(11, 56, 220, 140, 108);
  return apm::score_attainable_parallel_motion(options, h0, h1, m0, m1);
}

// Weighs one pair at one position: closeness to the present pair, steps from the previous pair,
// distances to the melody, clashes, scale, chord and range. The motion terms need f.previous; the
// optimizer runs leave it empty and charge the motion between states instead.
double score_pair_candidate(const ThirdsBothContext& ctx, const PairFacts& f, const Pair& candidate) {
  const auto [u, l] = candidate;
  const double m = f.melody;
  // Hard limits. The lower voice must be under both the upper voice and the melody, and the upper
  // voice may be at or under the melody only when the melody has reached the cap.
  if (l >= u || l >= m || u > f.cap || (u <= m && !f.melodyAtCap)) return kInf;
  const bool above = m < u;
  const double gap_u = std::fabs(u - m);
  const double gap_l = m - l;
  const double span = u - l;
  // A mild pull towards the pitches already written, so that of two equally good pairs the nearer
  // one wins.
  double cost = 0.85 * std::fabs(u - f.present.first) + 0.75 * std::fabs(l - f.present.second);
  bool parallel_friendly = false;
  if (f.previous) {
    const auto [pu, pl] = *f.previous;
    cost += continuity_cost(std::fabs(u - pu)) + continuity_cost(std::fabs(l - pl));
    if (f.parallel) {
      const double pm = f.parallel->previousMelody;
      const double apm_u = parallel_motion_cost(pu, u, pm, m);
      const double apm_l = parallel_motion_cost(pl, l, pm, m);
      // Parallel motion is charged only on a side where an attainable parallel third existed. With
      // an empty list the voice had no such move, and charging it would only shift all pairs alike
      // or favour odd ones.
      if (!f.parallel->upper.empty()) cost += 0.55 * apm_u;
      if (!f.parallel->lower.empty()) cost += 0.95 * apm_l;
      // True when both voices stand in thirds around the melody and each one either moves in
      // parallel within the leap limit or had no parallel move to take. It softens the charge for
      // a clash between the two voices further down.
      parallel_friendly = above && is_class_third(gap_u) && m > l && is_class_third(gap_l) &&
                          (f.parallel->upper.empty() || (apm_u <= 0 && std::fabs(u - pu) <= kLeapLimit)) &&
                          (f.parallel->lower.empty() || (apm_l <= 0 && std::fabs(l - pl) <= kLeapLimit));
    }
  }
  cost += above ? 22 * dist(gap_u, kThirdGaps) : 16 * dist(gap_u, kBelowModeGaps);
  // Spans of 7 and 8 are free because they come from a third on each side: 3 + 4 or 4 + 4. Two
  // minor thirds give 6 and pay 8.
  cost += 12 * dist(gap_l, kThirdGaps) + 8 * std::min(std::fabs(span - 7), std::fabs(span - 8));
  if (!above) cost += 36;
  if (above && gap_u < 3) cost += 1250;
  if (gap_l < 3) cost += 900;
  // A gap of 7 above the melody costs 640 + 56 * 3 = 808 here, and 1800 more below because it is
  // no third. A gap of 15 costs 640 + 56 * 11 = 1256 but escapes the 1800, since 15 is a third
  // modulo the octave.
  if (above && gap_u > 4) cost += 640 + 56 * (gap_u - 4);
  if (gap_l > 4) cost += 520 + 42 * (gap_l - 4);
  if (above && !is_class_third(gap_u)) cost += 1800;
  if (!is_class_third(gap_l)) cost += 1800;
  // Under the melody a clash of the upper voice is charged less, as the voice is there only
  // because the melody left no room above.
  if (harsh_clash(gap_u)) cost += above ? 2100 : 1500;
  if (mild_clash(gap_u)) cost += above ? 520 : 340;
  if (harsh_clash(gap_l)) cost += 640;
  if (mild_clash(gap_l)) cost += 180;
  if (span == 0) cost += 2400;
  // Two voices that both follow the melody in thirds may clash with each other for a moment, so
  // the charge falls from 1600 to 140 for them.
  if (harsh_clash(span)) cost += parallel_friendly ? 140 : 1600;
  if (mild_clash(span)) cost += 380;
  // Close intervals are charged only when the whole pair lies at or under 60; the same span higher
  // up is free of this term.
  if (std::max(u, l) <= 60 && span <= 4) cost += 980;
  if (!in_scale(ctx.scale, u) || !in_scale(ctx.scale, l)) cost += 1800;
  if (!in_chord(f.chordPcs, u)) cost += above ? 44 : 24;
  if (!in_chord(f.chordPcs, l)) cost += 22;
  // The soft ceiling is the ordinary range limit, while the cap checked at the top may have been
  // raised above it. The zone between is allowed at a rising price: 2 semitones over costs 72 + 52
  // = 124, and 120 more off the chord.
  if (u > f.softCeiling) {
    cost += 72 + 26 * (u - f.softCeiling);
    if (!in_chord(f.chordPcs, u)) cost += 120;
  }
  // A lower voice on the chord root earns a rebate, doubled when the start falls on 0 or 2 within
  // a group of four. On the fifth it earns less. The rebates are subtracted last, so the total can
  // fall below zero.
  if (f.rootPc && *f.rootPc == pc(l)) {
    const double beat = std::fmod(f.start, 4);
    cost -= (beat == 0 || beat == 2) ? 24 : 12;
  } else if (f.fifthPc && *f.fifthPc == pc(l)) {
    cost -= 8;
  }
  return cost;
}

// Cost of moving from pair r to pair p, used for the steps between optimizer states. It adds
// surcharges for octave-wide steps to the continuity cost of each voice.
double pair_motion_cost(const Pair& r, const Pair& p) {
  const double du = std::fabs(p.first - r.first);
  const double dl = std::fabs(p.second - r.second);
  double cost = continuity_cost(du) + continuity_cost(dl);
  if (du >= 12 && dl >= 12)
    cost += 220;
  else if (du >= 12 || dl >= 12)
    cost += 96;
  // Charged only at exactly 12, on top of the surcharge above. When both voices step by 12 the
  // surcharges are 220 + 120 + 100 = 440; when only the upper one does, 96 + 120 = 216.
  if (du == 12) cost += 120;
  if (dl == 12) cost += 100;
  return cost;
}

// Harder version of pair_motion_cost for the leap windows, where getting rid of octave steps
// matters more than the quality of a single pair.
double window_motion_cost(const Pair& r, const Pair& p) {
  const double du = std::fabs(p.first - r.first);
  const double dl = std::fabs(p.second - r.second);
  double cost = pair_motion_cost(r, p);
  // An upper step of 14 costs 4200 + 320 * 2 = 4840 extra. Even the base amounts exceed each
  // single fixed charge in score_pair_candidate, so a window accepts a poorer pair to avoid a
  // leap.
  if (du >= 12) cost += 4200 + 320 * (du - 12);
  if (dl >= 12) cost += 3200 + 240 * (dl - 12);
  return cost;
}

namespace {

// The side's gaps among the truth's: 3 or 4, else both.
std::vector<double> side_gaps(const std::optional<std::vector<double>>& gaps) {
  std::vector<double> out;
  if (gaps)
    for (const double g : *gaps)
      if (g == 3 || g == 4) out.push_back(g);
  // The result is never empty. lexicographic_fit_cost reads the first gap of each list and depends
  // on this.
  if (out.empty()) return {3, 4};
  return out;
}

// side_preferred_gaps above and below, from one resolved truth.
std::pair<std::vector<double>, std::vector<double>> side_preferred_gap_pair(
    std::optional<std::span<const double>> scale, std::span<const double> chord_pcs, double melody) {
  namespace truth3 = output_adapter_classic_harmony_3rds_truth_contract;
  // Both sides are read from this one truth, so that the costly resolution is not repeated for the
  // second side. Callers get the gaps above first and those below second.
  const auto truth = truth3::resolve_classic_harmony_3rds_preferred_truth("both", scale, chord_pcs, 2, melody);
  return {side_gaps(truth3::classic_harmony_3rds_preferred_role_absolute_gaps(truth, 0.0, true, true)),
          side_gaps(truth3::classic_harmony_3rds_preferred_role_absolute_gaps(truth, 0.0, false, true))};
}

}  // namespace

// One side alone, with the same filter and the same fallback to 3 and 4 as the pair version above.
std::vector<double> side_preferred_gaps(std::optional<std::span<const double>> scale, std::span<const double> chord_pcs,
                                        bool above, double melody) {
  return side_gaps(output_adapter_classic_harmony_3rds_truth_contract::
                       resolve_classic_harmony_3rds_preferred_role_absolute_gaps("both", scale, chord_pcs, 2, melody,
                                                                                 0.0, above, true));
}

// Ranks a single pitch for one side, before pairs are formed. The first value is the sort key and
// the second the cost without the mild-clash charge; for the lower voice both are the same.
std::pair<double, double> side_candidate_cost(const SideCandidateRequest& r, double x) {
  const double m = r.melody;
  const double d = std::fabs(x - m);
  const bool upper = r.side == 0;
  // Only an upper voice sent under the melody is measured against the wide gaps; in all other
  // cases the target is a close third.
  const double near = dist(d, upper && r.belowMode ? std::span<const double>(kBelowModeGaps) : kThirdGaps);
  double base = std::fabs(x - r.present) + (upper ? 10 : 8) * near;
  if (!in_chord(r.chordPcs, x)) base += upper ? 14 : 10;
  if (r.previous) base += continuity_cost(std::fabs(x - *r.previous));
  if (!upper) {
    // Also catches pitches at or above the melody, for which m - x is zero or negative.
    if (m - x < 3) base += 180;
    return {base, base};
  }
  if (!r.belowMode && x - m < 3) base += 260;
  // A clash weighs far less at or under the melody than above it, as in the pair score.
  if (harsh_clash(d)) base += x <= m ? 220 : 1200;
  const double key = mild_clash(d) ? base + (x <= m ? 120 : 520) : base;
  return {key, base};
}

// Low melodies get fixed floors in place of the context's bass minimum, so that there is room
// below them: a melody of 48 has floor 31, one of 60 has 34, and only above 62 does the context
// decide.
double lower_floor(const ThirdsBothContext& ctx, double m) {
  if (m <= 48) return 31;
  if (m <= 55) return 33;
  if (m <= 62) return 34;
  return ctx.harmonyMinPitchBass;
}

// Highest pitch allowed for the upper voice. It depends on the pitch the voice has now, so it must
// be worked out again after that pitch has changed.
double upper_cap(const ThirdsBothContext& ctx, double melody, double upper, double ceiling_base) {
  const double c0 = ctx.rangeContext.harmonyMaxAbove;
  const double raised = ceiling_base + 12;
  // The melody is above the ordinary limit and not under the upper voice. With a limit of 84 and a
  // base of 84, a melody of 85 over an upper voice of 80 raises the cap to 96.
  if (melody >= upper && melody >= c0 + 1) return raised;
  // Near the limit means the melody at most 2 under it and the upper voice at most 1 under it.
  // With a limit of 84, a melody of 80 is not near, and the cap stays at 84.
  const bool near = melody >= c0 - 2 && upper >= c0 - 1;
  if (!near) return c0;
  if (melody >= upper) return raised;
  // The upper voice is above the melody but clashes with it or is off the scale. The raised cap
  // gives the search room to find a better pitch above.
  if (harsh(upper - melody) || !in_scale(ctx.scale, upper)) return raised;
  return c0;
}

// Gathers pitches around the present, previous, melody and chord tones, keeps those inside the
// range, the scale and the proper side of the melody, and returns them cheapest first. The result
// always holds at least one pitch, because a fallback stands in when nothing passes.
std::vector<double> build_side_candidates(const ThirdsBothContext& ctx, const SideCandidateRequest& r) {
  const bool upper = r.side == 0;
  const double m = r.melody;
  double floor = 0;
  double ceiling = 0;
  if (upper) {
    floor = ctx.harmonyMinPitchUpper;
    const double c = ctx.rangeContext.harmonyMaxAbove;
    // A NaN range limit is left out of the maximum and the cap alone is used.
    ceiling = std::isnan(c) ? r.cap : std::max(r.cap, c);
  } else {
    floor = lower_floor(ctx, m);
    // The ceiling is raised to a third under the melody where the range policy would put it lower,
    // so the close third stays reachable: a melody of 90 allows at least 87.
    ceiling = rp::math_max(lower_ceiling(ctx), std::min(m - 3, 108.0));
  }
  // Room kept from call to call.
  thread_local pitch_arithmetic::UniqueList pool;
  thread_local std::vector<std::pair<double, double>> kept;
  // The list outlives the call and still holds the pitches of the last one, so it has to be
  // emptied before anything is added.
  pool.clear();
  pool.add(r.present);
  for (const double o : kStepOffsets) {
    pool.add(r.present + o);
    if (r.previous) pool.add(*r.previous + o);
  }
  if (r.previous) pool.add(*r.previous);
  if (!upper) {
    pool.add(m - 3);
    pool.add(m - 4);
  } else if (r.belowMode) {
    for (const double g : kBelowModeGaps) pool.add(m - g);
  } else {
    pool.add(m + 3);
    pool.add(m + 4);
  }
  // The last entry is only a filler when there is no previous pitch; the span below then stops
  // after three entries and the 0 is not used.
  const double refs[] = {r.present, r.other, m, r.previous.value_or(0)};
  for (const double ref : std::span<const double>(refs, r.previous ? 4 : 3))
    interval_pass_support::append_octave_spread(pool, ref, r.chordPcs, r.rootPc, r.fifthPc);
  // Says on which side of the melody the candidates must lie. The melody pitch itself is refused
  // on both sides.
  const bool under = !upper || r.belowMode;
  kept.clear();
  for (const double p : pool.items()) {
    // A NaN floor or ceiling fails this comparison for each pitch, so the search ends in the
    // fallback below, which skips NaN bounds.
    if (!(floor <= p && p <= ceiling) || !in_scale(ctx.scale, p)) continue;
    if (under ? !(p < m) : !(p > m)) continue;
    kept.emplace_back(side_candidate_cost(r, p).first, p);
  }
  // Nothing passed, so one pitch is made up: a major third on the proper side, or 8 under the
  // melody in below mode. It is held to the range but not tested against the scale. The floor is
  // applied last and wins if the bounds cross.
  if (kept.empty()) {
    double target = upper ? (r.belowMode ? m - 8 : m + 4) : m - 4;
    if (!std::isnan(ceiling)) target = std::min(target, ceiling);
    if (!std::isnan(floor)) target = std::max(target, floor);
    return {target};
  }
  // The sort is stable, so pitches with equal keys stay in pool order and the result does not vary
  // from run to run.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> sorted;
  // At most 28 pitches per side, which bounds the pairs formed from two sides at 28 * 28 = 784.
  for (std::size_t k = 0; k < kept.size() && k < 28; ++k) sorted.push_back(kept[k].second);
  // Thirds are picked after the cut to 28, and thirds an octave wider count too. When there are
  // none, the full list is returned, so asking for thirds only is a preference and not a
  // guarantee.
  if (r.thirdsOnly) {
    std::vector<double> thirds;
    for (const double p : sorted) {
      const bool side_ok = upper ? p > m : p < m;
      if (side_ok && is_class_third(std::fabs(p - m))) thirds.push_back(p);
    }
    if (!thirds.empty()) return thirds;
  }
  return sorted;
}

// Lighter score for the compact repair. It measures the distance from the reference pair, chord,
// scale and clashes, and does not look at the melody; the gaps to the melody are the caller's
// concern.
double score_window_pair(const Pair& reference, std::span<const double> chord_pcs,
                         const std::optional<std::vector<double>>& scale, const std::optional<Pair>& before,
                         const std::optional<Pair>& after, const Pair& candidate) {
  const auto [u, l] = candidate;
  const double span = u - l;
  double cost = 0.3 * std::fabs(u - reference.first) + 0.24 * std::fabs(l - reference.second);
  if (!in_chord(chord_pcs, u)) cost += 12;
  if (!in_chord(chord_pcs, l)) cost += 10;
  if (scale) {
    if (!in_scale(scale, u)) cost += 10;
    // Off the scale the lower voice pays 34 against 10 for the upper one.
    if (!in_scale(scale, l)) cost += 34;
  }
  if (harsh_clash(span)) cost += 420;
  if (mild_clash(span)) cost += 180;
  if (std::max(u, l) <= 60 && span <= 4) cost += 140;
  if (before) {
    const double du = std::fabs(u - before->first);
    const double dl = std::fabs(l - before->second);
    // A step of more than 11 in either voice rules the pair out. This holds for the present pair
    // as well, so its own cost can be infinite.
    if (du > kLeapLimit || dl > kLeapLimit) return kInf;
    cost += 0.22 * continuity_cost(du) + 0.18 * continuity_cost(dl);
  }
  if (after) {
    const double du = std::fabs(after->first - u);
    const double dl = std::fabs(after->second - l);
    if (du > kLeapLimit || dl > kLeapLimit) return kInf;
    cost += 0.18 * continuity_cost(du) + 0.16 * continuity_cost(dl);
  }
  return cost;
}

// Scores a lower pitch x while the upper voice stays where it is. Parallel motion from the
// previous note has the largest weight, and the next note is looked at when there is one.
double score_third_below_candidate(double melody, double upper, double previous_lower, double previous_melody,
                                   double present_lower, std::span<const double> chord_pcs,
                                   std::optional<double> next_lower, std::optional<double> next_melody, double x) {
  const double m = melody;
  // The upper voice must stay more than 4 above x. An upper voice of 64 with x = 60 is refused,
  // with x = 59 it is not.
  if (!(x < m && x < upper && is_class_third(m - x) && upper - x > 4)) return kInf;
  double cost = 1.25 * parallel_motion_cost(previous_lower, x, previous_melody, m) +
                0.32 * continuity_cost(std::fabs(x - previous_lower)) + 0.28 * std::fabs(x - present_lower);
  if (!in_chord(chord_pcs, x)) cost += 16;
  const double e = upper - x;
  if (harsh_clash(e)) cost += 120;
  if (mild_clash(e)) cost += 260;
  if (next_lower && next_melody)
    cost += 0.28 * continuity_cost(std::fabs(*next_lower - x)) + 0.62 * parallel_motion_cost(x, *next_lower, m, *next_melody);
  return cost;
}

namespace {

// What the stages read of one position.
struct Reading {
  double upper = 0;
  double lower = 0;
  double start = 0;
  double melody = 0;
  cm::ChordInfoAtTimeOrIndex chord;
  double cap = 0;
  bool leapUpper = false;
  bool leapLower = false;
  // True only for a close third of 3 or 4 on the proper side; a third plus an octave does not
  // count here.
  bool thirdUpper = false;
  bool thirdLower = false;
};

// Collects the facts of position i from the voices as they are now. Notes are matched by index,
// and the start of the upper voice's note serves as the time for melody and chord. Without a
// previous pair there can be no leap.
Reading read_position(const std::vector<OutputHarmonyVoice>& voices, std::size_t i, const ThirdsBothContext& ctx,
                      const SimpleHarmony3rds2vBothArgs& args, const cm::ChordStateLookup& chords,
                      const std::optional<Pair>& prev) {
  Reading r;
  r.upper = voices[0].notes[i].pitch;
  r.lower = voices[1].notes[i].pitch;
  r.start = voices[0].notes[i].start;
  r.melody = interval_pass_support::melody_pitch_at(args.melodyNotes, i, r.start);
  r.chord = cm::resolve_chord_info_at_time_or_index(chords, 0, r.start, args.tonic.value_or(0));
  r.cap = upper_cap(ctx, r.melody, r.upper, args.maxPitch);
  r.leapUpper = prev && std::fabs(r.upper - prev->first) >= 12;
  r.leapLower = prev && std::fabs(r.lower - prev->second) >= 12;
  const double gap_u = std::fabs(r.upper - r.melody);
  const double d_l = r.melody - r.lower;
  // The test against 4 is needed because is_class_third would also accept 15 and 16.
  r.thirdUpper = r.upper > r.melody && gap_u <= 4 && is_class_third(gap_u);
  r.thirdLower = r.lower < r.melody && d_l <= 4 && is_class_third(d_l);
  return r;
}

// The pair surrounds the melody in clean thirds, without leaps, in the scale.
bool is_satisfactory(const Reading& r, const ThirdsBothContext& ctx) {
  const double m = r.melody;
  const double u = r.upper;
  const double l = r.lower;
  const double span = u - l;
  // std::max would return NaN for a NaN upper pitch, so the lower pitch is taken in that case.
  const double top = std::isnan(u) ? l : std::max(u, l);
  // Normally both voices must stand in close thirds. Once the melody has reached the cap, the
  // upper voice may be at or under it, and only the lower voice must be a third away; the clash,
  // scale and leap tests still hold for both.
  return !r.leapUpper && !r.leapLower && l < u && l < m && (m < u || m >= r.cap) &&
         (m < u ? (r.thirdUpper && r.thirdLower) : r.thirdLower) && !harsh(std::fabs(u - m)) && !harsh(m - l) &&
         !harsh(span) && !(span <= 4 && top <= 60) && in_scale(ctx.scale, u) && in_scale(ctx.scale, l);
}

// Turns a pair into the request for one side: 0 is the upper voice and 1 the lower. The other
// voice's pitch goes along so that candidates near it are tried too.
SideCandidateRequest side_request(int side, const Pair& present, double m, const cm::ChordInfoAtTimeOrIndex& chord,
                                  const std::optional<Pair>& prev, double cap, bool below_mode, bool thirds_only) {
  SideCandidateRequest r;
  r.side = side;
  r.present = side == 0 ? present.first : present.second;
  r.other = side == 0 ? present.second : present.first;
  r.melody = m;
  r.chordPcs = chord.pcs;
  r.rootPc = chord.rootPc;
  r.fifthPc = chord.fifthPc;
  if (prev) r.previous = side == 0 ? prev->first : prev->second;
  r.cap = cap;
  r.belowMode = below_mode;
  r.thirdsOnly = thirds_only;
  return r;
}

// No two entries equal.
bool all_distinct(const std::vector<double>& list) {
  // Compares each entry with those before it. The lists from build_side_candidates hold at most 28
  // entries, so this costs less than checking each pair for repeats.
  for (std::size_t k = 1; k < list.size(); ++k)
    if (contains(std::span<const double>(list.data(), k), list[k])) return false;
  return true;
}

// The pairs of the two candidate lists that surround the melody.
std::vector<Pair> pool_pairs(const std::vector<double>& alt_u, const std::vector<double>& alt_l, double m,
                             bool at_cap) {
  std::vector<Pair> out;
  if (alt_l.empty()) return out;
  // Of lists without repeats every pair is new.
  const bool distinct = all_distinct(alt_u) && all_distinct(alt_l);
  for (const double u : alt_u) {
    // An upper pitch at or under the melody is of use only when the melody has reached the cap.
    if (u <= m && !at_cap) continue;
    for (const double l : alt_l) {
      if (!(l < u && l < m)) continue;
      if (distinct)
        out.emplace_back(u, l);
      else
        append_unique(out, Pair{u, l});
    }
  }
  return out;
}

// Stage 1: each pair that is no clean pair of thirds around the melody moves
// to the best gap pair, or else to the best pair of side candidates, when that
// is at least 6 cheaper.
void repair_pairs_greedily(std::vector<OutputHarmonyVoice>& voices, std::size_t n, const ThirdsBothContext& ctx,
                           const SimpleHarmony3rds2vBothArgs& args, const cm::ChordStateLookup& chords) {
  const double c0 = ctx.rangeContext.harmonyMaxAbove;
  const double cl = lower_ceiling(ctx);
  // The pair as this stage left it one position earlier. Repairs therefore build on each other
  // from left to right.
  std::optional<Pair> prev;
  for (std::size_t i = 0; i < n; ++i) {
    const Reading r = read_position(voices, i, ctx, args, chords, prev);
    const double u_now = r.upper;
    const double l_now = r.lower;
    const double m = r.melody;
    const double t = r.start;
    const auto& info = r.chord;
    const Pair now{u_now, l_now};
    // Without a chord the pair is left alone, but it still serves as the previous pair for the
    // next position.
    if (info.pcs.empty()) {
      prev = now;
      continue;
    }
    const std::span<const double> chord(info.pcs);
    const double gap_u = std::fabs(u_now - m);
    const double d_l = m - l_now;
    const double cap = r.cap;
    const auto sides = side_preferred_gap_pair(args.scalePitchClasses, chord, m);
    const std::vector<double>& gaps_a = sides.first;
    const std::vector<double>& gaps_b = sides.second;
    const std::vector<Pair> pairs = gap_pairs(ctx, m, cap, gaps_a, gaps_b);

    // Stays empty at the first position. Otherwise it holds the thirds that each voice could reach
    // from the previous pair in parallel with the melody.
    std::optional<PairParallelContext> parallel;
    if (prev) {
      const double pm =
          interval_pass_support::melody_pitch_at(args.melodyNotes, i - 1, voices[0].notes[i - 1].start);
      PairParallelContext p;
      p.previousMelody = pm;
      const std::optional<std::span<const double>> scale =
          ctx.scale ? std::optional<std::span<const double>>(*ctx.scale) : std::nullopt;
      apm::AttainableParallelFamilyRequest req;
      req.max_step = kLeapLimit;
      req.allowed_interval_classes = kThirdGaps;
      req.previous_melody_pitch = pm;
      req.melody_pitch = m;
      req.allowed_pitch_classes = scale;
      // One request serves both sides. Placement, previous pitch and both bounds must all be set
      // again before the second build, or the lower voice would be searched with the upper voice's
      // values.
      req.placement = "above";
      req.previous_harmony_pitch = prev->first;
      req.min_pitch = ctx.harmonyMinPitchUpper;
      // Keeps the upper bound from falling under the lower one; a NaN minimum leaves the cap as
      // the bound.
      req.max_pitch = std::isnan(ctx.harmonyMinPitchUpper) ? cap : std::max(cap, ctx.harmonyMinPitchUpper);
      p.upper = apm::build_attainable_parallel_family_candidates(req);
      req.placement = "below";
      req.previous_harmony_pitch = prev->second;
      req.min_pitch = lower_floor(ctx, m);
      // Ends one semitone under the melody, so the lower voice can neither meet nor cross it.
      req.max_pitch = std::isnan(cl) ? m - 1 : std::min(m - 1, cl);
      p.lower = apm::build_attainable_parallel_family_candidates(req);
      parallel = std::move(p);
    }

    const bool scale_ok = in_scale(ctx.scale, u_now) && in_scale(ctx.scale, l_now);
    const bool pref_pair = u_now > m && l_now < m && contains(gaps_a, gap_u) && contains(gaps_b, d_l) && scale_ok;
    bool parallel_better = false;
    if (parallel && prev) {
      const double pm = parallel->previousMelody;
      // A side counts as improvable only when it had a parallel third to take and its present
      // motion still costs something.
      parallel_better = (!parallel->upper.empty() && parallel_motion_cost(prev->first, u_now, pm, m) > 0) ||
                        (!parallel->lower.empty() && parallel_motion_cost(prev->second, l_now, pm, m) > 0);
    }
    // Nothing to do when the pair is clean, follows the melody, and is either a preferred gap pair
    // already or has no gap pair to compete with.
    if (is_satisfactory(r, ctx) && !parallel_better && (pairs.empty() || pref_pair)) {
      prev = now;
      continue;
    }

    PairFacts f;
    f.previous = prev;
    f.chordPcs = chord;
    f.rootPc = info.rootPc;
    f.fifthPc = info.fifthPc;
    f.present = now;
    f.melody = m;
    f.softCeiling = c0;
    f.cap = cap;
    f.start = t;
    f.melodyAtCap = m >= cap;
    // Points into the local above, so the facts must not be used beyond this round of the loop.
    f.parallel = parallel ? &*parallel : nullptr;
    const double cur = score_pair_candidate(ctx, f, now);

    if (!pairs.empty()) {
      Pair best = now;
      double best_cost = kInf;
      for (const Pair& p : pairs) {
        const double sc = score_pair_candidate(ctx, f, p);
        // The margin of 1e-6 keeps rounding noise from deciding; among equal costs the first pair
        // stays.
        if (sc + 1e-6 < best_cost) {
          best = p;
          best_cost = sc;
        }
      }
      // A present pair on the preferred gaps gives way only to one at least 6 cheaper, while any
      // other present pair is replaced by the best finite gap pair. With costs of 100 and 97, a
      // preferred pair goes on to the side candidates below and another one is rewritten here.
      if (best != now && !(pref_pair && cur - best_cost < 6)) {
        write_pair(voices, i, best);
        prev = best;
        continue;
      }
    }

    const auto alt_u = build_side_candidates(ctx, side_request(0, now, m, info, prev, cap, m >= cap, true));
    const auto alt_l = build_side_candidates(ctx, side_request(1, now, m, info, prev, cap, m >= cap, true));
    Pair best = now;
    // This search starts from the present pair's cost, so only pairs that beat it are considered.
    // If that cost is infinite, any finite pair passes the margin of 6.
    double best_cost = cur;
    for (const double u2 : alt_u) {
      if (m < cap && !(u2 > m)) continue;
      for (const double l2 : alt_l) {
        if (!(l2 < m && l2 < u2)) continue;
        const double sc = score_pair_candidate(ctx, f, {u2, l2});
        if (sc + 1e-6 < best_cost) {
          best = {u2, l2};
          best_cost = sc;
        }
      }
    }
    if (best != now && cur - best_cost >= 6) {
      write_pair(voices, i, best);
      prev = best;
    } else {
      prev = now;
    }
  }
}

// One position of the two optimizer runs.
struct SequenceState {
  std::optional<double> rootPc;
  std::optional<double> fifthPc;
  std::vector<double> chordPcs;
  // The optimizer handles plain numbers that stand for entries of this list, so its order must not
  // change between building the states and reading back the path.
  std::vector<Pair> candidates;
  // Index into the voices' notes. It can run ahead of the state's own index, because positions
  // without a chord have no state.
  std::size_t noteIndex = 0;
  double melodyPitch = 0;
  double start = 0;
  // The ordinary range limit, passed on as the soft ceiling; upperCap is the hard limit and may be
  // higher.
  double aboveCeiling = 0;
  double upperCap = 0;
  // The pair at the time the state was built. After later writes it can be out of date, so the
  // later stages read the voices again.
  double presentUpper = 0;
  double presentLower = 0;
  bool melodyAtCap = false;
};
using WinState = SequenceState;

// Leaves previous and parallel unset on purpose of the optimizer runs: motion is charged by the
// transition function there and would count twice if the node cost included it.
PairFacts state_facts(const SequenceState& s) {
  PairFacts f;
  f.chordPcs = s.chordPcs;
  f.rootPc = s.rootPc;
  f.fifthPc = s.fifthPc;
  f.present = {s.presentUpper, s.presentLower};
  f.melody = s.melodyPitch;
  f.softCeiling = s.aboveCeiling;
  f.cap = s.upperCap;
  f.start = s.start;
  f.melodyAtCap = s.melodyAtCap;
  return f;
}

// Turns an optimizer value back into a pair, handing over the present pair as the one to use when
// the value marks no candidate.
Pair state_pair(const SequenceState& s, double value) {
  return interval_pass_support::marked_candidate(value, std::span<const Pair>(s.candidates),
                                                 Pair{s.presentUpper, s.presentLower});
}

// The first `limit` pairs of the pool by their scores, stable.
std::vector<Pair> first_by_scores(const std::vector<Pair>& pool, std::span<const double> scores, std::size_t limit) {
  std::vector<Pair> out;
  if (std::none_of(scores.begin(), scores.end(), [](double c) { return std::isnan(c); })) {
    // Without NaN, a stable sort orders by score and then by place in the
    // pool, a total order: a partial sort of the places finds its first ones.
    std::vector<std::size_t> order(pool.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    // The limit can be larger than the pool, and a partial sort must not reach past the end.
    const std::size_t taken = std::min(limit, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(taken), order.end(),
                      [&](std::size_t a, std::size_t b) {
                        // The place breaks ties. Scores 5, 3, 5 with a limit of 2 give the places
                        // 1 and 0, as a stable sort would.
                        return scores[a] < scores[b] || (scores[a] == scores[b] && a < b);
                      });
    for (std::size_t k = 0; k < taken; ++k) out.push_back(pool[order[k]]);
    return out;
  }
  std::vector<std::pair<double, Pair>> scored;
  scored.reserve(pool.size());
  for (std::size_t k = 0; k < pool.size(); ++k) scored.emplace_back(scores[k], pool[k]);
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t k = 0; k < scored.size() && k < limit; ++k) out.push_back(scored[k].second);
  return out;
}

// The first `limit` pairs by score with the facts, stable.
std::vector<Pair> first_by_score(const ThirdsBothContext& ctx, const PairFacts& f, const std::vector<Pair>& pool,
                                 std::size_t limit) {
  std::vector<double> scores;
  scores.reserve(pool.size());
  for (const Pair& p : pool) scores.push_back(score_pair_candidate(ctx, f, p));
  return first_by_scores(pool, scores, limit);
}

// Stage 2: candidate pairs per position and, when a position is not a clean
// pair of thirds, one run over the phrase kept at a gain of 14 or more.
std::vector<SequenceState> run_sequence(std::vector<OutputHarmonyVoice>& voices, std::size_t n,
                                        const ThirdsBothContext& ctx, const SimpleHarmony3rds2vBothArgs& args,
                                        const cm::ChordStateLookup& chords) {
  std::vector<SequenceState> states;
  bool unsatisfactory = false;
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<Pair> prev;
    // Taken from the note just before, even if that one has no chord and so no state of its own.
    if (i > 0) prev = held_pair(voices, i - 1);
    const Reading r = read_position(voices, i, ctx, args, chords, prev);
    // Chordless positions get no state. The optimizer then links the states on either side of them
    // directly.
    if (r.chord.pcs.empty()) continue;
    if (!is_satisfactory(r, ctx)) unsatisfactory = true;
    const Pair now{r.upper, r.lower};
    const bool at_cap = r.melody >= r.cap;
    const auto alt_u = build_side_candidates(ctx, side_request(0, now, r.melody, r.chord, prev, r.cap, at_cap, true));
    const auto alt_l = build_side_candidates(ctx, side_request(1, now, r.melody, r.chord, prev, r.cap, at_cap, true));
    const std::vector<Pair> pool = pool_pairs(alt_u, alt_l, r.melody, r.melody >= r.cap);
    SequenceState s;
    s.rootPc = r.chord.rootPc;
    s.fifthPc = r.chord.fifthPc;
    s.chordPcs = r.chord.pcs;
    s.noteIndex = i;
    s.melodyPitch = r.melody;
    s.start = r.start;
    s.aboveCeiling = ctx.rangeContext.harmonyMaxAbove;
    s.upperCap = r.cap;
    s.presentUpper = r.upper;
    s.presentLower = r.lower;
    s.melodyAtCap = at_cap;
    const PairFacts f = state_facts(s);
    // Each pair's score, once for both orders.
    std::vector<double> scores;
    scores.reserve(pool.size());
    for (const Pair& p : pool) scores.push_back(score_pair_candidate(ctx, f, p));
    s.candidates = first_by_scores(pool, scores, 24);
    if (prev) {
      // Second order of the same pool: smallest motion from the previous pair first. It brings in
      // pairs that score poorly alone but connect well, which the list by score could leave out.
      std::vector<std::tuple<double, double, Pair>> moved;
      moved.reserve(pool.size());
      for (std::size_t k = 0; k < pool.size(); ++k)
        moved.emplace_back(pair_motion_cost(*prev, pool[k]), scores[k], pool[k]);
      std::stable_sort(moved.begin(), moved.end(), [](const auto& a, const auto& b) {
        // Motion costs within 1e-6 of each other count as equal, and the pair score decides.
        if (std::fabs(std::get<0>(a) - std::get<0>(b)) > 1e-6) return std::get<0>(a) < std::get<0>(b);
        return std::get<1>(a) < std::get<1>(b);
      });
      for (std::size_t k = 0; k < moved.size() && k < 18; ++k) append_unique(s.candidates, std::get<2>(moved[k]));
    }
    // The present pair is added if it isn't there yet, so the optimizer can choose to leave a
    // position unchanged. This brings a state to at most 24 + 18 + 1 = 43 candidates.
    append_unique(s.candidates, now);
    states.push_back(std::move(s));
  }
  // The states are returned even when no run takes place, because the leap stages work from them.
  if (!unsatisfactory || states.size() < 2) return states;
  const auto node = [&](std::size_t k, double v) {
    return score_pair_candidate(ctx, state_facts(states[k]), state_pair(states[k], v));
  };
  const auto trans = [&](std::size_t pk, std::size_t k, double pv, double v) {
    return pair_motion_cost(state_pair(states[pk], pv), state_pair(states[k], v));
  };
  // A move never costs less than nothing.
  const auto run = fps::optimize_final_pass_sequence_with_floor(
      interval_pass_support::index_values_by(states, [](const SequenceState& s) { return s.candidates.size(); }),
      std::vector<double>(states.size(), std::nan("")), node, trans, 0.0);
  // The path is written as a whole or not at all: its pairs were chosen for how they connect, so a
  // part of it could introduce new leaps.
  if (run.bestPath && adopts_sequence(run.improvement))
    for (std::size_t k = 0; k < states.size(); ++k)
      write_pair(voices, states[k].noteIndex, state_pair(states[k], (*run.bestPath)[k]));
  return states;
}

// Whether the pair keeps within the limit of the neighbouring pitches.
bool within_neighbours(const Pair& p, const std::optional<Pair>& before, const std::optional<Pair>& after,
                       double limit) {
  // Each voice is checked on its own, and a missing neighbour sets no limit.
  if (before && (std::fabs(p.first - before->first) > limit || std::fabs(p.second - before->second) > limit))
    return false;
  return !(after && (std::fabs(after->first - p.first) > limit || std::fabs(after->second - p.second) > limit));
}

// Builds a fresh state for one position of a leap window. The chord and melody come from the
// stored state, while the pair and its neighbours are read from the voices as they are now.
WinState build_window_state(const std::vector<OutputHarmonyVoice>& voices, const std::vector<SequenceState>& states,
                            std::size_t g, const std::optional<Pair>& after_anchor, const ThirdsBothContext& ctx,
                            const SimpleHarmony3rds2vBothArgs& args) {
  const SequenceState& s = states[g];
  const Pair p = held_pair(voices, s.noteIndex);
  std::optional<Pair> prev;
  if (g >= 1) prev = held_pair(voices, states[g - 1].noteIndex);
  const double raised = args.maxPitch + 12;
  // If a neighbour's upper voice is already above the ordinary limit, the cap is raised here too.
  // Otherwise the upper voice would be forced to leap down from that neighbour and back.
  const double cw = ((prev && prev->first > s.aboveCeiling) || (after_anchor && after_anchor->first > s.aboveCeiling))
                        ? raised
                        : s.upperCap;
  const double ms = s.melodyPitch;
  const auto sides = side_preferred_gap_pair(args.scalePitchClasses, s.chordPcs, ms);
  const std::vector<double>& gaps_a = sides.first;
  const std::vector<double>& gaps_b = sides.second;
  const std::size_t note = s.noteIndex;
  // Becomes true when at least one close pair of preferred thirds is in the scale, does not clash
  // and lies within 11 of both neighbouring notes. Only then is the search narrowed to thirds; if
  // no such pair exists, other intervals may be needed to avoid the leap.
  bool thirds_only = false;
  if (note < args.melodyNotes.size()) {
    const double mp = args.melodyNotes[note].pitch;
    std::optional<Pair> before_note;
    std::optional<Pair> after_note;
    // These neighbours are the adjacent notes, not the adjacent states, so notes without a chord
    // count as well.
    if (note >= 1) before_note = held_pair(voices, note - 1);
    if (note + 1 < args.melodyNotes.size() && note + 1 < voices[0].notes.size() && note + 1 < voices[1].notes.size())
      after_note = held_pair(voices, note + 1);
    for (const double u : {mp + 3, mp + 4}) {
      if (u > 108) continue;
      for (const double l : {mp - 3, mp - 4}) {
        if (l < 28) continue;
        const double span = u - l;
        if (!(span > 4) || harsh(span) || !in_scale(ctx.scale, u) || !in_scale(ctx.scale, l)) continue;
        if (within_neighbours({u, l}, before_note, after_note, kLeapLimit) && contains(gaps_a, u - ms) &&
            contains(gaps_b, ms - l))
          thirds_only = true;
      }
    }
  }
  cm::ChordInfoAtTimeOrIndex chord;
  chord.pcs = s.chordPcs;
  chord.rootPc = s.rootPc;
  chord.fifthPc = s.fifthPc;
  const auto alt_u = build_side_candidates(ctx, side_request(0, p, ms, chord, prev, cw, s.melodyAtCap, thirds_only));
  const auto alt_l = build_side_candidates(ctx, side_request(1, p, ms, chord, prev, cw, s.melodyAtCap, thirds_only));
  std::vector<Pair> pool = pool_pairs(alt_u, alt_l, ms, s.melodyAtCap);
  // Gap pairs join the pool with the scale test on and the span and clash tests off. The score
  // still charges for clashes, so such a pair wins only when it saves more in motion.
  for (const Pair& gap_pair : gap_pairs(ctx, ms, cw, gaps_a, gaps_b, {true, false, false})) append_unique(pool, gap_pair);
  WinState w = s;
  w.upperCap = cw;
  w.presentUpper = p.first;
  w.presentLower = p.second;
  const PairFacts f = state_facts(w);
  // Up to 32 pairs by score, then up to 24 by motion and the present pair, so a window state has
  // at most 57 candidates.
  w.candidates = first_by_score(ctx, f, pool, 32);
  if (prev) {
    std::vector<std::pair<double, Pair>> moved;
    for (const Pair& q : pool) moved.emplace_back(window_motion_cost(*prev, q), q);
    std::stable_sort(moved.begin(), moved.end(), [](const auto& a, const auto& b) {
      return std::fabs(a.first - b.first) > 1e-6 && a.first < b.first;
    });
    for (std::size_t k = 0; k < moved.size() && k < 24; ++k) append_unique(w.candidates, moved[k].second);
  }
  append_unique(w.candidates, p);
  return w;
}

// Stage 3: windows of up to four positions around each octave-or-wider step,
// kept when they lower the number of such steps or, at an equal number, the
// largest step.
void run_leap_windows(std::vector<OutputHarmonyVoice>& voices, const std::vector<SequenceState>& states,
                      const ThirdsBothContext& ctx, const SimpleHarmony3rds2vBothArgs& args) {
  const std::size_t count = states.size();
  if (count < 2) return;
  // Each accepted window lowers the line's leap profile, so the walk ends;
  // the bound only guards against non-finite pitches.
  std::size_t budget = 64 * count + 64;
  std::size_t k = 1;
  while (k < count && budget-- > 0) {
    const Pair a = held_pair(voices, states[k - 1].noteIndex);
    const Pair b = held_pair(voices, states[k].noteIndex);
    // Both voices step by less than an octave, so there is nothing to repair between these two
    // states.
    if (std::fabs(b.first - a.first) < 12 && std::fabs(b.second - a.second) < 12) {
      ++k;
      continue;
    }
    // The window reaches from two states before to one after. A leap into state 5 opens a window
    // over states 3 to 6, with states 2 and 7 as fixed neighbours if they exist.
    const std::size_t lo = k >= 2 ? k - 2 : 0;
    const std::size_t hi = std::min(k + 1, count - 1);
    std::optional<Pair> before;
    std::optional<Pair> after;
    if (lo >= 1) before = held_pair(voices, states[lo - 1].noteIndex);
    if (hi + 1 < count) after = held_pair(voices, states[hi + 1].noteIndex);
    // Each window's search counts against the request's work budget (time per
    // window over the time of a unit, measured in bench/, BM_LeapingMelodies):
    // a melody that leaps opens a window at nearly every position. The walk
    // stops once the budget is spent.
    if (!work_count::charge(1, kWindowUnits)) return;
    std::vector<WinState> win;
    // All window states are built before anything is written, so they describe the same set of
    // pitches.
    for (std::size_t g = lo; g <= hi; ++g) win.push_back(build_window_state(voices, states, g, after, ctx, args));
    const std::size_t len = win.size();
    const auto node = [&](std::size_t j, double v) {
      const Pair p = state_pair(win[j], v);
      double cost = score_pair_candidate(ctx, state_facts(win[j]), p);
      // The pairs outside the window stay fixed. Their steps are charged to the first and last
      // window state, or the search could simply push the leap to the edge of the window.
      if (j == 0 && before) cost += window_motion_cost(*before, p);
      if (j + 1 == len && after) cost += window_motion_cost(p, *after);
      return cost;
    };
    const auto trans = [&](std::size_t pj, std::size_t j, double pv, double v) {
      return window_motion_cost(state_pair(win[pj], pv), state_pair(win[j], v));
    };
    const auto run = fps::optimize_final_pass_sequence_with_floor(
        interval_pass_support::index_values_by(win, [](const WinState& w) { return w.candidates.size(); }),
        std::vector<double>(len, std::nan("")), node, trans, 0.0);
    bool accepted = false;
    if (run.bestPath) {
      // Both sequences include the fixed neighbours, so leaps across the window's edges count in
      // the comparison.
      std::vector<Pair> old_seq;
      std::vector<Pair> new_seq;
      if (before) {
        old_seq.push_back(*before);
        new_seq.push_back(*before);
      }
      for (std::size_t j = 0; j < len; ++j) {
        old_seq.push_back({win[j].presentUpper, win[j].presentLower});
        new_seq.push_back(state_pair(win[j], (*run.bestPath)[j]));
      }
      if (after) {
        old_seq.push_back(*after);
        new_seq.push_back(*after);
      }
      const auto [old_count, old_top] = interval_pass_support::pair_leap_profile(old_seq);
      const auto [new_count, new_top] = interval_pass_support::pair_leap_profile(new_seq);
      // The optimizer's cost alone does not decide. The window is kept only if it has fewer leaps,
      // or as many with a smaller largest step, and this strict progress keeps the walk from
      // repeating itself.
      if (new_count < old_count || (new_count == old_count && new_top < old_top)) {
        for (std::size_t j = 0; j < len; ++j)
          write_pair(voices, win[j].noteIndex, state_pair(win[j], (*run.bestPath)[j]));
        accepted = true;
      }
    }
    // After a change the walk goes back two states, since the steps into the window are new: from
    // 5 to 3, and never below 1, because a pair before k is needed.
    k = accepted ? std::max<std::size_t>(k >= 2 ? k - 2 : 0, 1) : k + 1;
  }
}

// Steps of 12 or more to the neighbours and the largest such step.
struct LeapProfile {
  int count = 0;
  double top = 0;
};

// Looks at up to four steps, two voices towards two neighbours. From 64 and 57 to 77 and 55 the
// steps are 13 and 2, which gives a count of 1 and a top of 13.
LeapProfile neighbour_leaps(const Pair& p, const std::optional<Pair>& prev, const std::optional<Pair>& next) {
  LeapProfile lp;
  std::vector<double> steps;
  if (prev) {
    steps.push_back(std::fabs(p.first - prev->first));
    steps.push_back(std::fabs(p.second - prev->second));
  }
  if (next) {
    steps.push_back(std::fabs(next->first - p.first));
    steps.push_back(std::fabs(next->second - p.second));
  }
  for (const double d : steps) {
    if (d >= 12) ++lp.count;
    // The largest step is recorded whatever its size, so pairs without any leap can still be
    // ranked by it.
    if (d > lp.top) lp.top = d;
  }
  return lp;
}

std::optional<Pair> pair_at_or_none(const std::vector<OutputHarmonyVoice>& voices, std::size_t n, std::size_t i,
                                    int offset) {
  // Checked before the subtraction, because an unsigned index of 0 minus 1 would wrap round to a
  // huge value.
  if (offset < 0 && i == 0) return std::nullopt;
  const std::size_t j = offset < 0 ? i - 1 : i + 1;
  if (j >= n) return std::nullopt;
  return held_pair(voices, j);
}

// Stage 4: a state whose pair steps an octave or more to a neighbour takes the
// preferred-gap pair with fewer or smaller such steps.
bool repair_preferred_gap_leaps(std::vector<OutputHarmonyVoice>& voices, const std::vector<SequenceState>& states,
                                const ThirdsBothContext& ctx, const SimpleHarmony3rds2vBothArgs& args) {
  bool changed = false;
  for (std::size_t k = 0; k < states.size(); ++k) {
    const SequenceState& s = states[k];
    const Pair now = held_pair(voices, s.noteIndex);
    std::optional<Pair> prev;
    std::optional<Pair> next;
    if (k >= 1) prev = held_pair(voices, states[k - 1].noteIndex);
    if (k + 1 < states.size()) next = held_pair(voices, states[k + 1].noteIndex);
    // Neighbours are read anew for each state, so a pair repaired one round earlier is already
    // taken into account.
    const LeapProfile present = neighbour_leaps(now, prev, next);
    if (present.count == 0) continue;
    const double cap = ((prev && prev->first > s.aboveCeiling) || (next && next->first > s.aboveCeiling))
                           ? args.maxPitch + 12
                           : s.upperCap;
    // The stored state supplies chord and melody only; cap, previous pair and present pair are
    // replaced by current values.
    PairFacts f = state_facts(s);
    f.cap = cap;
    f.previous = prev;
    f.present = now;
    const auto cost_of = [&](const Pair& p) {
      // The score already covers the step from the previous pair through f.previous, so only the
      // step to the next pair is added.
      return score_pair_candidate(ctx, f, p) + (next ? pair_motion_cost(p, *next) : 0);
    };
    Pair best = now;
    LeapProfile best_lp = present;
    double best_cost = cost_of(now);
    const auto sides = side_preferred_gap_pair(args.scalePitchClasses, s.chordPcs, s.melodyPitch);
    const std::vector<double>& gaps_a = sides.first;
    const std::vector<double>& gaps_b = sides.second;
    for (const Pair& p : gap_pairs(ctx, s.melodyPitch, cap, gaps_a, gaps_b, {true, false, false})) {
      const double cost = cost_of(p);
      // A pair that breaks a hard limit is skipped here, or it could win by its leap count in
      // spite of an infinite cost.
      if (!std::isfinite(cost)) continue;
      const LeapProfile lp = neighbour_leaps(p, prev, next);
      // Compares leap count first, then the largest step, and cost only when both are equal.
      if (lp.count < best_lp.count || (lp.count == best_lp.count && lp.top < best_lp.top) ||
          (lp.count == best_lp.count && lp.top == best_lp.top && cost + 1e-6 < best_cost)) {
        best = p;
        best_lp = lp;
        best_cost = cost;
      }
    }
    if (best != now) {
      write_pair(voices, s.noteIndex, best);
      changed = true;
    }
  }
  return changed;
}

// Stage 5: a lower voice that does not move with the melody as a third
// takes its octave or the best attainable parallel third.
void repair_lower_thirds(std::vector<OutputHarmonyVoice>& voices, std::size_t n, const ThirdsBothContext& ctx,
                         const SimpleHarmony3rds2vBothArgs& args, const cm::ChordStateLookup& chords) {
  const double cl = lower_ceiling(ctx);
  // Starts at the second note, since parallel motion needs a note before it.
  for (std::size_t i = 1; i < n; ++i) {
    const double pm = interval_pass_support::melody_pitch_at(args.melodyNotes, i - 1, voices[0].notes[i - 1].start);
    const double lp = voices[1].notes[i - 1].pitch;
    const double u = voices[0].notes[i].pitch;
    const double l = voices[1].notes[i].pitch;
    const double t = voices[0].notes[i].start;
    const double m = interval_pass_support::melody_pitch_at(args.melodyNotes, i, t);
    // When the melody repeats its pitch there is no motion to follow, and the lower voice stays.
    if (m == pm) continue;
    const double cur = parallel_motion_cost(lp, l, pm, m);
    // Already a third under the melody, moving in parallel and within the leap limit.
    if (m > l && is_class_third(m - l) && cur <= 0 && std::fabs(l - lp) <= kLeapLimit) continue;
    std::optional<double> next_lower;
    std::optional<double> next_melody;
    if (i + 1 < n) {
      next_lower = voices[1].notes[i + 1].pitch;
      next_melody = interval_pass_support::melody_pitch_at(args.melodyNotes, i + 1, voices[0].notes[i + 1].start);
    }
    const double x = l + 12;
    // The octave lift is tried first. With a melody of 64 and a lower note of 49, x is 61, a minor
    // third under the melody. It must also leave the upper voice more than 4 above, stay in the
    // scale, be near the previous note and lead on to the next one in parallel.
    const bool lift = u - x > 4 && x < m && is_class_third(m - x) && in_scale(ctx.scale, x) &&
                      std::fabs(x - lp) <= kLeapLimit &&
                      (!next_melody || *next_melody == m || parallel_motion_cost(x, *next_lower, m, *next_melody) <= 0) &&
                      cur > 0;
    if (lift) {
      voices[1].notes[i].pitch = x;
      continue;
    }
    apm::AttainableParallelFamilyRequest req;
    req.max_step = kLeapLimit;
    req.placement = "below";
    req.allowed_interval_classes = kThirdGaps;
    req.previous_harmony_pitch = lp;
    req.previous_melody_pitch = pm;
    req.melody_pitch = m;
    req.min_pitch = lower_floor(ctx, m);
    req.max_pitch = std::isnan(cl) ? m - 1 : std::min(m - 1, cl);
    if (ctx.scale) req.allowed_pitch_classes = std::span<const double>(*ctx.scale);
    const auto candidates = apm::build_attainable_parallel_family_candidates(req);
    if (candidates.empty()) continue;
    const auto info = cm::resolve_chord_info_at_time_or_index(chords, 0, t, args.tonic.value_or(0));
    const auto score = [&](double c) {
      return score_third_below_candidate(m, u, lp, pm, l, info.pcs, next_lower, next_melody, c);
    };
    // Infinite when the present note breaks a hard limit of the score, for example when it is no
    // third. Any finite candidate then clears the margin of 18 below.
    const double present = score(l);
    double best = l;
    double best_cost = present;
    for (const double c : candidates) {
      const double sc = score(c);
      if (sc + 1e-6 < best_cost) {
        best = c;
        best_cost = sc;
      }
    }
    // Only the lower voice changes. The next round reads this new pitch as its previous note.
    if (best != l && best_cost + 18 < present) voices[1].notes[i].pitch = best;
  }
}

// Stage 6: a run of lower notes an octave too far under the melody, entered
// or left by a wide step, moves up an octave.
void lift_lower_runs(std::vector<OutputHarmonyVoice>& voices, std::size_t n, const ThirdsBothContext& ctx,
                     const SimpleHarmony3rds2vBothArgs& args) {
  // True when raising the lower note by 12 would give a third under the melody that is still under
  // the upper voice and in the scale.
  const auto starts_run = [&](std::size_t i) {
    const double u = voices[0].notes[i].pitch;
    const double l = voices[1].notes[i].pitch;
    const double m = interval_pass_support::melody_pitch_at(args.melodyNotes, i, voices[0].notes[i].start);
    const double x = l + 12;
    return m > x && x < u && is_class_third(m - x) && in_scale(ctx.scale, x);
  };
  std::size_t i = 0;
  while (i < n) {
    if (!starts_run(i)) {
      ++i;
      continue;
    }
    const std::size_t a = i;
    std::size_t b = i;
    while (b + 1 < n && starts_run(b + 1)) ++b;
    bool deep = false;
    for (std::size_t j = a; j <= b; ++j) {
      const double m = interval_pass_support::melody_pitch_at(args.melodyNotes, j, voices[0].notes[j].start);
      if (m - voices[1].notes[j].pitch >= 15) deep = true;
    }
    const double la = voices[1].notes[a].pitch;
    const double lb = voices[1].notes[b].pitch;
    // Steps into and out of the run before and after the lift. They stay 0 at the ends of the
    // phrase, where there is no neighbour to step from or to.
    double old_prev = 0;
    double new_prev = 0;
    double old_next = 0;
    double new_next = 0;
    if (a > 0) {
      const double before = voices[1].notes[a - 1].pitch;
      old_prev = std::fabs(la - before);
      new_prev = std::fabs(la + 12 - before);
    }
    if (b + 1 < n) {
      const double after = voices[1].notes[b + 1].pitch;
      old_next = std::fabs(after - lb);
      new_next = std::fabs(after - (lb + 12));
    }
    // Only runs of two or more notes move, as steps inside a run don't change when all its notes
    // rise together. With 60 before, a run of 48 and 50, and 62 after, both outer steps shrink
    // from 12 to 0. The lift is refused if it makes the wider outer step larger, or if neither
    // step was at least 10.
    if (b > a && deep && new_prev <= std::max(old_prev, 11.0) && new_next <= std::max(old_next, 11.0) &&
        std::max(new_prev, new_next) <= std::max(old_prev, old_next) && (old_prev >= 10 || old_next >= 10)) {
      for (std::size_t j = a; j <= b; ++j) voices[1].notes[j].pitch += 12;
    }
    // Goes on after the run whether or not it moved, so no note is lifted twice in one call.
    i = b + 1;
  }
}

// Stage 7: a pair that is no compact pair of preferred thirds takes the best
// gap pair between its neighbours, in the scale first, when 18 cheaper.
bool repair_compact_thirds(std::vector<OutputHarmonyVoice>& voices, std::size_t n, const ThirdsBothContext& ctx,
                           const SimpleHarmony3rds2vBothArgs& args, const cm::ChordStateLookup& chords) {
  bool changed = false;
  for (std::size_t i = 0; i < n; ++i) {
    // Walks over all notes and not over the states, so notes without a chord are repaired as well.
    const Pair now = held_pair(voices, i);
    const auto [u, l] = now;
    const double t = voices[0].notes[i].start;
    const double m = interval_pass_support::melody_pitch_at(args.melodyNotes, i, t);
    const auto info = cm::resolve_chord_info_at_time_or_index(chords, 0, t, args.tonic.value_or(0));
    const double cap = upper_cap(ctx, m, u, args.maxPitch);
    const auto sides = side_preferred_gap_pair(args.scalePitchClasses, info.pcs, m);
    const std::vector<double>& gaps_a = sides.first;
    const std::vector<double>& gaps_b = sides.second;
    const double sp = u - l;
    const bool span_ok = !harsh(sp) && !(sp <= 4 && std::max(u, l) <= 60);
    // Already compact: both gaps are preferred and at most 4, the span is clean and both pitches
    // are in the scale.
    if (u - m <= 4 && m - l <= 4 && l < m && m < u && contains(gaps_a, u - m) && contains(gaps_b, m - l) &&
        span_ok && in_scale(ctx.scale, u) && in_scale(ctx.scale, l))
      continue;
    const std::vector<Pair> pairs = gap_pairs(ctx, m, cap, gaps_a, gaps_b);
    if (pairs.empty()) continue;
    const auto prev = pair_at_or_none(voices, n, i, -1);
    const auto next = pair_at_or_none(voices, n, i, 1);
    // The window score ignores the melody, so the present pair's faults against it are added here.
    // The gap pairs need no such addition, being close thirds by construction. If a step to a
    // neighbour is over 11 the cost is infinite and any finite gap pair wins.
    const double present = compact_repair_present_cost(score_window_pair(now, info.pcs, ctx.scale, prev, next, now), now, m);
    Pair best = now;
    double best_cost = present;
    std::optional<Pair> in_scale_best;
    double in_scale_cost = kInf;
    for (const Pair& p : pairs) {
      const double cost = score_window_pair(now, info.pcs, ctx.scale, prev, next, p);
      if (cost + 1e-6 < best_cost) {
        best = p;
        best_cost = cost;
      }
      if (in_scale(ctx.scale, p.first) && in_scale(ctx.scale, p.second) && cost + 1e-6 < in_scale_cost) {
        in_scale_best = p;
        in_scale_cost = cost;
      }
    }
    // A pair in the scale is taken first even when one off the scale is cheaper. Either must
    // undercut the present pair by more than 18.
    if (in_scale_best && in_scale_cost + 18 < present) {
      write_pair(voices, i, *in_scale_best);
      changed = true;
    } else if (best != now && best_cost + 18 < present) {
      write_pair(voices, i, best);
      changed = true;
    }
  }
  return changed;
}

// Stage 8: a pair off the preferred gaps takes the gap pair of the best fit
// whose steps to its neighbours are no worse.
bool repair_lexicographic(std::vector<OutputHarmonyVoice>& voices, std::size_t n, const ThirdsBothContext& ctx,
                          const SimpleHarmony3rds2vBothArgs& args, const cm::ChordStateLookup& chords) {
  bool changed = false;
  for (std::size_t i = 0; i < n; ++i) {
    const Pair now = held_pair(voices, i);
    const double u_now = now.first;
    const double l_now = now.second;
    const double t = voices[0].notes[i].start;
    const double m = interval_pass_support::melody_pitch_at(args.melodyNotes, i, t);
    const auto info = cm::resolve_chord_info_at_time_or_index(chords, 0, t, args.tonic.value_or(0));
    const double cap = upper_cap(ctx, m, u_now, args.maxPitch);
    const auto sides = side_preferred_gap_pair(args.scalePitchClasses, info.pcs, m);
    const std::vector<double>& gaps_a = sides.first;
    const std::vector<double>& gaps_b = sides.second;
    std::vector<Pair> pairs = gap_pairs(ctx, m, cap, gaps_a, gaps_b);
    // Second try when clashes or bounds left nothing: clashing spans are now let in, but both
    // pitches must be in the scale.
    if (pairs.empty()) pairs = gap_pairs(ctx, m, cap, gaps_a, gaps_b, {true, true, false});
    if (pairs.empty()) continue;
    if (l_now < m && m < u_now && contains(gaps_a, u_now - m) && contains(gaps_b, m - l_now) &&
        in_scale(ctx.scale, u_now) && in_scale(ctx.scale, l_now))
      continue;
    const auto prev = pair_at_or_none(voices, n, i, -1);
    const auto next = pair_at_or_none(voices, n, i, 1);
    const auto fit = [&](const Pair& p) { return lexicographic_fit_cost(p, m, gaps_a, gaps_b, ctx.scale); };
    // Only ranks pairs that are equal in leap count and largest step: closeness to the present
    // pitches, steps to the neighbours and chord membership.
    const auto motion = [&](const Pair& p) {
      const auto [u, l] = p;
      double c = 0.28 * std::fabs(u - u_now) + 0.24 * std::fabs(l - l_now);
      if (prev) c += 0.35 * continuity_cost(std::fabs(u - prev->first)) + 0.3 * continuity_cost(std::fabs(l - prev->second));
      if (next) c += 0.32 * continuity_cost(std::fabs(next->first - u)) + 0.28 * continuity_cost(std::fabs(next->second - l));
      if (!in_chord(info.pcs, u)) c += 18;
      if (!in_chord(info.pcs, l)) c += 18;
      return c;
    };
    const double present_fit = fit(now);
    const LeapProfile present = neighbour_leaps(now, prev, next);
    Pair best = now;
    LeapProfile best_lp = present;
    double best_motion = kInf;
    for (const Pair& p : pairs) {
      const LeapProfile lp = neighbour_leaps(p, prev, next);
      const double mv = motion(p);
      if ((fit(p) + 1e-6 < present_fit && lp.count <= present.count && lp.top <= 11) || lp.count < best_lp.count ||
          (lp.count == best_lp.count && lp.top < best_lp.top) ||
          (lp.count == best_lp.count && lp.top == best_lp.top && mv + 1e-6 < best_motion)) {
        best = p;
        best_lp = lp;
        best_motion = mv;
      }
    }
    // The pair is written only if it fits the melody and scale better than the present one and
    // does not add leaps. At an equal count its largest step must not grow, unless it stays within
    // 11.
    if (fit(best) + 1e-6 < present_fit &&
        (best_lp.count < present.count || (best_lp.count == present.count && best_lp.top <= present.top) ||
         (best_lp.count == present.count && best_lp.top <= 11))) {
      write_pair(voices, i, best);
      changed = true;
    }
  }
  return changed;
}

// Stage 9: clean thirds with a tone off the scale take the nearest thirds in
// the scale that keep within 11 of the neighbours.
void repair_in_scale_thirds(std::vector<OutputHarmonyVoice>& voices, std::size_t n, const ThirdsBothContext& ctx,
                            const SimpleHarmony3rds2vBothArgs& args) {
  // Without a scale nothing can be off it, so there is nothing to repair.
  if (!ctx.scale) return;
  for (std::size_t i = 0; i < n; ++i) {
    const Pair now = held_pair(voices, i);
    const auto [u, l] = now;
    const double m = interval_pass_support::melody_pitch_at(args.melodyNotes, i, voices[0].notes[i].start);
    if (!(l < m && m < u && is_class_third(u - m) && is_class_third(m - l))) continue;
    if (in_scale(ctx.scale, u) && in_scale(ctx.scale, l)) continue;
    const auto prev = pair_at_or_none(voices, n, i, -1);
    const auto next = pair_at_or_none(voices, n, i, 1);
    std::optional<Pair> best;
    double best_distance = kInf;
    for (const double cu : {m + 3, m + 4}) {
      if (!in_scale(ctx.scale, cu)) continue;
      for (const double cl : {m - 3, m - 4}) {
        if (!in_scale(ctx.scale, cl) || !(cl < cu)) continue;
        // Staying within reach of both neighbours comes before being in the scale: if no pair in
        // the scale is near enough, the present one stays.
        if (!within_neighbours({cu, cl}, prev, next, kLeapLimit)) continue;
        // In C major with a melody of 60, the pair 64 and 56 has its lower tone off the scale. 63
        // and 56 are refused, so 64 and 57 is the only choice, at a distance of 1.
        const double d = std::fabs(cu - u) + std::fabs(cl - l);
        if (d + 1e-6 < best_distance) {
          best = Pair{cu, cl};
          best_distance = d;
        }
      }
    }
    if (best && *best != now) write_pair(voices, i, *best);
  }
}

// Stages 4 to 9: the late local repairs of the pair.
void run_late_repairs(std::vector<OutputHarmonyVoice>& voices, std::size_t n, const std::vector<SequenceState>& states,
                      const ThirdsBothContext& ctx, const SimpleHarmony3rds2vBothArgs& args,
                      const cm::ChordStateLookup& chords) {
  // A repair changes the steps of the neighbouring pairs, so a pass that changed something is run
  // once more. It is not repeated until stable, which bounds the work; the same holds for the two
  // repeated stages below.
  if (!states.empty() && repair_preferred_gap_leaps(voices, states, ctx, args))
    repair_preferred_gap_leaps(voices, states, ctx, args);
  repair_lower_thirds(voices, n, ctx, args, chords);
  lift_lower_runs(voices, n, ctx, args);
  if (repair_compact_thirds(voices, n, ctx, args, chords)) repair_compact_thirds(voices, n, ctx, args, chords);
  if (repair_lexicographic(voices, n, ctx, args, chords)) repair_lexicographic(voices, n, ctx, args, chords);
  // Comes last so that pitches off the scale left by the earlier repairs are still caught.
  repair_in_scale_thirds(voices, n, ctx, args);
}

}  // namespace

// Changes the pitches of the first two voices in place. It does nothing without a melody, with
// fewer than two voices, with a voice that has no notes, or when the work budget refuses the
// charge.
void apply_simple_harmony_3rds_2v_both_final_pass_cleanup(std::vector<OutputHarmonyVoice>& voices,
                                                          std::size_t /*voice_count*/,
                                                          const SimpleHarmony3rds2vBothArgs& args) {
  if (args.melodyNotes.empty() || voices.size() < 2) return;
  std::size_t n = std::numeric_limits<std::size_t>::max();
  // The shortest voice sets the number of positions, so an index below n is valid in each voice.
  for (const auto& v : voices) n = std::min(n, v.notes.size());
  if (n == 0) return;
  // What the pass weighs at each position counts against the request's work
  // budget before it runs (time per position over the time of a unit, measured
  // in bench/, BM_LongMelodies); past the budget it is left out.
  if (!work_count::charge(n, 4900)) return;
  ThirdsBothContext ctx;
  ctx.scale = interval_pass_support::reduced_scale(args.scalePitchClasses);
  ctx.rangeContext = args.rangeContext;
  ctx.harmonyMinPitchBass = args.harmonyMinPitchBass;
  ctx.harmonyMinPitchUpper = args.harmonyMinPitchUpper;
  // Declared before the lookup built from it, so it is destroyed after the lookup.
  const std::vector<cm::MetaChordState> chord_states(args.chordStates.begin(), args.chordStates.end());
  const cm::ChordStateLookup chords(chord_states);
  // The order matters: the greedy walk gives the optimizer a better starting point, the leap
  // windows need the states that run_sequence returns, and the local repairs finish what is left.
  repair_pairs_greedily(voices, n, ctx, args, chords);
  const std::vector<SequenceState> states = run_sequence(voices, n, ctx, args, chords);
  run_leap_windows(voices, states, ctx, args);
  run_late_repairs(voices, n, states, ctx, args, chords);
}

// A gain of exactly 14 is enough; a NaN gain is not.
bool adopts_sequence(double improvement) { return improvement >= 14; }

// Adds the present pair's faults against the melody to its window cost. With a melody of 60 and a
// lower note of 50, the gap of 10 adds 520 + 36 * 6 = 736, and 900 more for not being a third.
double compact_repair_present_cost(double window_cost, const Pair& present, double m) {
  const auto [u, l] = present;
  double cost = window_cost;
  if (m - l > 4) cost += 520 + 36 * (m - l - 4);
  if (u - m > 4) cost += 620 + 44 * (u - m - 4);
  if (!is_class_third(std::fabs(m - l))) cost += 900;
  if (!is_class_third(std::fabs(u - m))) cost += 900;
  return cost;
}

// Measures only how well a pair suits the preferred gaps, the scale and a clean span, without any
// motion. Zero means a perfect fit.
double lexicographic_fit_cost(const Pair& p, double m, std::span<const double> gaps_a, std::span<const double> gaps_b,
                              const std::optional<std::vector<double>>& scale) {
  const auto [u, l] = p;
  double e = 0;
  if (u <= m) e += 2400;
  if (l >= m) e += 2400;
  // Reads the first gap, so the list must not be empty. The charge grows with the distance from
  // that first gap and not from the nearest: with gaps 3 and 4, an upper voice 7 above the melody
  // pays 1400 + 80 * 4 = 1720.
  if (!contains(gaps_a, u - m)) e += 1400 + 80 * std::fabs(u - m - gaps_a[0]);
  if (!contains(gaps_b, m - l)) e += 1400 + 80 * std::fabs(m - l - gaps_b[0]);
  const double d = u - l;
  if (harsh_clash(d)) e += 1800;
  if (mild_clash(d)) e += 720;
  if (scale) {
    if (!in_scale(scale, u)) e += 1200;
    if (!in_scale(scale, l)) e += 1200;
  }
  return e;
}

}  // namespace harmony_core::engine::final_pass_simple_harmony_3rds_2v_both
