/*
 * Compiled side of the line search: the form that takes std::function costs forwards to the
 * header's template without a floor, so no transition is passed over on a bound, and the panic for
 * a short current line is raised here.
 */
#include "adapter/final_pass_sequence_optimizer.hpp"

#include "tessiro/panic.hpp"

namespace harmony_core::engine::final_pass_sequence_optimizer {

namespace detail {

void short_current_line() {
  tsr::panic("optimize_final_pass_sequence: the current line is shorter than the candidates");
}

}  // namespace detail

FinalPassSequenceResult optimize_final_pass_sequence(const std::vector<std::vector<double>>& candidates,
                                                     const std::vector<double>& current, const NodeCost& node_cost,
                                                     const TransitionCost& transition_cost) {
  return optimize_final_pass_sequence_with(candidates, current, node_cost, transition_cost);
}

}  // namespace harmony_core::engine::final_pass_sequence_optimizer
