/*
 * Hands the pass's own name to TSR_PENDING as its single statement; the voices, the voice count
 * and the borrowed arguments are unnamed, so this body reads none of them.
 */
#include "engine/output_adapter_below_register_continuity.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_below_register_continuity {

void run_output_adapter_below_register_continuity_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                       std::size_t, const BelowRegisterContinuityArgs&) {
  TSR_PENDING("run_output_adapter_below_register_continuity_pass");
}

}  // namespace harmony_core::engine::output_adapter_below_register_continuity
