#pragma once
// Re-chooses both voices below the melody from sixth-based candidate sets.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "families/intervals/final_pass_simple_harmony_6ths_1v_below.hpp"

namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_below {

// Re-chooses both voices below the melody from sixth-based candidate sets.
void apply_simple_harmony_6ths_2v_below_final_pass_cleanup(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const final_pass_simple_harmony_6ths_1v_below::SimpleHarmony6thsBelowArgs& args);

}  // namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_below
