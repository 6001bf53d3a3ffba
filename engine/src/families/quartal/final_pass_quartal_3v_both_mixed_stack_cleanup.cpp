#include "families/quartal/final_pass_quartal_3v_both_mixed_stack_cleanup.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::final_pass_quartal_3v_both_mixed_stack_cleanup {

void apply_quartal_3v_both_final_mixed_stack_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                     std::size_t, const Quartal3vBothFinalMixedStackCleanupArgs&) {
  TSR_PENDING("apply_quartal_3v_both_final_mixed_stack_cleanup");
}

}  // namespace harmony_core::engine::final_pass_quartal_3v_both_mixed_stack_cleanup
