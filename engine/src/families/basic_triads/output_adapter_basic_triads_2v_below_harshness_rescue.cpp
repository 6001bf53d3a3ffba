#include "families/basic_triads/output_adapter_basic_triads_2v_below_harshness_rescue.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_2v_below_harshness_rescue {

void run_basic_triads_2v_below_harshness_rescue(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                                const BasicTriads2vBelowHarshnessRescueArgs&) {
  TSR_PENDING("run_basic_triads_2v_below_harshness_rescue");
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_2v_below_harshness_rescue
