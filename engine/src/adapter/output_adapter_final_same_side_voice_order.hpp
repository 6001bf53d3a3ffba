#pragma once
// Final same-side voice order: among the voices on one side of the melody,
// the pitches sounding in each melody-note window keep the voices' order.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_final_same_side_voice_order {

void normalize_final_same_side_voice_order(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                           std::size_t voice_count, std::optional<std::string_view> placement,
                                           std::optional<double> aboveVoiceCount,
                                           std::span<const types::Note> melodyNotes);

}  // namespace harmony_core::engine::output_adapter_final_same_side_voice_order
