#include "families/smooth_pop/output_adapter_smooth_pop_3v_both_cleanup.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_3v_both_cleanup {

void run_output_adapter_smooth_pop_3v_both_cleanup_passes(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                          std::size_t, const SmoothPop3vBothCleanupArgs&) {
  TSR_PENDING("run_output_adapter_smooth_pop_3v_both_cleanup_passes");
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_both_cleanup
