#include "families/intervals/final_pass_simple_harmony_6ths_2v_below.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_below {

void apply_simple_harmony_6ths_2v_below_final_pass_cleanup(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
    const final_pass_simple_harmony_6ths_1v_below::SimpleHarmony6thsBelowArgs&) {
  TSR_PENDING("apply_simple_harmony_6ths_2v_below_final_pass_cleanup");
}

}  // namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_below
