#include "families/smooth_pop/final_pass_smooth_pop_3v_above_stack_cleanup.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::final_pass_smooth_pop_3v_above_stack_cleanup {

void apply_smooth_pop_3v_above_soft_redistributed_stack_cleanup(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
    const SmoothPop3vAboveSoftRedistributedStackCleanupArgs&) {
  TSR_PENDING("apply_smooth_pop_3v_above_soft_redistributed_stack_cleanup");
}

}  // namespace harmony_core::engine::final_pass_smooth_pop_3v_above_stack_cleanup
