/*
 * Passes the contour revoicing pass's name to TSR_PENDING and returns; the body reads neither the
 * voices nor the arguments.
 */
#include "engine/output_adapter_melody_contour_revoice.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_melody_contour_revoice {

void run_melody_contour_revoice_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                     const ContourRevoiceArgs&) {
  TSR_PENDING("run_melody_contour_revoice_pass");
}

}  // namespace harmony_core::engine::output_adapter_melody_contour_revoice
