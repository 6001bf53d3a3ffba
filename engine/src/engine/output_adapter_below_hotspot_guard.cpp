/*
 * The single entry point passes its name to TSR_PENDING; voices, voice count and arguments are
 * unnamed, so the body itself moves no note.
 */
#include "engine/output_adapter_below_hotspot_guard.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_below_hotspot_guard {

void run_output_adapter_below_hotspot_guard_passes(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                                   const BelowHotspotGuardArgs&) {
  TSR_PENDING("run_output_adapter_below_hotspot_guard_passes");
}

}  // namespace harmony_core::engine::output_adapter_below_hotspot_guard
