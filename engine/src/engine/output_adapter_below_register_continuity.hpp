#pragma once
// Keeps the voices below the melody in a continuous register.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/output_adapter_pass_values.hpp"
#include "engine/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_below_register_continuity {

// The pass's arguments, borrowed for one call.
struct BelowRegisterContinuityArgs {
  std::optional<double> harmonyMinPitchBass;
  std::optional<std::string_view> preset;
  std::span<const types::Note> melodyNotes;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
};

// Keeps the voices below the melody in a continuous register.
void run_output_adapter_below_register_continuity_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                       std::size_t voice_count,
                                                       const BelowRegisterContinuityArgs& args);

}  // namespace harmony_core::engine::output_adapter_below_register_continuity
