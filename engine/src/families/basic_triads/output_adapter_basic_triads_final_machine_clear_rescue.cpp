#include "families/basic_triads/output_adapter_basic_triads_final_machine_clear_rescue.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_final_machine_clear_rescue {

void run_output_adapter_basic_triads_final_machine_clear_rescue_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
    const BasicTriadsFinalMachineClearRescueArgs&) {
  TSR_PENDING("run_output_adapter_basic_triads_final_machine_clear_rescue_pass");
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_final_machine_clear_rescue
