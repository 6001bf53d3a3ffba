/*
 * Passes the placement guard's name to TSR_PENDING and does nothing more; the voices and their
 * placement arguments are not read in this body.
 */
#include "engine/output_adapter_placement_guard.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_placement_guard {

void run_output_adapter_placement_guard_passes(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                               const PlacementGuardArgs&) {
  TSR_PENDING("run_output_adapter_placement_guard_passes");
}

}  // namespace harmony_core::engine::output_adapter_placement_guard
