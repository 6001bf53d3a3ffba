#include "families/smooth_pop/final_pass_smooth_pop_below_stack_normalization.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::final_pass_smooth_pop_below_stack_normalization {

void apply_smooth_pop_below_stack_normalization(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                                const SmoothPopBelowStackNormalizationArgs&) {
  TSR_PENDING("apply_smooth_pop_below_stack_normalization");
}

}  // namespace harmony_core::engine::final_pass_smooth_pop_below_stack_normalization
