#pragma once
// The extension-colour step of the register band. Keeps the bass at or above the given floor. The above-honour step of
// the register band. The low-cluster spread step of the register band. Each pass tests by itself whether it applies and
// leaves the voices unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_gospel_register_band {

// The pass's arguments, borrowed for one call.
struct GospelExtensionColorArgs {
  std::optional<double> harmonyMinPitchBass;
  std::optional<std::string_view> preset;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const double>> scalePitchClasses;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
};

// The pass's arguments, borrowed for one call.
struct GospelSubBassFloorArgs {
  std::optional<double> aboveVoiceCount;
  std::optional<double> floor;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
};

// The pass's arguments, borrowed for one call.
struct GospelAboveHonorArgs {
  std::optional<double> ceiling;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
};

// The pass's arguments, borrowed for one call.
struct GospelLowClusterSpreadArgs {
  std::optional<double> limit;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
};

// `pitch` raised by octaves to the floor and then past every occupied pitch
// and the limit within a semitone; none when that reaches the limit.
std::optional<double> lift_above_floor(std::span<const double> occupied, double pitch, double floor, double limit);

// The extension-colour step of the register band.
void run_gospel_extension_color_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                     std::size_t voice_count, const GospelExtensionColorArgs& args);

// Keeps the bass at or above the given floor.
void run_gospel_sub_bass_floor_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                    std::size_t voice_count, const GospelSubBassFloorArgs& args);

// The above-honour step of the register band.
void run_gospel_above_honor_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
                                 const GospelAboveHonorArgs& args);

// The low-cluster spread step of the register band.
void run_gospel_low_cluster_spread_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                        std::size_t voice_count, const GospelLowClusterSpreadArgs& args);

}  // namespace harmony_core::engine::output_adapter_gospel_register_band
