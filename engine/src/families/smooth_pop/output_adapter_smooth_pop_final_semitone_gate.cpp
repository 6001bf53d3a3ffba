#include "families/smooth_pop/output_adapter_smooth_pop_final_semitone_gate.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_final_semitone_gate {

bool needs_final_smooth_pop_above_semitone_safety(const std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                  std::size_t, const SmoothPopAboveSemitoneGateArgs&) {
  TSR_PENDING("needs_final_smooth_pop_above_semitone_safety");
  return false;
}

std::vector<HarshContact> smooth_pop_above_machine_clear_harshness_issues(
    const std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t, const SmoothPopAboveSemitoneGateArgs&) {
  TSR_PENDING("smooth_pop_above_machine_clear_harshness_issues");
  return {};
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_final_semitone_gate
