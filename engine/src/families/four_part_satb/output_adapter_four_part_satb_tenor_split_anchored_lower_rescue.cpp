#include "families/four_part_satb/output_adapter_four_part_satb_tenor_split_anchored_lower_rescue.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_tenor_split_anchored_lower_rescue {

void run_final_satb_tenor_split_anchored_lower_rescue(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                      std::size_t, const TenorSplitAnchoredLowerRescueArgs&) {
  TSR_PENDING("run_final_satb_tenor_split_anchored_lower_rescue");
}

}  // namespace harmony_core::engine::output_adapter_four_part_satb_tenor_split_anchored_lower_rescue
