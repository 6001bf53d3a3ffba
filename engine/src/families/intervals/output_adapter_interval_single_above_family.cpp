#include "families/intervals/output_adapter_interval_single_above_family.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_interval_single_above_family {

void run_output_adapter_interval_single_above_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t, const IntervalSingleAboveArgs&) {
  TSR_PENDING("run_output_adapter_interval_single_above_finalization_passes");
}

}  // namespace harmony_core::engine::output_adapter_interval_single_above_family
