/*
 * Prices pairs of pitches set against a melody note, in two halves that a path search can add up:
 * placing a pair at one state, and moving from one state's pair to the next. Both halves take a
 * candidate number and resolve it through transition_state_pair, so the note's current pair is
 * priced on the same scale as its candidates. Terms are summed penalties with a few negative
 * bonuses, and infinity rules a placement out. The states are only read here.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_transition_costs.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "analysis/chordal_melody_blockers.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_shared.hpp"
#include "request/work_count.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_transition {

namespace {

using output_adapter_smooth_pop_pair_above_shared::has_pitch_class;
using output_adapter_smooth_pop_pair_above_shared::is_smooth_pop_compact_minor_third_upper_shell;
using output_adapter_smooth_pop_pair_above_shared::is_smooth_pop_extreme_top_tight_upper_rescue_pair;
using output_adapter_smooth_pop_pair_above_shared::pitch_class;

constexpr double kInf = std::numeric_limits<double>::infinity();

bool one_of(double c, std::initializer_list<double> set) { return std::find(set.begin(), set.end(), c) != set.end(); }

// Distances are not folded by octave: 19 against a list ending in 12 gives 7. An empty list gives
// infinity.
double nearest(double x, std::initializer_list<double> targets) {
  double best = kInf;
  for (const double t : targets) best = std::min(best, std::fabs(x - t));
  return best;
}

// A doubled pitch class counts once: with chord classes 0, 4 and 7, the pitches 60, 72 and 64 give
// 2.
std::size_t distinct_chord_tones(std::span<const double> pcs, std::initializer_list<double> pitches) {
  std::vector<double> seen;
  for (const double x : pitches) {
    const double p = pitch_class(x);
    if (has_pitch_class(pcs, p) && !has_pitch_class(seen, p)) seen.push_back(p);
  }
  return seen.size();
}

// The comparison is exact, so times 0, 2, 4 and 6 count as strong while 1.999 does not.
bool strong_beat(double t) {
  const double r = std::fmod(t, 4.0);
  return r == 0 || r == 2;
}

bool in_scale(const TransitionFrame& f, double x) { return !f.scale || has_pitch_class(*f.scale, pitch_class(x)); }

// Applies only when root, third and fifth are all known and the melody is on the root. With root
// class 0 and melody 60, the pair 64, 67 earns -90, while 67, 72 on a strong beat costs 360 for
// the absent third.
double melody_on_root_term(const SequenceState& s, double pa, double pb, double pm, double da) {
  if (!(s.root && s.third && s.fifth) || pm != *s.root) return 0;
  const bool strong = strong_beat(s.time);
  const bool has_third = pa == *s.third || pb == *s.third;
  const bool has_fifth = pa == *s.fifth || pb == *s.fifth;
  double cost = 0;
  if (!has_third) cost += strong ? 360 : 220;
  if (!has_fifth) cost += strong ? 180 : 90;
  if (da <= 3 && pa != *s.third) cost += strong ? 540 : 320;
  if (pa != *s.root && pa != *s.third && pa != *s.fifth) cost += strong ? 420 : 280;
  if (pa == pm) cost += 220;
  if (has_third && has_fifth) cost -= 90;
  return cost;
}

// The charges stack, so a close clash pays several at once. A lower voice one semitone above the
// melody costs 1600 + 980 + 260 = 2840; at 13 semitones only the first line applies, giving 1600 +
// 120 * 5 = 2200.
double clash_term(double a, double b, double m, double da, double db) {
  const double ca = jsmath::js_rem12(da);
  const double cb = jsmath::js_rem12(db);
  double cost = 0;
  if (ca == 1 || ca == 11) cost += a < m ? 1800 : 1600 + 120 * std::max(da - 8, 0.0);
  if (cb == 1 || cb == 11) cost += b < m ? 2000 : 1700 + 120 * std::max(db - 8, 0.0);
  if (da <= 8 && one_of(ca, {1, 6, 11})) cost += a < m ? 1600 : 980;
  if (db <= 8 && one_of(cb, {1, 6, 11})) cost += b < m ? 1800 : 1200;
  if (da <= 6 && one_of(ca, {1, 2, 10, 11})) cost += a < m ? 440 : 260;
  if (db <= 6 && one_of(cb, {1, 2, 10, 11})) cost += b < m ? 520 : 300;
  return cost;
}

// A chord tone other than the held upper pitch that the upper voice could
// take instead at note i.
bool upper_alternative_exists(const TransitionFrame& f, const SequenceState& s, double a, double b, double q) {
  // Coverage with the held pitch is the mark to keep: an alternative that leaves fewer distinct
  // chord tones sounding is refused further down.
  const std::size_t covered = distinct_chord_tones(s.pcs, {a, b, q});
  const double ceiling = transition_pair_ceiling(f, q, a, b);
  const double k = std::floor(b / 12);
  for (const double p : s.pcs) {
    if (p == pitch_class(b)) continue;
    for (int o = -3; o <= 2; ++o) {
      const double z = p + 12 * (k + o);
      if (z == b || !(z <= ceiling) || !(z > q) || !(z > a) || !(std::fabs(z - b) <= 7)) continue;
      // The last test amounts to z <= b + 5, so with the limit of 7 above, an alternative may lie
      // up to 7 semitones below the held pitch but only 5 above it.
      if (!in_scale(f, z) || melody_harsh(z, q) || !(z - q <= b - q + 5)) continue;
      const double g = z - a;
      const double c = jsmath::js_rem12(g);
      const bool tight = is_smooth_pop_extreme_top_tight_upper_rescue_pair(s.pcs, q, a, z);
      if (g < 3 && !tight) continue;
      if (g <= 8 && one_of(c, {1, 6, 11})) continue;
      if (g <= 6 && one_of(c, {1, 2, 10, 11}) && !tight) continue;
      if (g == 3 && !is_smooth_pop_compact_minor_third_upper_shell(s.pcs, q, a, z)) continue;
      if (distinct_chord_tones(s.pcs, {a, z, q}) < covered) continue;
      return true;
    }
  }
  return false;
}

}  // namespace

double transition_beat_and_root_terms(const SequenceState& s, double a, double b) {
  const double pa = pitch_class(a);
  const double pb = pitch_class(b);
  double cost = 0;
  if (strong_beat(s.time)) {
    if (has_pitch_class(s.pcs, pa)) cost -= 16;
    if (has_pitch_class(s.pcs, pb)) cost -= 10;
  }
  return cost + melody_on_root_term(s, pa, pb, pitch_class(s.melody), std::fabs(a - s.melody));
}

// Forbidden pairs leave early with infinity; what remains is priced by spacing, chord coverage,
// register and side of the melody. The hard rules must come first, because the later terms assume
// a < b and neither voice on the melody pitch.
double transition_pair_cost(const TransitionFrame& f, const SequenceState& s, double a, double b) {
  work_count::advance(6);
  const double m = s.melody;
  const std::span<const double> pcs = s.pcs;
  // The ceiling comes from the note's current pair, not from the pair being priced, so candidates
  // of one note are held to the same limit.
  const double ceiling = transition_pair_ceiling(f, m, s.current.first, s.current.second);
  if (a >= b || a > ceiling || b > ceiling || a == m || b == m) return kInf;
  const double g = b - a;
  const double cg = jsmath::js_rem12(g);
  const bool tight = is_smooth_pop_extreme_top_tight_upper_rescue_pair(pcs, m, a, b);
  // A relaxed note skips these bans and pays for the same faults through clash_term and the side
  // and gap charges below, so that it can still get a finite cost.
  if (!s.relaxed) {
    if (a <= m || b <= m || melody_harsh(a, m) || melody_harsh(b, m)) return kInf;
    if (g <= 8 && one_of(cg, {1, 6, 11})) return kInf;
    if (g <= 6 && one_of(cg, {1, 2, 10, 11}) && !tight) return kInf;
  }

  const double pa = pitch_class(a);
  const double pb = pitch_class(b);
  const double pm = pitch_class(m);
  const double da = std::fabs(a - m);
  const double db = std::fabs(b - m);
  const bool a_chord = has_pitch_class(pcs, pa);
  const bool b_chord = has_pitch_class(pcs, pb);
  const bool m_chord = has_pitch_class(pcs, pm);
  // Counts the pair alone, with a doubled class once. The covered list below also takes in the
  // melody, so the two can differ.
  const std::size_t two_covered = (a_chord ? 1u : 0u) + (b_chord && pb != pa ? 1u : 0u);
  std::vector<double> covered;
  for (const auto& [p, chord] : std::array<std::pair<double, bool>, 3>{{{pa, a_chord}, {pb, b_chord}, {pm, m_chord}}})
    if (chord && !has_pitch_class(covered, p)) covered.push_back(p);
  std::size_t uncovered = 0;
  for (const double p : pcs)
    if (!has_pitch_class(covered, p)) ++uncovered;
  // Blocked chord tones are taken off the uncovered count before the 950 charge. NaN stands for an
  // unknown third because it compares equal to no pitch class.
  const std::size_t blocked = chordal_melody_blockers::count_blocked_uncovered_chord_tones(
      pcs, covered, false, m, s.third.value_or(std::numeric_limits<double>::quiet_NaN()));
  const bool compact = is_smooth_pop_compact_minor_third_upper_shell(pcs, m, a, b);
  // An upper voice 3 to 5 semitones above the melody is tolerated when the pair holds two
  // different chord tones: it gets a bonus of 52, and at 3 semitones pays 64 instead of 420.
  const bool close_upper = m <= b && db >= 3 && db <= 5 && two_covered == 2 && b_chord;

  // The preferred distances depend on the side of the melody. An upper voice 5 above it is 2 away
  // from the nearest target, 7, and pays 14 * 2 = 28; 5 below is itself a target and pays nothing.
  const double dl = a < m ? nearest(da, {3, 4, 5, 7, 9, 12}) : nearest(da, {3, 4, 5, 7, 8, 9, 12});
  const double du = b < m ? nearest(db, {4, 5, 7, 8, 9, 12}) : nearest(db, {7, 8, 9, 12, 15});
  const double dg = nearest(g, {3, 4, 5, 7, 8, 9, 12});
  double cost = 22 * dg + (a < m ? 18 : 12) * dl + (b < m ? 22 : 14) * du + 1.1 * std::fabs(b - s.current.second) +
                std::fabs(a - s.current.first);
  if (f.scale && (!in_scale(f, a) || !in_scale(f, b))) cost += 1700;
  if (!a_chord) cost += 120;
  if (!b_chord) cost += 140;
  if (two_covered < 2) cost += 200 * static_cast<double>(2 - two_covered);
  if (!m_chord && two_covered == 1) cost += 520;
  if (!m_chord && two_covered == 0) cost += 3400;
  cost += 950 * (static_cast<double>(uncovered) - static_cast<double>(blocked));
  if (b > f.baseCeiling) cost += 72 + 28 * (b - f.baseCeiling);
  // Limits how far the upper voice strays from a mid-range melody, more strictly for 73 to 77. An
  // upper voice 12 above melody 75 costs 72 + 220 = 292; 12 above melody 70 costs 56 + 140 = 196.
  if (!s.relaxed && b - m >= 12 && m >= 60 && m < 84)
    cost += (m >= 73 && m <= 77) ? (b - m - 11) * 72 + 220 : (b - m - 11) * 56 + 140;
  cost += transition_beat_and_root_terms(s, a, b);
  if (s.relaxed) cost += clash_term(a, b, m, da, db);

  const double near_upper = db < 4 ? (close_upper ? 64 : 420) : 0;
  // Since a < b, the branches mean pair below, pair split and pair above. Only the last is
  // reachable for a note that is not relaxed.
  if (b < m) {
    cost += 260 + (ceiling > f.baseCeiling ? 1480 : 380);
  } else if (a < m && m < b) {
    cost += 260 + near_upper;
  } else if (m < a) {
    cost += (da < 3 ? 340 : 0) + near_upper;
  }
  if (close_upper) cost -= 52;

  // The first two charges matter only for relaxed notes, as other notes were refused for the same
  // gaps. They add up: a gap of 1 that is not tight costs 1700 + 460 + 1500 = 3660.
  if (g <= 8 && one_of(cg, {1, 6, 11})) cost += 1700;
  if (g <= 6 && one_of(cg, {1, 2, 10, 11}) && !tight) cost += 460;
  if (g < 3 && !tight) cost += 1500;
  if (g == 3 && !compact) cost += 1500;
  return cost;
}

// A value other than NaN is used directly as an index, so it must be a whole number from 0 up to,
// but not including, the size of the state's candidate list.
PitchPair transition_state_pair(std::span<const SequenceState> states, std::size_t i, double v) {
  const SequenceState& s = states[i];
  if (std::isnan(v)) return s.current;
  return s.candidates[static_cast<std::size_t>(v)];
}

double transition_node_cost(const TransitionFrame& f, std::span<const SequenceState> states, std::size_t i, double v) {
  const auto [a, b] = transition_state_pair(states, i, v);
  return transition_pair_cost(f, states[i], a, b);
}

double transition_step_cost(const TransitionFrame& f, std::span<const SequenceState> states, std::size_t prev,
                            std::size_t i, double prev_value, double value) {
  const auto [a0, b0] = transition_state_pair(states, prev, prev_value);
  const auto [a, b] = transition_state_pair(states, i, value);
  const SequenceState& before = states[prev];
  const SequenceState& now = states[i];
  const double p = before.melody;
  const double q = now.melody;

  const double move_a = std::fabs(a - a0);
  const double move_b = std::fabs(b - b0);
  double cost = transition_leap_cost(move_a) + transition_leap_cost(move_b);
  const int leaps = (move_a >= 12 ? 1 : 0) + (move_b >= 12 ? 1 : 0);
  cost += leaps == 2 ? 320 : leaps == 1 ? 140 : 0;

  const double step = std::fabs(q - p);
  // Charges an upper voice that holds a non-chord pitch while the melody moves by 1 to 3
  // semitones, provided both pairs lie above their melody notes. The search for an alternative
  // stands last so that it runs only when the cheap tests pass.
  if (step >= 1 && step <= 3 && b == b0 && a0 > p && b0 > p && a > q && b > q &&
      !has_pitch_class(now.pcs, pitch_class(b)) && upper_alternative_exists(f, now, a, b, q)) {
    cost += a == a0 ? 520 : 700;
    // A known root next to an unknown one counts as a change; two unknown roots do not.
    const bool roots_differ = before.root.has_value() != now.root.has_value() ||
                              (before.root && now.root && *before.root != *now.root);
    if (roots_differ) cost += 120;
  }

  // Charges a voice for changing sides of the melody. A voice exactly on the melody pitch counts
  // as not below it.
  if ((a0 < p) != (a < q)) cost += 120;
  if ((b0 < p) != (b < q)) cost += 180;
  if (b - a <= 3) cost += 440;
  return cost;
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_transition
