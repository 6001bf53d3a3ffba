#include "families/smooth_pop/output_adapter_smooth_pop_common_tone_retention.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_common_tone_retention {

void run_smooth_pop_common_tone_retention_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                               const SmoothPopCommonToneRetentionArgs&) {
  TSR_PENDING("run_smooth_pop_common_tone_retention_pass");
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_common_tone_retention
