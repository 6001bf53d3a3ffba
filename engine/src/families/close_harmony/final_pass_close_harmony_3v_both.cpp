#include "families/close_harmony/final_pass_close_harmony_3v_both.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::final_pass_close_harmony_3v_both {

void apply_close_harmony_3v_both_final_pass_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                                    const CloseHarmony3vBothFinalPassCleanupArgs&) {
  TSR_PENDING("apply_close_harmony_3v_both_final_pass_cleanup");
}

}  // namespace harmony_core::engine::final_pass_close_harmony_3v_both
