/*
 * Reaches the pending marker under the pass's own name and does nothing further. Both parameters
 * are unnamed, so neither the voices nor the arguments are read here.
 */
#include "engine/output_adapter_single_below_severe_cleanup.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_single_below_severe_cleanup {

void run_output_adapter_single_below_severe_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                         const SingleBelowSevereArgs&) {
  TSR_PENDING("run_output_adapter_single_below_severe_cleanup_pass");
}

}  // namespace harmony_core::engine::output_adapter_single_below_severe_cleanup
