#include "families/counterpoint/output_adapter_counterpoint_1v_below_consonance_finalization.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_counterpoint_1v_below_consonance_finalization {

void run_output_adapter_counterpoint_1v_below_consonance_finalization_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t, const Counterpoint1vBelowConsonanceArgs&) {
  TSR_PENDING("run_output_adapter_counterpoint_1v_below_consonance_finalization_pass");
}

}  // namespace harmony_core::engine::output_adapter_counterpoint_1v_below_consonance_finalization
