#pragma once
// Register-order normalization of chord voices: the pitches at each position
// go back into register order, for the homophonic chord presets.

#include <optional>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_types.hpp"

namespace harmony_core::engine::output_adapter_voice_order_normalization {

// True for "basic-triads", "close-harmony", "four-part-satb",
// "gospel-voicings" and "smooth-pop-chords".
bool is_homophonic_chord_preset(std::optional<std::string_view> preset);

// A new voice list with the pitches of each position in register order.
std::vector<output_adapter_types::OutputHarmonyVoice> normalize_chord_voice_register_order(
    const std::vector<output_adapter_types::OutputHarmonyVoice>& voices);

// Developer probe input: the voices to normalize.
struct RegisterOrderProbeInput {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
};

std::vector<output_adapter_types::OutputHarmonyVoice> normalize_chord_voice_register_order_probe(
    const RegisterOrderProbeInput& input);

}  // namespace harmony_core::engine::output_adapter_voice_order_normalization

template <>
struct tsr::json::RecordDef<harmony_core::engine::output_adapter_voice_order_normalization::RegisterOrderProbeInput> {
  using T = harmony_core::engine::output_adapter_voice_order_normalization::RegisterOrderProbeInput;
  static constexpr std::string_view name = "struct RegisterOrderProbeInput";
  static constexpr auto fields = std::make_tuple(field("voices", &T::voices));
};
