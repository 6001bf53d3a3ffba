#include "families/power_chords/output_adapter_power_chords_below_family.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_power_chords_below_family {

void run_output_adapter_power_chords_diatonic_scale_lock_rescue(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                                std::size_t, const PowerChordsDiatonicScaleLockArgs&) {
  TSR_PENDING("run_output_adapter_power_chords_diatonic_scale_lock_rescue");
}

void run_output_adapter_power_chords_single_below_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t, const PowerChordsBelowArgs&) {
  TSR_PENDING("run_output_adapter_power_chords_single_below_finalization_passes");
}

void run_output_adapter_power_chords_pair_below_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t, const PowerChordsBelowArgs&) {
  TSR_PENDING("run_output_adapter_power_chords_pair_below_finalization_passes");
}

}  // namespace harmony_core::engine::output_adapter_power_chords_below_family
