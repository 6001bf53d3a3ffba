#include "families/basic_triads/output_adapter_basic_triads_3v_above_redistributed_family.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_above_redistributed_family {

void run_output_adapter_basic_triads_3v_above_redistributed_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
    const BasicTriads3vAboveRedistributedFinalizationArgs&) {
  TSR_PENDING("run_output_adapter_basic_triads_3v_above_redistributed_finalization_passes");
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_above_redistributed_family
