#include "families/basic_triads/output_adapter_basic_triads_1v_below_out_of_range_rescue.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_1v_below_out_of_range_rescue {

void run_basic_triads_1v_below_out_of_range_rescue(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                                   const BasicTriads1vBelowOutOfRangeRescueArgs&) {
  TSR_PENDING("run_basic_triads_1v_below_out_of_range_rescue");
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_1v_below_out_of_range_rescue
