#pragma once
// Shifts harmony notes by octaves toward the requested closeness.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/output_adapter_pass_values.hpp"
#include "engine/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_closeness_register_shift {

// The pass's arguments, borrowed for one call.
struct ClosenessRegisterShiftArgs {
  std::optional<double> harmonyMinPitchBass;
  std::optional<double> limit;
  std::optional<std::string_view> preset;
  std::string_view closenessLevel;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  bool closenessFixAb = false;
};

// Shifts harmony notes by octaves toward the requested closeness.
void run_output_adapter_closeness_register_shift_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                      std::size_t voice_count, const ClosenessRegisterShiftArgs& args);

}  // namespace harmony_core::engine::output_adapter_closeness_register_shift
