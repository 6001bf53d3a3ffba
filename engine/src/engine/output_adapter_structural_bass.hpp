#pragma once
// Structural bass: puts the chord root (or third) into the lowest voice where
// its rules allow.

#include <optional>
#include <span>
#include <vector>

#include "engine/output_adapter_types.hpp"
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

// Returns the number of positions it changed.
std::size_t run_structural_bass_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                     const StructuralBassArgs& args);

}  // namespace harmony_core::engine::output_adapter_structural_bass
