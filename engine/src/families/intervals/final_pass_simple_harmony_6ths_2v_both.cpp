#include "families/intervals/final_pass_simple_harmony_6ths_2v_both.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_both {

void apply_simple_harmony_6ths_2v_both_final_pass_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                          std::size_t, const SimpleHarmony6ths2vBothArgs&) {
  TSR_PENDING("apply_simple_harmony_6ths_2v_both_final_pass_cleanup");
}

}  // namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_both
