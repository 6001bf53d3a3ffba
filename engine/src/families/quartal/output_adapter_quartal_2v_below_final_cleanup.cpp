#include "families/quartal/output_adapter_quartal_2v_below_final_cleanup.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_quartal_2v_below_final_cleanup {

void apply_output_adapter_quartal_2v_below_final_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                         std::size_t, const Quartal2vBelowFinalCleanupArgs&) {
  TSR_PENDING("apply_output_adapter_quartal_2v_below_final_cleanup");
}

}  // namespace harmony_core::engine::output_adapter_quartal_2v_below_final_cleanup
