#pragma once
// Repairs the notes named by the out-of-range and harshness findings.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_quartal_2v_below_machine_clear {

// The pass's arguments, borrowed for one call.
struct Quartal2vBelowMachineClearArgs {
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// The ceilings of voices 0 and 1: each asked with "below" when its side
// flag is set and "above" otherwise.
std::vector<double> voice_ceiling_list(const std::array<bool, 2>& below,
                                       const std::function<double(std::size_t, std::string_view)>& ceiling);

// Re-chooses both voices at the positions where the global check finds the
// first voice out of range or harsh against the melody.
void run_output_adapter_quartal_2v_below_machine_clear(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                       std::size_t voice_count,
                                                       const Quartal2vBelowMachineClearArgs& args);

}  // namespace harmony_core::engine::output_adapter_quartal_2v_below_machine_clear
