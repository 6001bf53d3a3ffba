#include "families/quartal/output_adapter_quartal_2v_below_machine_clear.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_quartal_2v_below_machine_clear {

void run_output_adapter_quartal_2v_below_machine_clear(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                       std::size_t, const Quartal2vBelowMachineClearArgs&) {
  TSR_PENDING("run_output_adapter_quartal_2v_below_machine_clear");
}

}  // namespace harmony_core::engine::output_adapter_quartal_2v_below_machine_clear
