#include "families/close_harmony/output_adapter_close_harmony_3v_both_machine_clear_rescue.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_close_harmony_3v_both_machine_clear_rescue {

void run_output_adapter_close_harmony_3v_both_machine_clear_rescue(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
    const CloseHarmony3vBothMachineClearRescueArgs&) {
  TSR_PENDING("run_output_adapter_close_harmony_3v_both_machine_clear_rescue");
}

}  // namespace harmony_core::engine::output_adapter_close_harmony_3v_both_machine_clear_rescue
