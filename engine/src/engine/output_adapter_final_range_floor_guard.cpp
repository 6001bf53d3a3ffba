/*
 * Passes the floor guard's name to TSR_PENDING and returns nothing; the body itself moves no note
 * and consults none of the floors or ceilings in its arguments.
 */
#include "engine/output_adapter_final_range_floor_guard.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_final_range_floor_guard {

void run_output_adapter_final_range_floor_guard_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                     const FinalRangeFloorGuardArgs&) {
  TSR_PENDING("run_output_adapter_final_range_floor_guard_pass");
}

}  // namespace harmony_core::engine::output_adapter_final_range_floor_guard
