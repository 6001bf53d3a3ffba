#pragma once
// Replaces harmony notes harsh against the melody by smoother chord tones.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/output_adapter_pass_values.hpp"
#include "engine/output_adapter_range_policy.hpp"
#include "engine/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_hotspot_harshness_smoother {

// The pass's arguments, borrowed for one call.
struct HotspotHarshnessArgs {
  std::optional<double> tonic;
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_pass_values::ChordStateRecord> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::optional<std::span<const double>> scalePitchClasses;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  bool quartalBelowHardMelodyOnly = false;
};

// Replaces harmony notes harsh against the melody by smoother chord tones.
void run_output_adapter_hotspot_harshness_smoother(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                   const HotspotHarshnessArgs& args);

}  // namespace harmony_core::engine::output_adapter_hotspot_harshness_smoother
