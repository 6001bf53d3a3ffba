/*
 * Runs the closeness shift entry point as one TSR_PENDING statement carrying its name; no voice,
 * limit, preset or ceiling callback is used in this body.
 */
#include "engine/output_adapter_closeness_register_shift.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_closeness_register_shift {

void run_output_adapter_closeness_register_shift_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                      std::size_t, const ClosenessRegisterShiftArgs&) {
  TSR_PENDING("run_output_adapter_closeness_register_shift_pass");
}

}  // namespace harmony_core::engine::output_adapter_closeness_register_shift
