/*
 * Prices pairs of voices set above a melody, with infinity as a refusal and penalties or small
 * discounts for the rest. pair_stack_cost first applies the hard limits, then adds voice_terms for
 * each voice, the spacing between the two and, when a previous pair is given, their motion. For a
 * sequence search pair_node_cost wraps that stack cost without motion, and pair_transition_cost
 * charges the motion between two states instead. upper_voice_candidate_cost weighs one replacement
 * pitch by its own rules. Nothing is stored between calls.
 */
#include "families/basic_triads/output_adapter_basic_triads_2v_above_costs.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "families/basic_triads/output_adapter_basic_triads_pair_sophistication.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "analysis/chordal_melody_blockers.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_2v_above_costs {

namespace {

using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;

constexpr double kInf = std::numeric_limits<double>::infinity();

double dist(double x, std::initializer_list<double> targets) {
  // An empty target list would give infinity. For 6 against {4, 5, 7, 9, 12} the nearest targets
  // are 5 and 7, so the result is 1.
  double best = kInf;
  for (const double t : targets) best = std::min(best, std::fabs(x - t));
  return best;
}

// The comparisons are exact, so only whole-semitone distances match. Callers that also demand a
// distance of at most 8 leave just 1 and 6 as harsh and 2 as mild.
bool harsh(double ic) { return ic == 1 || ic == 6 || ic == 11; }
bool mild(double ic) { return ic == 2 || ic == 10; }
bool second_class(double ic) { return ic == 1 || ic == 2 || ic == 10 || ic == 11; }

double voice_terms(const StackQuery& q, bool upper, bool melody_chord_tone) {
  const double v = upper ? q.b : q.a;
  const double current = upper ? q.currentUpper : q.currentLower;
  const double d = v - q.melody;
  const double ad = std::fabs(d);
  const double ic = jsmath::js_rem12(ad);
  const bool w = q.high;
  // In high mode both voices share one set of targets, whichever side of the melody they lie on;
  // otherwise the upper voice is drawn to wider distances than the lower.
  const double gap = w ? dist(ad, {4, 5, 7, 9, 12}) : upper ? dist(ad, {7, 9, 12, 15}) : dist(ad, {3, 4, 5, 7, 8, 9});
  double cost = (upper ? 1.05 : 1.2) * std::fabs(v - current) + (upper ? 16 : 22) * gap;
  if (contains(q.chordPcs, pitch_class(v))) {
    cost -= 16;
  } else {
    // pair_stack_cost refuses non-chord tones outside high mode before it calls here, so this
    // charge reaches high-mode pairs only.
    cost += upper ? 240 + (melody_chord_tone ? 0 : 120) : 150;
  }
  // One semitone above the melody costs 2 * 180 + 1900 = 2260; the upper voice then also pays 5 *
  // 180 = 900 in the under-6 term below.
  if (!w && d < 3) cost += (3 - d) * 180 + 1900;
  if (!w && !melody_chord_tone && d <= 5) cost += upper ? 140 : 220;
  if (w && d < 0) cost += 4 * ad + 70;
  // The upper voice's reward for lying above stops growing at an octave, where it is 8 * 12 + 110
  // = 206; the lower voice pays instead.
  if (w && d > 0) cost += upper ? -(8 * std::min(d, 12.0) + 110) : 4 * d + 60;
  if (w && d <= 0 && upper) cost += 14 * ad + 320;
  if (ad <= 8 && harsh(ic)) cost += upper ? 1450 : 1700;
  if (ad <= 8 && mild(ic)) cost += upper ? 260 : 320;
  if (!w && d < 6 && upper) cost += (6 - d) * 180;
  if (!w && ad > 8 && harsh(ic)) cost += upper ? 280 : 220;
  if (!w && upper && q.b > 84) cost += (q.b - 84) * 120 + 900;
  if (d > 15) cost += (d - 15) * 45;
  if (!w && q.melody <= 60) {
    if (!upper && d > 12) cost += (d - 12) * 56 + 240;
    if (upper && d > 17) cost += (d - 17) * 68 + 280;
  }
  return cost;
}

std::pair<double, double> pair_of(const SeqState& state, double x) {
  // NaN must be caught before the cast to an index. Every other x has to be a valid index into
  // pairs, since the range is not checked.
  if (std::isnan(x)) return {state.currentLower, state.currentUpper};
  return state.pairs[static_cast<std::size_t>(x)];
}

double motion(double m, double at12, double base12, double at8) {
  // The cost jumps at the octave: with 150, 520 and 48 a move of 11 costs 4 * 48 = 192, a move of
  // 12 costs 150 + 520 = 670.
  if (m >= 12) return (m - 11) * at12 + base12;
  if (m >= 8) return (m - 7) * at8;
  return 0;
}

}  // namespace

double pair_stack_cost(const PairLimits& limits, const StackQuery& q) {
  const double a = q.a;
  const double b = q.b;
  const double m = q.melody;
  const bool w = q.high;
  const double pa = pitch_class(a);
  const double pb = pitch_class(b);
  // The negated comparison also refuses NaN. Because b lies above a, the floor on a and the
  // ceiling on b bound both voices.
  if (!(a < b) || b > (w ? limits.widenedCeiling : limits.ceiling) || a < limits.upperFloor) return kInf;
  if ((!w && (m >= a || m >= b)) || a == m || b == m) return kInf;
  if (limits.scalePitchClasses && (!contains(*limits.scalePitchClasses, pa) || !contains(*limits.scalePitchClasses, pb)))
    return kInf;
  if (!w && (!contains(q.chordPcs, pa) || !contains(q.chordPcs, pb))) return kInf;

  const bool melody_chord_tone = contains(q.chordPcs, pitch_class(m));
  const std::optional<double> third = q.chordPcs.size() >= 3 ? std::optional<double>(q.chordPcs[1]) : std::nullopt;
  const bool has_third = third && (pa == *third || pb == *third);
  const bool third_blocked = !melody_chord_tone && third &&
                             chordal_melody_blockers::is_chordal_melody_blocked_pc(q.chordPcs, true, m, *third, *third);
  // An unset class is never held, so root_and_fifth is true only when both classes are known.
  const auto holds = [&](const std::optional<double>& pc) { return pc && (pa == *pc || pb == *pc); };
  const bool root_and_fifth = holds(q.root) && holds(q.fifth);

  double cost = voice_terms(q, false, melody_chord_tone) + voice_terms(q, true, melody_chord_tone);

  const double dl = a - m;
  const double du = b - m;
  const double s = b - a;
  const double ics = jsmath::js_rem12(s);
  if (!w) {
    // With a below b the smaller gap here is dl. A gap of 2 under a chord-tone melody adds 320 +
    // 2800 = 3120; under another melody the pair is refused.
    if (std::min(dl, du) <= 2) {
      if (!melody_chord_tone) return kInf;
      cost += (3 - dl) * 320 + 2800;
    }
    if (s >= 3 && s <= 10 && du >= 6 && du <= 15 && dl >= 3 && dl <= 12 && b <= 96 &&
        !harsh(jsmath::js_rem12(std::fabs(dl))) && !harsh(jsmath::js_rem12(std::fabs(du)))) {
      cost += output_adapter_basic_triads_pair_sophistication::pair_stack_sophistication(
          q.root, q.fifth, {a, b}, {q.currentLower, q.currentUpper}, q.chordPcs, m, true);
    }
  }

  // A blocked third is made dear but not forbidden, so it can still win when the other pairs cost
  // more.
  if (third_blocked) {
    if (has_third) cost += 720;
    if (root_and_fifth) cost += w ? -180 : -90;
  }

  if (s <= 8 && harsh(ics)) {
    cost += 1650;
  } else if (s <= 8 && mild(ics)) {
    cost += 460;
  }
  // Close spacing is charged several times over. Outside high mode a spacing of 2 pays 460 as
  // mild, 260 + 1400 here and 3 * 200 + 760 on the next line, 3480 before the later terms.
  if (s < 3) cost += (3 - s) * 260 + 1400;
  if (!w && s < 5) cost += (5 - s) * 200 + 760;
  if (b <= 62 && a <= 54 && s <= 3) cost += 1000;
  if (s <= 4 && a <= 60 && second_class(ics)) cost += 340;
  cost += 12 * dist(s, {4, 5, 7, 8, 9, 12});
  if (s >= 5 && s <= 11) cost -= 24;
  if (!w && s >= 12) cost += (s - 12) * 24 + 44;
  if (!w && m <= 60 && dl > 12 && du > 17) cost += 340 + 38 * (dl - 12) + 42 * (du - 17);

  if (q.root) {
    if (pa == *q.root) {
      cost -= 22;
    } else if (q.fifth && pa == *q.fifth) {
      cost -= 10;
    }
  }

  if (q.previous) {
    const auto [prev_a, prev_b] = *q.previous;
    cost += motion(std::fabs(a - prev_a), 150, 520, 48);
    cost += motion(std::fabs(b - prev_b), 150, 520, 48);
    if (std::fabs(s - (prev_b - prev_a)) >= 7) cost += 110;
  }

  if (w && m > limits.widenedCeiling && m - b > 19) cost += (m - b - 19) * 18;
  return cost;
}

double pair_node_cost(const PairLimits& limits, std::span<const SeqState> states, std::size_t p, double x) {
  const SeqState& state = states[p];
  const auto [a, b] = pair_of(state, x);
  // high and previous keep their defaults, so a node is priced by the ordinary rules and without
  // motion, which pair_transition_cost adds.
  StackQuery q;
  q.a = a;
  q.b = b;
  q.currentLower = state.currentLower;
  q.currentUpper = state.currentUpper;
  q.melody = state.melody;
  q.chordPcs = state.chordPcs;
  q.root = state.root;
  q.fifth = state.fifth;
  return pair_stack_cost(limits, q);
}

double pair_transition_cost(std::span<const SeqState> states, std::size_t p, std::size_t q, double x, double y) {
  const auto [a0, b0] = pair_of(states[p], x);
  const auto [a1, b1] = pair_of(states[q], y);
  const double m0 = states[p].melody;
  const double m1 = states[q].melody;
  const double m = std::fabs(a1 - a0);
  const double o = std::fabs(b1 - b0);
  double cost = 0.55 * m + 0.45 * o;
  cost += motion(m, 120, 880, 70);
  cost += motion(o, 130, 940, 72);
  const double v = std::fabs((b1 - a1) - (b0 - a0));
  if (v >= 7) cost += (v - 6) * 20 + 110;
  if (m1 <= 60) {
    const double l1 = a1 - m1;
    const double r1 = b1 - m1;
    if (l1 > 12) cost += (l1 - 12) * 55 + 300;
    if (r1 > 17) cost += (r1 - 17) * 62 + 360;
    if (m0 <= 60 && std::fabs(m1 - m0) <= 3) {
      const double l0 = a0 - m0;
      const double r0 = b0 - m0;
      // Staying wide over a low, nearly still melody is charged again: lower gaps of 14 and then
      // 15 add 3 * 24 + 260 = 332 to the 3 * 55 + 300 above.
      if (l0 > 12 && l1 > 12) cost += (std::max(l0, l1) - 12) * 24 + 260;
      if (r0 > 17 && r1 > 17) cost += (std::max(r0, r1) - 17) * 26 + 320;
      const double dl = std::fabs(l1 - l0);
      const double dr = std::fabs(r1 - r0);
      if (dl >= 8) cost += (dl - 7) * 20 + 180;
      if (dr >= 8) cost += (dr - 7) * 22 + 220;
    }
  }
  return cost;
}

double upper_voice_candidate_cost(const UpperCandidateSetup& setup, double x) {
  const double to_melody = std::fabs(x - setup.melody);
  const double to_lower = std::fabs(x - setup.lower);
  if (!(x > setup.lower) || !(x > setup.melody) || x > setup.ceiling) return kInf;
  if (setup.scalePitchClasses && !contains(*setup.scalePitchClasses, pitch_class(x))) return kInf;
  if (to_melody <= 8 && harsh(jsmath::js_rem12(to_melody))) return kInf;
  if (to_lower <= 8 && harsh(jsmath::js_rem12(to_lower))) return kInf;
  if (setup.previous) {
    const double leap = std::fabs(x - *setup.previous);
    // An octave leap is refused only if it exceeds the leap the current pitch already makes. From
    // 60 to a current 73, a candidate at 72 passes and one at 74 does not.
    if (leap >= 12 && leap > std::fabs(setup.current - *setup.previous)) return kInf;
  }
  if (setup.next) {
    const double leap = std::fabs(*setup.next - x);
    if (leap >= 12 && leap > std::fabs(*setup.next - setup.current)) return kInf;
  }
  double cost = 10 * std::fabs(x - setup.current) + 12 * dist(to_melody, {7, 9, 12, 15});
  // One semitone was refused above, so of the second-class distances only the whole tone is left
  // to pay here.
  if (to_melody <= 6 && second_class(jsmath::js_rem12(to_melody))) cost += 180;
  if (to_lower <= 6 && second_class(jsmath::js_rem12(to_lower))) cost += 110;
  if (setup.previous) cost += 1.1 * std::fabs(x - *setup.previous);
  if (setup.next) cost += 0.9 * std::fabs(*setup.next - x);
  if (!contains(setup.chordPcs, pitch_class(x))) cost += 26;
  return cost;
}

std::array<double, 8> pair_harshness_counts(double a, double b, double melody) {
  const auto kind = [](double x, double y) {
    const double d = std::fabs(x - y);
    const double ic = jsmath::js_rem12(d);
    return std::pair<bool, bool>{d <= 8 && harsh(ic), d <= 8 && mild(ic)};
  };
  const auto [am_harsh, am_mild] = kind(a, melody);
  const auto [bm_harsh, bm_mild] = kind(b, melody);
  const auto [ab_harsh, ab_mild] = kind(a, b);
  const auto n = [](bool x) { return x ? 1.0 : 0.0; };
  // Callers read the entries by position. For a 64, b 70 and melody 60 only the tritone within the
  // pair counts, giving 1 in the first and fourth entries and 0 elsewhere.
  return {n(am_harsh) + n(bm_harsh) + n(ab_harsh),
          n(am_mild) + n(bm_mild) + n(ab_mild),
          n(a <= melody) + n(b <= melody),
          n(ab_harsh),
          n(ab_mild),
          n(am_harsh) + n(bm_harsh),
          n(b <= melody),
          n(b < melody)};
}

bool is_blocked_chord_tone(std::span<const double> chord_pcs, double melody, double k) {
  if (contains(chord_pcs, pitch_class(melody))) return false;
  const bool has_third = chord_pcs.size() >= 3;
  // Without a third the last argument is a mere filler, which has_third marks as absent.
  return chordal_melody_blockers::is_chordal_melody_blocked_pc(chord_pcs, has_third, melody, k,
                                                               has_third ? chord_pcs[1] : 0);
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_2v_above_costs
