#include "families/quartal/final_pass_quartal_3v_both.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::final_pass_quartal_3v_both {

void apply_quartal_3v_both_final_pass_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                              const Quartal3vBothFinalPassCleanupArgs&) {
  TSR_PENDING("apply_quartal_3v_both_final_pass_cleanup");
}

}  // namespace harmony_core::engine::final_pass_quartal_3v_both
