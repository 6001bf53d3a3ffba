#include "families/smooth_pop/output_adapter_smooth_pop_single_below_transition.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_single_below_transition {

void run_output_adapter_smooth_pop_single_below_transition_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t, const SmoothPopSingleBelowTransitionArgs&) {
  TSR_PENDING("run_output_adapter_smooth_pop_single_below_transition_finalization_passes");
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_single_below_transition
