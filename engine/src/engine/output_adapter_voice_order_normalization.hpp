#pragma once
// Register-order normalization of chord voices: the pitches at each position
// go back into register order, for the homophonic chord presets.

#include <optional>
#include <string_view>
#include <vector>

#include "engine/output_adapter_types.hpp"

namespace harmony_core::engine::output_adapter_voice_order_normalization {

// True for "basic-triads", "close-harmony", "four-part-satb",
// "gospel-voicings" and "smooth-pop-chords".
bool is_homophonic_chord_preset(std::optional<std::string_view> preset);

// A new voice list with the pitches of each position in register order.
std::vector<output_adapter_types::OutputHarmonyVoice> normalize_chord_voice_register_order(
    const std::vector<output_adapter_types::OutputHarmonyVoice>& voices);

}  // namespace harmony_core::engine::output_adapter_voice_order_normalization
