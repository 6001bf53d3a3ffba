#include "families/intervals/output_adapter_open_harmony_3rds_2v_both.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_open_harmony_3rds_2v_both {

void apply_open_harmony_3rds_2v_both_final_pass_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                        std::size_t, const OpenHarmony3rds2vBothArgs&) {
  TSR_PENDING("apply_open_harmony_3rds_2v_both_final_pass_cleanup");
}

}  // namespace harmony_core::engine::output_adapter_open_harmony_3rds_2v_both
