#include "families/quartal/output_adapter_quartal_3v_above_transition_cleanup.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_quartal_3v_above_transition_cleanup {

void run_output_adapter_quartal_3v_above_transition_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                                 std::size_t,
                                                                 const Quartal3vAboveTransitionCleanupArgs&) {
  TSR_PENDING("run_output_adapter_quartal_3v_above_transition_cleanup_pass");
}

}  // namespace harmony_core::engine::output_adapter_quartal_3v_above_transition_cleanup
