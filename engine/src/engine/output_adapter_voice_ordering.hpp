#pragma once
// Voice ordering: orders the voices so that their sides and pitch order match
// the placement.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_voice_ordering {

// Takes the voice list over and returns the ordered list.
std::vector<output_adapter_types::OutputHarmonyVoice> run_output_adapter_voice_ordering_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice> voices, std::span<const types::Note> melodyNotes,
    std::optional<std::string_view> placement, std::optional<double> aboveVoiceCount);

}  // namespace harmony_core::engine::output_adapter_voice_ordering
