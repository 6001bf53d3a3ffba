#pragma once
// Structural bass: puts the chord root (or third) into the lowest voice where
// its rules allow.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_structural_bass {

// The pass's arguments, borrowed for one call.
struct StructuralBassArgs {
  std::span<const std::optional<double>> rootPcByPosition;  // per melody position
  std::span<const types::Note> melodyNotes;
  double minPitch = 0;
  double maxPitch = 0;
  bool enabled = false;
};

// The presets the pass serves: "basic-triads" only.
bool is_structural_bass_preset(std::optional<std::string_view> preset);

// The process-wide switch: on unless QV_NO_ROOT_BASS is "1".
bool structural_bass_enabled();

// After a change at note `position`, gives the voices that had a note there
// their former low-to-high order: the lowest former pitch takes the lowest
// present pitch, and so on.
void restore_voice_order(std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t position,
                         std::span<const std::optional<double>> former_pitches);

// Returns the number of positions it changed.
std::size_t run_structural_bass_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                     const StructuralBassArgs& args);

}  // namespace harmony_core::engine::output_adapter_structural_bass
