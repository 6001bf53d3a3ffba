#pragma once
// Melody transparency revoice of the full-chords family: keeps the melody
// audible above a dense chord bed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_full_chords_melody_transparency {

// QV_NO_MELODY_TRANSPARENCY is "1" (read once per process).
bool melody_transparency_disabled();

// Gates itself by preset, placement and its switch.
void apply_melody_transparency_revoice(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                       const std::vector<types::Note>& melody, std::string_view preset,
                                       const std::optional<std::string>& placement);

}  // namespace harmony_core::engine::output_adapter_full_chords_melody_transparency
