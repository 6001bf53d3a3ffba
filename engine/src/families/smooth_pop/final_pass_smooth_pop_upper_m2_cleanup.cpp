#include "families/smooth_pop/final_pass_smooth_pop_upper_m2_cleanup.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::final_pass_smooth_pop_upper_m2_cleanup {

void apply_smooth_pop_upper_same_side_m2_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                                 const SmoothPopUpperSameSideM2CleanupArgs&) {
  TSR_PENDING("apply_smooth_pop_upper_same_side_m2_cleanup");
}

}  // namespace harmony_core::engine::final_pass_smooth_pop_upper_m2_cleanup
