#include "families/pedal_bass/output_adapter_pedal_bass_below_finalization.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_pedal_bass_below_finalization {

void run_output_adapter_pedal_bass_below_finalization_passes(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                             std::size_t, const PedalBassBelowFinalizationArgs&) {
  TSR_PENDING("run_output_adapter_pedal_bass_below_finalization_passes");
}

}  // namespace harmony_core::engine::output_adapter_pedal_bass_below_finalization
