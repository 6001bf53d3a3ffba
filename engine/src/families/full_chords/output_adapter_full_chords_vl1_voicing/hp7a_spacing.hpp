#pragma once
// The HP7a spacing pass: closes over-wide spacing of three-voice
// "basic-triads" around the melody by lowering runs of notes an octave.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_full_chords_vl1_voicing::hp7a_spacing {

// The pass's arguments, borrowed for one call.
struct Hp7aArgs {
  std::optional<double> above_voice_count;
  std::span<const types::Note> melody;
  std::span<const double> scale_pitch_classes;
  std::string_view preset;
  std::optional<std::span<const std::vector<double>>> chord_pitch_classes;  // per position, when known
  std::optional<std::span<const double>> chord_roots;
  std::optional<std::span<const std::string>> chord_qualities;
  double tonic = 0;
  std::optional<std::string> meter;
  double voice_count = 0;
  std::optional<std::string> placement;
  bool is_minor = false;
};

void run_full_chords_hp7a_spacing_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                       std::size_t voice_count, const Hp7aArgs& args);

}  // namespace harmony_core::engine::output_adapter_full_chords_vl1_voicing::hp7a_spacing
