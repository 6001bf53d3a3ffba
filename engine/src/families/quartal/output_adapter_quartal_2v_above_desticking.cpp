#include "families/quartal/output_adapter_quartal_2v_above_desticking.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_quartal_2v_above_desticking {

void run_output_adapter_quartal_2v_above_desticking_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                         std::size_t, const Quartal2vAboveDestickingArgs&) {
  TSR_PENDING("run_output_adapter_quartal_2v_above_desticking_pass");
}

}  // namespace harmony_core::engine::output_adapter_quartal_2v_above_desticking
