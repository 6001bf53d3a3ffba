#include "families/gospel/output_adapter_gospel_1v_below_transition_cleanup.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_gospel_1v_below_transition_cleanup {

void run_output_adapter_gospel_1v_below_transition_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                                std::size_t,
                                                                const Gospel1vBelowTransitionCleanupArgs&) {
  TSR_PENDING("run_output_adapter_gospel_1v_below_transition_cleanup_pass");
}

}  // namespace harmony_core::engine::output_adapter_gospel_1v_below_transition_cleanup
