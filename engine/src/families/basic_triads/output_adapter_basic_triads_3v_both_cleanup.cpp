#include "families/basic_triads/output_adapter_basic_triads_3v_both_cleanup.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_both_cleanup {

void run_output_adapter_basic_triads_3v_both_final_pass_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                                std::size_t,
                                                                const BasicTriads3vBothFinalPassCleanupArgs&) {
  TSR_PENDING("run_output_adapter_basic_triads_3v_both_final_pass_cleanup");
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_both_cleanup
