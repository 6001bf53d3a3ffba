#include "adapter/final_pass_sequence_optimizer.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "tessiro/panic.hpp"

namespace harmony_core::engine::final_pass_sequence_optimizer {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTieTolerance = 1e-6;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

double price_current_line(std::size_t n, const std::vector<double>& current, const NodeCost& node_cost,
                          const TransitionCost& transition_cost) {
  if (n == 0) return kInf;
  double total = node_cost(0, current[0]);
  for (std::size_t p = 1; p < n; ++p) {
    total = total + node_cost(p, current[p]);
    total = total + transition_cost(p - 1, p, current[p - 1], current[p]);
  }
  return total;
}

}  // namespace

FinalPassSequenceResult optimize_final_pass_sequence(const std::vector<std::vector<double>>& candidates,
                                                     const std::vector<double>& current, const NodeCost& node_cost,
                                                     const TransitionCost& transition_cost) {
  const std::size_t n = candidates.size();
  if (n == 0) return FinalPassSequenceResult{std::nullopt, kInf, kInf, 0};
  if (current.size() < n) tsr::panic("optimize_final_pass_sequence: the current line is shorter than the candidates");

  std::vector<std::vector<double>> totals(n);
  std::vector<std::vector<std::size_t>> predecessors(n);
  for (std::size_t p = 0; p < n; ++p) {
    totals[p].assign(candidates[p].size(), kInf);
    predecessors[p].assign(candidates[p].size(), kNone);
  }

  for (std::size_t j = 0; j < candidates[0].size(); ++j) {
    const double v = node_cost(0, candidates[0][j]);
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

  const double current_score = price_current_line(n, current, node_cost, transition_cost);
  if (chosen == kNone || !std::isfinite(best)) return FinalPassSequenceResult{std::nullopt, kInf, current_score, 0};

  std::vector<double> path(n);
  std::size_t j = chosen;
  for (std::size_t p = n; p-- > 0;) {
    path[p] = candidates[p][j];
    if (p > 0) j = predecessors[p][j];
  }
  return FinalPassSequenceResult{std::move(path), best, current_score, current_score - best};
}

}  // namespace harmony_core::engine::final_pass_sequence_optimizer
