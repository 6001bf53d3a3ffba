/*
 * Repairs stacks of three voices one position at a time, where voice 2 lies lowest, then voice 0,
 * then voice 1. A stack that passes a quick acceptance test is skipped; for the others, candidates
 * are ranked per voice, combined in order and priced against the present stack. The winner is
 * written when it saves enough. No price links neighbouring positions, so a change at one does not
 * affect the choice at the next. The layout test and the per-slot pitch filter are shared with the
 * transition cleanup.
 */
#include "families/quartal/output_adapter_quartal_3v_above_soft_redistribution_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "families/quartal/output_adapter_quartal_3v_above_transition_cleanup.hpp"
#include "families/quartal/quartal_shared.hpp"

namespace harmony_core::engine::output_adapter_quartal_3v_above_soft_redistribution_cleanup {

// The limit is inclusive. A refused present stack costs infinity, so a finite replacement gains
// infinity and is adopted.
bool adopts_stack(double gain) { return gain >= 22; }

namespace {

using output_adapter_types::OutputHarmonyVoice;
using namespace quartal_shared;
namespace rp = output_adapter_range_policy;
namespace tc = output_adapter_quartal_3v_above_transition_cleanup;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Sixteen pitches per voice bound the search at 16 * 16 * 16 = 4096 stacks for a position.
constexpr std::size_t kVoiceCandidates = 16;

using Stack = std::array<double, 3>;

// Preferred distances from the melody, without a side. Under a high melody both upper slots share
// one list, because they may then lie on either side; slot 2 has the same list in both cases.
std::vector<double> targets_of(std::size_t slot, bool high) {
  if (slot == 2) return {5, 7, 9, 12, 14};
  if (high) return {4, 5, 7, 9, 12};
  return slot == 0 ? std::vector<double>{3, 4, 5, 7} : std::vector<double>{7, 9, 12};
}

double near(double v, std::initializer_list<double> s) { return nearest_distance(v, s); }

using Position = RedistributionPosition;

// Holds the arguments by reference, so they must outlive the object. An empty `scale` means that
// no scale limit applies.
struct Pass {
  const Quartal3vAboveSoftRedistributionCleanupArgs& args;
  std::optional<std::vector<double>> scale;

  std::vector<double> candidates(std::size_t v, double p, const Position& at) const {
    const double m = at.m, c = args.cap;
    tc::SlotBounds b;
    std::vector<double> seeds{p};
    if (v == 2) {
      // The floor follows the melody down: m = 47 gives 29, m = 50 gives 30, and above 52 the
      // configured bass minimum applies.
      b.floor = m <= 45 ? 28 : m <= 48 ? 29 : m <= 52 ? 30 : args.harmonyMinPitchBass;
      b.ceiling = rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Below, 2);
      b.below = true;
      for (const double t : {5.0, 7.0, 9.0, 12.0, 14.0, 17.0}) seeds.push_back(m - t);
    } else {
      b.floor = args.harmonyMinPitchUpper;
      b.ceiling = c;
      // With this set, the slot filter refuses x == m but accepts pitches on both sides of the
      // melody.
      b.may_cross = at.high;
      if (at.high) {
        for (const double t : {4.0, 5.0, 7.0, 9.0, -4.0, -5.0, -7.0, -9.0, -12.0}) seeds.push_back(m + t);
      } else if (v == 0) {
        for (const double t : {3.0, 4.0, 5.0, 7.0, 9.0}) seeds.push_back(m + t);
      } else {
        for (const double t : {7.0, 9.0, 12.0}) seeds.push_back(m + t);
      }
    }
    const auto targets = targets_of(v, at.high);
    std::vector<double> raw{p};
    for (const double d : {-16.0, -14.0, -12.0, -10.0, -9.0, -8.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0,
                           4.0, 5.0, 7.0, 8.0, 9.0, 10.0, 12.0, 14.0, 16.0})
      push_unique(raw, p + d);
    if (v == 2) {
      for (const double k : {5.0, 7.0, 9.0, 12.0, 14.0}) {
        push_unique(raw, m - k);
        push_unique(raw, m - k - 12);
      }
    } else {
      for (const double t : targets) {
        push_unique(raw, m + t);
        if (at.high) push_unique(raw, m - t);
      }
      // Offers the ceiling and the three semitones below it, so a voice squeezed under the cap has
      // pitches to try even when p is far away.
      for (double k = 0; k < 4; ++k) push_unique(raw, c - k);
    }
    // Lays pitch class q over five octaves around the seed: s = 60 and q = 4 give 40, 52, 64, 76
    // and 88.
    const auto place = [&](double s, double q) {
      const double o = std::floor(s / 12);
      for (double k = -2; k <= 2; ++k) push_unique(raw, 12 * (o + k) + pc(q));
    };
    if (!at.pcs.empty())
      for (const double s : seeds)
        for (const double q : at.pcs) place(s, q);
    if (v == 2) {
      // Root and fifth are placed for the lowest voice on their own, so they are on offer even if
      // the chord's class list lacks them.
      for (const auto& tone : {at.root, at.fifth}) {
        if (!tone) continue;
        for (const double s : {p, m - 7, m - 9, m - 12, m - 14, m - 17}) place(s, *tone);
      }
    }
    std::vector<std::pair<double, double>> keyed;
    for (const double x : raw)
      if (tc::slot_candidate_allowed(x, m, b, scale))
        keyed.emplace_back(redistribution_candidate_key(x, v, m, p, at.high, at.pcs, at.root, at.fifth), x);
    if (keyed.empty()) {
      // With no pitch left, p is moved into the range. The floor is applied last and wins if the
      // two limits conflict; a NaN limit is ignored. The result may still be off the scale or on
      // the wrong side of the melody, which the stack cost has to judge.
      double x = p;
      if (!std::isnan(b.ceiling)) x = std::min(x, b.ceiling);
      if (!std::isnan(b.floor)) x = std::max(x, b.floor);
      return {x};
    }
    sort_by_key(keyed);
    if (keyed.size() > kVoiceCandidates) keyed.resize(kVoiceCandidates);
    std::vector<double> out;
    for (const auto& e : keyed) out.push_back(e.second);
    return out;
  }

  double stack_cost(const Stack& s, const Stack& cur, const Position& at) const {
    return redistribution_stack_cost(s, cur, at, args.cap, scale);
  }
};

}  // namespace

// Refusals come first and return infinity; what survives gets a sum of charges and small credits,
// so a finite result can be compared directly. `cur` matters just for the movement term, which is
// zero when a stack is priced against itself.
double redistribution_stack_cost(const std::array<double, 3>& s, const std::array<double, 3>& cur,
                                 const RedistributionPosition& at, double c,
                                 const std::optional<std::vector<double>>& scale) {
  const double x0 = s[0], x1 = s[1], x2 = s[2], m = at.m;
  const double a0 = std::abs(x0 - m), a1 = std::abs(x1 - m), b = std::abs(x2 - m);
  const double r0 = interval_class(a0), r1 = interval_class(a1), rb = interval_class(b);
  if (x2 >= m || x0 >= x1 || x2 >= x0) return kInf;
  // Under a normal melody both upper voices must be above it. Under a high one voice 0 may drop
  // below, while voice 1 may do so just when the melody has reached the cap.
  if (!at.high ? (x0 <= m || x1 <= m) : (x1 <= m && m < c)) return kInf;
  if (x0 == m || x1 == m || x0 > c || x1 > c) return kInf;
  const double g = x1 - x0, rg = interval_class(g);
  if (g == 0 || (g <= 8 && is_harsh_class(rg)) || (g <= 6 && is_rub_class(rg))) return kInf;
  // This holds at any distance, whereas the harsh and rub tests on the upper voices stop at 8 and
  // 6.
  if (rb == 1 || rb == 11) return kInf;
  if ((a0 <= 8 && is_harsh_class(r0)) || (a1 <= 8 && is_harsh_class(r1)) || (a0 <= 6 && is_rub_class(r0)) ||
      (a1 <= 6 && is_rub_class(r1)))
    return kInf;
  const double q0 = pc(x0), q1 = pc(x1), q2 = pc(x2);
  const bool in0 = contains(at.pcs, q0), in1 = contains(at.pcs, q1), in2 = contains(at.pcs, q2);
  if (m >= c - 4 && (!in0 || !in1)) return kInf;
  double cost = 0;
  // Each uncovered chord class costs 120. Three voices cannot cover a chord of four classes, so
  // such a chord adds at least 120 to every stack.
  for (const double q : at.pcs)
    if (q != q0 && q != q1 && q != q2) cost += 120;
  std::vector<double> distinct;
  for (const double q : {q0, q1, q2})
    if (contains(at.pcs, q)) push_unique(distinct, q);
  if (distinct.size() < 2) cost += 140;
  cost += 1.15 * std::abs(x0 - cur[0]) + 1.15 * std::abs(x1 - cur[1]) + 0.9 * std::abs(x2 - cur[2]);
  // Voice by voice: scale, chord tone, side terms.
  if (scale && !contains(*scale, q0)) cost += 1400;
  if (!in0) cost += 110;
  if (x0 > m) {
    cost += 12 * near(a0, {3, 4, 5, 7});
    // The step between neighbours is sharp: a distance of 3 adds 220 while 4 or 5 earns 28, a
    // difference of 248.
    if (a0 <= 3) cost += 220;
    else if (a0 == 4 || a0 == 5) cost -= 28;
    if (a0 < 3) cost += 900;
    // Height is charged from 79 upward: x0 = 81 adds 30 + 14 * 2 = 58.
    if (x0 >= 79) cost += 30 + 14 * (x0 - 79);
  } else if (at.high) {
    cost += 80 + 11 * near(a0, {4, 5, 7, 9, 12});
    if (a0 < 4) cost += 360;
  }
  if (scale && !contains(*scale, q1)) cost += 1400;
  if (!in1) cost += 110;
  if (x1 > m) {
    cost += 12 * near(a1, {7, 9, 12});
    if (a1 < 3) cost += 900;
    if (x1 >= 79) cost += 30 + 14 * (x1 - 79);
  } else if (at.high) {
    cost += 80 + 13 * near(a1, {4, 5, 7, 9, 12});
    if (a1 < 4) cost += 360;
  }
  if (scale && !contains(*scale, q2)) cost += 1400;
  if (!in2) cost += 70;
  cost += 9 * near(b, {5, 7, 9, 12, 14});
  if (b == 12) cost += 90;
  else if (b == 17 || b == 19) cost -= 18;
  if (b < 4) cost += 1200;
  if (b <= 8 && rb == 6) cost += 1450;
  if (b <= 6 && (rb == 2 || rb == 10)) cost += 260;
  const double beat = std::fmod(at.t, 4.0);
  // Start times that leave 0 or 2 modulo 4 favour the root more: t = 6 earns 30, t = 5 earns 18.
  // The fifth is tried when the root does not match, so the credits never add up.
  if (at.root && q2 == *at.root) cost -= (beat == 0 || beat == 2) ? 30 : 18;
  else if (at.fifth && q2 == *at.fifth) cost -= 10;
  cost += 36 * near(g, {4, 5, 7, 9});
  if (g <= 3) cost += 980;
  // Since x2 < x0 holds by now, this amounts to x0 <= 65; close spacing between the two lower
  // voices is charged in that low register.
  if (std::max(x0, x2) <= 65) {
    const double h = std::abs(x0 - x2), rh = interval_class(h);
    if (h <= 4) cost += 220;
    if (h <= 8 && is_harsh_class(rh)) cost += 220;
    if (h <= 6 && is_rub_class(rh)) cost += 120;
  }
  const double k = std::abs(x1 - x2);
  if (harsh_within(k, 8)) cost += 180;
  return cost;
}

// Ranks one voice alone, before the stack is known. For slot 0 with m = 70, v = 72 and a normal
// melody, x = 74 scores 2 + 0 and x = 72 scores 0 + 10 if both are chord tones, so a fitting
// interval beats staying put.
double redistribution_candidate_key(double x, std::size_t slot, double m, double v, bool may_cross,
                                    std::span<const double> chord_pcs, std::optional<double> root,
                                    std::optional<double> fifth) {
  const double d = std::abs(x - m);
  double key = std::abs(x - v);
  if (!contains(chord_pcs, pc(x))) key += slot == 2 ? 26 : 34;
  if (slot == 2 && root) {
    if (pc(x) == *root) key -= 18;
    else if (fifth && pc(x) == *fifth) key -= 8;
  }
  if (slot != 2 && may_cross && x < m) key += 32;
  double best = kInf;
  for (const double t : targets_of(slot, may_cross)) best = std::min(best, std::abs(d - t));
  key += (slot == 2 ? 8 : 10) * best;
  return key;
}

void run_output_adapter_quartal_3v_above_soft_redistribution_cleanup_pass(
    std::vector<OutputHarmonyVoice>& voices, std::size_t voice_count,
    const Quartal3vAboveSoftRedistributionCleanupArgs& args) {
  if (args.preset != "quartal-voicings" || voice_count != 3 || voices.size() < 3 || args.melodyNotes.empty() ||
      args.chordStates.empty() || !args.placement)
    return;
  if (!tc::two_above_one_below(args.placement, args.aboveVoiceCount)) return;
  const Pass pass{args, scale_classes(args.scalePitchClasses)};
  const std::vector<output_adapter_chord_metadata::MetaChordState> states(args.chordStates.begin(),
                                                                          args.chordStates.end());
  const output_adapter_chord_metadata::ChordStateLookup lookup(states);
  const double tonic = args.tonic.value_or(0);
  const double h_line = args.cap - 4;
  const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
  for (std::size_t i = 0; i < n; ++i) {
    Position at;
    at.t = voices[0].notes[i].start;
    at.m = melody_pitch_at(args.melodyNotes, i, at.t);
    at.high = at.m >= h_line;
    const auto info = output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(lookup, 0, at.t, tonic);
    // Without chord classes the coverage charges have nothing to measure, so the position is left
    // alone.
    if (info.pcs.empty()) continue;
    at.pcs = info.pcs;
    at.root = info.rootPc;
    at.fifth = info.fifthPc;
    const Stack cur{voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
    const double m = at.m, c = args.cap;
    const double u = std::abs(cur[1] - cur[0]), l = std::abs(cur[2] - m), s = interval_class(l);
    std::vector<double> distinct;
    for (const double x : cur)
      if (contains(at.pcs, pc(x))) push_unique(distinct, pc(x));
    // Passing is enough to be left alone: such a stack is not priced, even if a cheaper one
    // exists. The limits here must stay in step with the refusals in the stack cost, or stacks
    // would be searched for without need.
    const bool acceptable = cur[2] < cur[0] && cur[0] < cur[1] && cur[0] <= c && cur[1] <= c &&
                            (m >= h_line || (cur[0] > m && cur[1] > m)) && !harsh_within(u, 8) && !rub_within(u, 6) &&
                            s != 1 && s != 11 && !(l <= 8 && s == 6) && !(l <= 6 && (s == 2 || s == 10)) &&
                            (!pass.scale || (contains(*pass.scale, pc(cur[0])) && contains(*pass.scale, pc(cur[1])) &&
                                             contains(*pass.scale, pc(cur[2])))) &&
                            distinct.size() >= 2;
    if (acceptable) continue;
    const auto l0 = pass.candidates(0, cur[0], at);
    const auto l1 = pass.candidates(1, cur[1], at);
    const auto l2 = pass.candidates(2, cur[2], at);
    // Starting from the present stack means a candidate has to beat it, and by more than 1e-6, so
    // rounding noise cannot cause a change.
    double best = pass.stack_cost(cur, cur, at);
    Stack best_stack = cur;
    for (const double x0 : l0)
      for (const double x1 : l1) {
        // These order tests skip stacks that the cost would refuse anyway, and save the inner
        // loop.
        if (!(x0 < x1)) continue;
        for (const double x2 : l2) {
          if (!(x2 < m && x2 < x0)) continue;
          const double cost = pass.stack_cost({x0, x1, x2}, cur, at);
          if (best > cost + 1e-6) {
            best = cost;
            best_stack = {x0, x1, x2};
          }
        }
      }
    // If neither the present stack nor a candidate is finite, this is infinity minus infinity, a
    // NaN; best_stack still equals cur then, so nothing is written.
    const double gain = pass.stack_cost(cur, cur, at) - best;
    if (best_stack != cur && adopts_stack(gain))
      for (std::size_t v = 0; v < 3; ++v) voices[v].notes[i].pitch = best_stack[v];
  }
}

}  // namespace harmony_core::engine::output_adapter_quartal_3v_above_soft_redistribution_cleanup
