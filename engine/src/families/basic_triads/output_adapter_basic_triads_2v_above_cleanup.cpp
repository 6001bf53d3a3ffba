#include "families/basic_triads/output_adapter_basic_triads_2v_above_cleanup.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_2v_above_cleanup {

void run_output_adapter_basic_triads_2v_above_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                           std::size_t, const BasicTriads2vAboveCleanupArgs&) {
  TSR_PENDING("run_output_adapter_basic_triads_2v_above_cleanup_pass");
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_2v_above_cleanup
