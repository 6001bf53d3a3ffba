#include "families/quartal/final_pass_quartal_3v_above_open_stack.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::final_pass_quartal_3v_above_open_stack {

void apply_quartal_3v_above_open_stack(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                       const Quartal3vAboveOpenStackArgs&) {
  TSR_PENDING("apply_quartal_3v_above_open_stack");
}

}  // namespace harmony_core::engine::final_pass_quartal_3v_above_open_stack
