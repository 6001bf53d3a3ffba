#pragma once
// Moves harmony notes on the wrong side of the melody or outside their adaptive range.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_placement_guard {

// The pass's arguments, borrowed for one call.
struct PlacementGuardArgs {
  std::optional<double> aboveVoiceCount;
  std::optional<double> harmonyMaxAboveStrictParallel;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Moves harmony notes on the wrong side of the melody or outside their adaptive range.
void run_output_adapter_placement_guard_passes(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                               const PlacementGuardArgs& args);

// What the developer probe reads: the voices, the pass's values and the
// scalars of its range context.
struct PlacementGuardProbeInput {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  std::optional<std::vector<types::Note>> melodyNotes;
  std::optional<std::vector<double>> scalePitchClasses;
  std::optional<std::vector<std::optional<std::vector<double>>>> chordPitchClassesByPosition;  // null entry: no chord
  std::optional<double> aboveVoiceCount;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  std::optional<double> harmonyMaxAboveStrictParallel;
  double harmonyMaxBelow = 0;
  double harmonyMaxAbove = 0;
  double voiceCount = 0;
};

// Runs the pass once on a copy of the probe's voices and returns them.
std::vector<output_adapter_types::OutputHarmonyVoice> placement_guard_probe(const PlacementGuardProbeInput& input);

}  // namespace harmony_core::engine::output_adapter_placement_guard

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_placement_guard::PlacementGuardProbeInput> {
  using T = harmony_core::engine::output_adapter_placement_guard::PlacementGuardProbeInput;
  static constexpr std::string_view name = "struct PlacementGuardProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("preset", &T::preset), field("placement", &T::placement),
      field("melodyNotes", &T::melodyNotes), field("scalePitchClasses", &T::scalePitchClasses),
      field("chordPitchClassesByPosition", &T::chordPitchClassesByPosition),
      field("aboveVoiceCount", &T::aboveVoiceCount), field("bassVoiceIdx", &T::bassVoiceIdx),
      field("harmonyMinPitchBass", &T::harmonyMinPitchBass), field("harmonyMinPitchUpper", &T::harmonyMinPitchUpper),
      field("harmonyMaxAboveStrictParallel", &T::harmonyMaxAboveStrictParallel),
      field("harmonyMaxBelow", &T::harmonyMaxBelow), field("harmonyMaxAbove", &T::harmonyMaxAbove),
      field("voiceCount", &T::voiceCount));
};

}  // namespace tsr::json
