#include "families/close_harmony/output_adapter_close_harmony_3v_above.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_close_harmony_3v_above {

std::pair<std::size_t, std::size_t> run_output_adapter_close_harmony_3v_above_decrunch_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t, const CloseHarmony3vAboveArgs&) {
  TSR_PENDING("run_output_adapter_close_harmony_3v_above_decrunch_pass");
  return {0, 0};
}

void run_output_adapter_close_harmony_3v_above_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                            std::size_t, const CloseHarmony3vAboveArgs&) {
  TSR_PENDING("run_output_adapter_close_harmony_3v_above_cleanup_pass");
}

void run_output_adapter_close_harmony_3v_above_final_scale_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
    const CloseHarmony3vAboveFinalScaleCleanupArgs&) {
  TSR_PENDING("run_output_adapter_close_harmony_3v_above_final_scale_cleanup_pass");
}

void run_output_adapter_close_harmony_3v_above_overflow_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
    const CloseHarmony3vAboveOverflowCleanupArgs&) {
  TSR_PENDING("run_output_adapter_close_harmony_3v_above_overflow_cleanup_pass");
}

void run_output_adapter_close_harmony_3v_above_ordering_guard_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t, const CloseHarmony3vAboveOrderingGuardArgs&) {
  TSR_PENDING("run_output_adapter_close_harmony_3v_above_ordering_guard_pass");
}

void run_output_adapter_close_harmony_3v_above_third_restore_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t, const CloseHarmony3vAboveThirdRestoreArgs&) {
  TSR_PENDING("run_output_adapter_close_harmony_3v_above_third_restore_pass");
}

}  // namespace harmony_core::engine::output_adapter_close_harmony_3v_above
