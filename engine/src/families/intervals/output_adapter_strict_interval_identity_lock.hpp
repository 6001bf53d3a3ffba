#pragma once
// Locks each harmony note to an exact interval of the family where attainable.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_strict_interval_identity_lock {

// The pass's arguments, borrowed for one call.
struct StrictIntervalIdentityLockArgs {
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  double bassVoiceIdx = 0;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  bool allowThirdSixthCoreStackForTwoAbove = false;
  bool allowChromaticPowerFifths = false;
  bool preferPowerChordFifths = false;
};

// Locks each harmony note to an exact interval of the family where attainable.
void run_output_adapter_strict_interval_identity_lock_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const StrictIntervalIdentityLockArgs& args);

}  // namespace harmony_core::engine::output_adapter_strict_interval_identity_lock
