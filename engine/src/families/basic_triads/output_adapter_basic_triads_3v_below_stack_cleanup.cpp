#include "families/basic_triads/output_adapter_basic_triads_3v_below_stack_cleanup.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_below_stack_cleanup {

void run_output_adapter_basic_triads_3v_below_final_stack_cleanup(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
    const BasicTriads3vBelowFinalStackCleanupArgs&) {
  TSR_PENDING("run_output_adapter_basic_triads_3v_below_final_stack_cleanup");
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_below_stack_cleanup
