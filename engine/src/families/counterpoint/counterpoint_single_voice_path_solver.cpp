/*
 * Finds the highest-scoring pitch line through per-slot candidate lists by dynamic programming.
 * solve_voice_path adds the caller's node score to transition_score for each step, keeps the best
 * way into each state, and walks the stored predecessors back from the best final state.
 * placement_interval_class supplies the side-aware intervals that let the transition score
 * recognise similar motion into perfect intervals.
 */
#include "families/counterpoint/counterpoint_single_voice_path_solver.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#include "tessiro/panic.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::counterpoint_single_voice_path_solver {

namespace {

double fold(double x) { return jsmath::js_rem12(jsmath::js_rem12(x) + 12.0); }

double sign(double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }

// The repeat flag is part of the state because a further repeat costs extra, so a held and a
// freshly reached pitch must compete separately.
struct State {
  double pitch = 0;
  bool repeat = false;
  double score = -std::numeric_limits<double>::infinity();
  bool reached = false;
  std::size_t pred = 0;  // state index in the previous slot
};

std::string_view side_of(const std::optional<std::vector<std::string>>& sides, std::size_t i,
                         std::string_view placement) {
  // The returned view points into sides, which must outlive it. Slots past the end of the list use
  // the general placement.
  if (sides && i < sides->size()) return (*sides)[i];
  return placement;
}

}  // namespace

double placement_interval_class(std::string_view side, double a, double b) {
  // The order of subtraction matters: 57 against 60 is 3 when read from below but 9 from above.
  // For "both", the lower pitch decides.
  if (side == "below" || (side == "both" && a < b)) return fold(b - a);
  return fold(a - b);
}

double transition_score(const Transition& m) {
  const double P = m.from;
  const double K = m.to;
  const double leap = std::fabs(K - P);
  const bool same_side = m.fromSide == m.toSide;
  // Negative infinity forbids the move outright, while every other rule here only shifts the
  // score. Changing sides permits two more semitones.
  if (leap > (same_side ? 7.0 : 9.0)) return -std::numeric_limits<double>::infinity();
  double t = 0;
  if (K == P)
    t -= 30;
  else if (leap <= 2)
    t += 14;
  else if (same_side)
    t -= 8 * (leap - 2);
  if (m.hasBefore) {
    if (K != P && P != m.before && leap <= 4 && sign(K - P) == sign(P - m.before)) t += 12;
    // This also applies when the pitch is simply held for a third slot, on top of the repeat
    // penalties.
    if (K == m.before) t -= 26;
  }
  const double dm = m.toMelody - m.fromMelody;
  if (dm == 0) {
    // Over a held tune note the voice should move: staying costs 25 here plus the 30 above.
    t += K != P ? 18 : -25;
  } else if (K != P) {
    if (sign(K - P) != sign(dm)) {
      t += 6;
    } else {
      t -= 20;
      const double now = placement_interval_class(m.toSide, K, m.toMelody);
      if (now == 0 || now == 7) {
        // Penalties add up for parallels. Tune 60 to 62 over a lower voice 53 to 55 scores 14 - 20
        // - 38 - 34 = -78, before any terms for the earlier pitch.
        t -= 38;
        const double before = placement_interval_class(m.fromSide, P, m.fromMelody);
        if (before == 0 || before == 7) t -= 34;
      }
    }
  }
  if (K == P && m.fromRepeated) t -= m.repeatPenalty;
  return t;
}

std::optional<std::vector<double>> solve_voice_path(const std::vector<std::vector<double>>& candidates,
                                                    const NodeScore& node_score,
                                                    std::span<const double> melody_pitches,
                                                    const std::optional<std::vector<std::string>>& sides,
                                                    std::string_view placement, double repeat_penalty) {
  constexpr double kNegInf = -std::numeric_limits<double>::infinity();
  if (candidates.empty()) return std::vector<double>{};
  for (const auto& c : candidates)
    if (c.empty()) return std::nullopt;
  const auto mel = [&](std::size_t w) { return w < melody_pitches.size() ? melody_pitches[w] : 60.0; };
  // Per slot two states per candidate: index 2k without, 2k + 1 with the repeat flag.
  std::vector<std::vector<State>> layers;
  // Visiting states in this order, together with the strict score comparisons, lets the earliest
  // created state win ties.
  std::vector<std::vector<std::size_t>> order;  // creation order of the states of each slot
  layers.emplace_back(candidates[0].size() * 2);
  order.emplace_back();
  for (std::size_t k = 0; k < candidates[0].size(); ++k) {
    State& s = layers[0][2 * k];
    s.pitch = candidates[0][k];
    s.score = node_score(0, s.pitch);
    s.reached = true;
    order[0].push_back(2 * k);
  }
  for (std::size_t w = 1; w < candidates.size(); ++w) {
    const auto& cand = candidates[w];
    std::vector<State> next(cand.size() * 2);
    std::vector<std::size_t> next_order;
    const std::string_view sw = side_of(sides, w, placement);
    const std::string_view sp = side_of(sides, w - 1, placement);
    std::vector<double> node(cand.size());
    // Scored once per candidate, since the value does not depend on the predecessor.
    for (std::size_t k = 0; k < cand.size(); ++k) node[k] = node_score(w, cand[k]);
    for (std::size_t si : order[w - 1]) {
      const State& src = layers[w - 1][si];
      const double P = src.pitch;
      const bool has_pp = w >= 2;
      // Taken from the one predecessor kept for src, so other routes into src no longer influence
      // this step. The first slot has no predecessor, hence the w >= 2 condition.
      const double PP = has_pp ? layers[w - 2][src.pred].pitch : 0.0;
      for (std::size_t k = 0; k < cand.size(); ++k) {
        const double K = cand[k];
        const double t =
            transition_score({P, has_pp, PP, K, src.repeat, mel(w - 1), mel(w), sp, sw, repeat_penalty});
        const double score = t == kNegInf ? kNegInf : src.score + t + node[k];
        const bool rep = K == P;
        const std::size_t ti = 2 * k + (rep ? 1 : 0);
        State& dst = next[ti];
        // The first arrival is stored even at negative infinity, so forbidden states travel on
        // through later slots and are rejected only at the end.
        if (!dst.reached || score > dst.score) {
          if (!dst.reached) next_order.push_back(ti);
          dst.reached = true;
          dst.pitch = K;
          dst.repeat = rep;
          dst.score = score;
          dst.pred = si;
        }
      }
    }
    layers.push_back(std::move(next));
    order.push_back(std::move(next_order));
  }
  const std::size_t last = layers.size() - 1;
  std::optional<std::size_t> best;
  for (std::size_t si : order[last]) {
    const State& s = layers[last][si];
    if (!best || s.score > layers[last][*best].score) best = si;
  }
  // Fails when each complete path contains a forbidden step; the negated comparison rejects a NaN
  // score as well.
  if (!best || !(layers[last][*best].score > kNegInf)) return std::nullopt;
  std::vector<double> path(layers.size());
  std::size_t si = *best;
  // The decrement inside the condition visits slot 0 and stops without wrapping the unsigned
  // index.
  for (std::size_t w = last + 1; w-- > 0;) {
    path[w] = layers[w][si].pitch;
    si = layers[w][si].pred;
  }
  return path;
}

void run_single_voice_counterpoint_path_solver_unimplemented() {
  tsr::panic(
      "not implemented: runSingleVoiceCounterpointPathSolver (above/both per-note solver) is not ported — only "
      "solve_voice_path + placement_interval_class are needed for counter-1v-below");
}

}  // namespace harmony_core::engine::counterpoint_single_voice_path_solver
