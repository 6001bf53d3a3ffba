#include "families/quartal/final_pass_quartal_2v_both_mild_smoothing.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::final_pass_quartal_2v_both_mild_smoothing {

void apply_quartal_2v_both_mild_tension_smoothing(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                                  const Quartal2vBothMildTensionSmoothingArgs&) {
  TSR_PENDING("apply_quartal_2v_both_mild_tension_smoothing");
}

}  // namespace harmony_core::engine::final_pass_quartal_2v_both_mild_smoothing
