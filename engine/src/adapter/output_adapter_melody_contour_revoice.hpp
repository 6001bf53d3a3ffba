#pragma once
// Melody contour revoice: re-pitches harmony notes so that their line follows
// the melody's contour where its rules allow.

#include <span>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_melody_contour_revoice {

// The pass's arguments, borrowed for one call.
struct ContourRevoiceArgs {
  std::span<const std::vector<double>> chordPitchClasses;  // per melody note
  std::span<const types::Note> melodyNotes;
  double ceiling = 0;
  bool enabled = false;
};

void run_melody_contour_revoice_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                     const ContourRevoiceArgs& args);

}  // namespace harmony_core::engine::output_adapter_melody_contour_revoice
