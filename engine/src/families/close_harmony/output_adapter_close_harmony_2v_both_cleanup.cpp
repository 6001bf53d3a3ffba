#include "families/close_harmony/output_adapter_close_harmony_2v_both_cleanup.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_close_harmony_2v_both_cleanup {

void run_output_adapter_close_harmony_2v_both_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                           std::size_t, const CloseHarmony2vBothCleanupArgs&) {
  TSR_PENDING("run_output_adapter_close_harmony_2v_both_cleanup_pass");
}

}  // namespace harmony_core::engine::output_adapter_close_harmony_2v_both_cleanup
