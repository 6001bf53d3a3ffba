#include "families/intervals/output_adapter_classic_harmony_3rds_late_truth.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_classic_harmony_3rds_late_truth {

void apply_classic_harmony_3rds_late_truth_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                                const ClassicHarmony3rdsLateTruthArgs&) {
  TSR_PENDING("apply_classic_harmony_3rds_late_truth_pass");
}

}  // namespace harmony_core::engine::output_adapter_classic_harmony_3rds_late_truth
