#include "families/counterpoint/output_adapter_counterpoint_1v_below_chord_identity_cleanup.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_counterpoint_1v_below_chord_identity_cleanup {

void run_output_adapter_counterpoint_1v_below_chord_identity_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t, const Counterpoint1vBelowChordIdentityArgs&) {
  TSR_PENDING("run_output_adapter_counterpoint_1v_below_chord_identity_cleanup_pass");
}

}  // namespace harmony_core::engine::output_adapter_counterpoint_1v_below_chord_identity_cleanup
