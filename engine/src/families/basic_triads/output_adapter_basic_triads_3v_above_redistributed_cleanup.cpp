#include "families/basic_triads/output_adapter_basic_triads_3v_above_redistributed_cleanup.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_above_redistributed_cleanup {

void run_output_adapter_basic_triads_3v_above_redistributed_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
    const BasicTriads3vAboveRedistributedCleanupArgs&) {
  TSR_PENDING("run_output_adapter_basic_triads_3v_above_redistributed_cleanup_pass");
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_above_redistributed_cleanup
