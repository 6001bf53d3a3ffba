#include "families/power_chords/output_adapter_power_chords_single_above_cleanup.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_power_chords_single_above_cleanup {

void run_output_adapter_power_chords_single_above_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                               std::size_t, const PowerChordsSingleAboveArgs&) {
  TSR_PENDING("run_output_adapter_power_chords_single_above_cleanup_pass");
}

}  // namespace harmony_core::engine::output_adapter_power_chords_single_above_cleanup
