#pragma once
// The shared chooser of the finishing passes that re-choose one voice note by
// note: the cheapest line through per-position candidate pitches under a
// caller's node and transition costs (a Viterbi search), with a fixed 1e-6
// tolerance on every comparison of totals so that near-ties keep the earlier
// candidate. It also prices the voice's current line with the same costs.

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "tessiro/json/record.hpp"

namespace harmony_core::engine::final_pass_sequence_optimizer {

// Cost of `pitch` at `position`; a non-finite cost forbids the pitch there.
using NodeCost = std::function<double(std::size_t position, double pitch)>;
// Cost of the step from `previous_pitch` at `previous_position` to `pitch` at `position`.
using TransitionCost =
    std::function<double(std::size_t previous_position, std::size_t position, double previous_pitch, double pitch)>;

struct FinalPassSequenceResult {
  std::optional<std::vector<double>> bestPath;  // one pitch per position; none without a finite line
  double bestPathScore = 0;                     // +inf without a line
  double currentPathScore = 0;                  // +inf without positions
  double improvement = 0;                       // currentPathScore - bestPathScore; 0 without a line
  friend bool operator==(const FinalPassSequenceResult&, const FinalPassSequenceResult&) = default;
};

// `current` must hold at least one pitch per position (extra ones are
// ignored); a shorter line is a caller error and panics. The cost functions
// are called in a fixed order: position 0 node costs in candidate order; at
// each later position, per candidate its node cost and then, when finite, one
// transition per previous candidate with a finite total; then the current
// line, position by position (node cost, then transition).
FinalPassSequenceResult optimize_final_pass_sequence(const std::vector<std::vector<double>>& candidates,
                                                     const std::vector<double>& current, const NodeCost& node_cost,
                                                     const TransitionCost& transition_cost);

// The same search with the costs as any callables of NodeCost's and
// TransitionCost's shape, called directly: the same calls in the same order,
// the same result.
template <typename Node, typename Transition>
FinalPassSequenceResult optimize_final_pass_sequence_with(const std::vector<std::vector<double>>& candidates,
                                                          const std::vector<double>& current, const Node& node_cost,
                                                          const Transition& transition_cost);

// The same search for transition costs never below `floor` (NaN aside): a
// previous candidate whose total, plus the floor and the node cost, could
// not beat the best offer so far is passed over without pricing its
// transition, since sums round monotonically. The same result from fewer
// transition calls, in the same order otherwise.
template <typename Node, typename Transition>
FinalPassSequenceResult optimize_final_pass_sequence_with_floor(const std::vector<std::vector<double>>& candidates,
                                                                const std::vector<double>& current,
                                                                const Node& node_cost,
                                                                const Transition& transition_cost, double floor);

namespace detail {
[[noreturn]] void short_current_line();

template <typename Node, typename Transition>
FinalPassSequenceResult search(const std::vector<std::vector<double>>& candidates, const std::vector<double>& current,
                               const Node& node_cost, const Transition& transition_cost,
                               std::optional<double> floor) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kTieTolerance = 1e-6;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const std::size_t n = candidates.size();
  if (n == 0) return FinalPassSequenceResult{std::nullopt, kInf, kInf, 0};
  if (current.size() < n) detail::short_current_line();

  std::vector<std::vector<double>> totals(n);
  std::vector<std::vector<std::size_t>> predecessors(n);
  for (std::size_t p = 0; p < n; ++p) {
    totals[p].assign(candidates[p].size(), kInf);
    predecessors[p].assign(candidates[p].size(), kNone);
  }

  for (std::size_t j = 0; j < candidates[0].size(); ++j) {
    const double v = node_cost(std::size_t{0}, candidates[0][j]);
    if (std::isfinite(v)) totals[0][j] = v;
  }
  for (std::size_t p = 1; p < n; ++p) {
    for (std::size_t j = 0; j < candidates[p].size(); ++j) {
      const double pitch = candidates[p][j];
      const double v = node_cost(p, pitch);
      if (!std::isfinite(v)) continue;
      for (std::size_t k = 0; k < candidates[p - 1].size(); ++k) {
        const double t = totals[p - 1][k];
        if (!std::isfinite(t)) continue;
        if (floor && !(totals[p][j] > ((t + *floor) + v) + kTieTolerance)) continue;
        const double u = (t + transition_cost(p - 1, p, candidates[p - 1][k], pitch)) + v;
        // A NaN or +inf offer fails this test and never replaces.
        if (totals[p][j] > u + kTieTolerance) {
          totals[p][j] = u;
          predecessors[p][j] = k;
        }
      }
    }
  }

  std::size_t chosen = kNone;
  double best = kInf;
  for (std::size_t j = 0; j < totals[n - 1].size(); ++j) {
    if (totals[n - 1][j] + kTieTolerance < best) {
      best = totals[n - 1][j];
      chosen = j;
    }
  }

  // The current line, priced with the same costs.
  double current_score = node_cost(std::size_t{0}, current[0]);
  for (std::size_t p = 1; p < n; ++p) {
    current_score = current_score + node_cost(p, current[p]);
    current_score = current_score + transition_cost(p - 1, p, current[p - 1], current[p]);
  }
  if (chosen == kNone || !std::isfinite(best)) return FinalPassSequenceResult{std::nullopt, kInf, current_score, 0};

  std::vector<double> path(n);
  std::size_t j = chosen;
  for (std::size_t p = n; p-- > 0;) {
    path[p] = candidates[p][j];
    if (p > 0) j = predecessors[p][j];
  }
  return FinalPassSequenceResult{std::move(path), best, current_score, current_score - best};
}

}  // namespace detail

template <typename Node, typename Transition>
FinalPassSequenceResult optimize_final_pass_sequence_with(const std::vector<std::vector<double>>& candidates,
                                                          const std::vector<double>& current, const Node& node_cost,
                                                          const Transition& transition_cost) {
  return detail::search(candidates, current, node_cost, transition_cost, std::nullopt);
}

template <typename Node, typename Transition>
FinalPassSequenceResult optimize_final_pass_sequence_with_floor(const std::vector<std::vector<double>>& candidates,
                                                                const std::vector<double>& current,
                                                                const Node& node_cost,
                                                                const Transition& transition_cost, double floor) {
  return detail::search(candidates, current, node_cost, transition_cost, std::optional<double>(floor));
}

}  // namespace harmony_core::engine::final_pass_sequence_optimizer

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::final_pass_sequence_optimizer::FinalPassSequenceResult> {
  using T = harmony_core::engine::final_pass_sequence_optimizer::FinalPassSequenceResult;
  static constexpr std::string_view name = "struct FinalPassSequenceResult";
  static constexpr auto fields =
      std::make_tuple(nullable_field("bestPath", &T::bestPath), field("bestPathScore", &T::bestPathScore),
                      field("currentPathScore", &T::currentPathScore), field("improvement", &T::improvement));
};

}  // namespace tsr::json
