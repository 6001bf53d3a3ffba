/*
 * Gives TSR_PENDING the harshness smoother's name as its sole statement; chord states, melody and
 * voices are borrowed for the call but not read in this body.
 */
#include "engine/output_adapter_hotspot_harshness_smoother.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_hotspot_harshness_smoother {

void run_output_adapter_hotspot_harshness_smoother(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                   const HotspotHarshnessArgs&) {
  TSR_PENDING("run_output_adapter_hotspot_harshness_smoother");
}

}  // namespace harmony_core::engine::output_adapter_hotspot_harshness_smoother
