#include "families/smooth_pop/output_adapter_smooth_pop_3v_below_finalization.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_3v_below_finalization {

void run_output_adapter_smooth_pop_3v_below_finalization_passes(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                                std::size_t, const SmoothPop3vBelowFinalizationArgs&) {
  TSR_PENDING("run_output_adapter_smooth_pop_3v_below_finalization_passes");
}

void run_output_adapter_smooth_pop_3v_below_transition_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t, const SmoothPop3vBelowFinalizationArgs&) {
  TSR_PENDING("run_output_adapter_smooth_pop_3v_below_transition_finalization_passes");
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_below_finalization
