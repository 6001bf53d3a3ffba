#pragma once
// Moves harmony notes by octaves onto their floors and under their ceilings.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::output_adapter_final_range_floor_guard {

// The pass's arguments, borrowed for one call.
struct FinalRangeFloorGuardArgs {
  std::optional<double> aboveVoiceCount;  // absent counts as 1 where a count is needed
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;  // empty entry: no chord
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchBassStrictTriads = 0;
  double harmonyMinPitchBassQuartal3vBelow = 0;  // carried, not read by the pass
  double harmonyMinPitchUpper = 0;
  double harmonyMaxAboveStrictParallel = 0;
  // Whether a note starting where the same note of the voice before did takes
  // its melody pitch rather than looking it up again (off only to check the
  // two agree).
  bool reuseMelodyLookups = true;
};

// Lifts notes under their floor and lowers notes over their ceiling by
// octaves, never across the other limit.
void run_output_adapter_final_range_floor_guard_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                     const FinalRangeFloorGuardArgs& args);

// What the developer probe reads: the voices, the pass's values and the
// scalars of its range context.
struct FinalRangeFloorGuardProbeInput {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  std::optional<std::vector<types::Note>> melodyNotes;
  std::optional<std::vector<double>> scalePitchClasses;
  std::optional<std::vector<std::optional<std::vector<double>>>> chordPitchClassesByPosition;  // null entry: no chord
  std::optional<double> aboveVoiceCount;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchBassStrictTriads = 0;
  double harmonyMinPitchBassQuartal3vBelow = 0;
  double harmonyMinPitchUpper = 0;
  double harmonyMaxAboveStrictParallel = 0;
  double harmonyMaxBelow = 0;
  double harmonyMaxAbove = 0;
  double voiceCount = 0;
};

// Runs the pass once on a copy of the probe's voices and returns them.
std::vector<output_adapter_types::OutputHarmonyVoice> final_range_floor_guard_probe(
    const FinalRangeFloorGuardProbeInput& input);

}  // namespace harmony_core::engine::output_adapter_final_range_floor_guard

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_final_range_floor_guard::FinalRangeFloorGuardProbeInput> {
  using T = harmony_core::engine::output_adapter_final_range_floor_guard::FinalRangeFloorGuardProbeInput;
  static constexpr std::string_view name = "struct FinalRangeFloorGuardProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("preset", &T::preset), field("placement", &T::placement),
      field("melodyNotes", &T::melodyNotes), field("scalePitchClasses", &T::scalePitchClasses),
      field("chordPitchClassesByPosition", &T::chordPitchClassesByPosition),
      field("aboveVoiceCount", &T::aboveVoiceCount), field("bassVoiceIdx", &T::bassVoiceIdx),
      field("harmonyMinPitchBass", &T::harmonyMinPitchBass),
      field("harmonyMinPitchBassStrictTriads", &T::harmonyMinPitchBassStrictTriads),
      field("harmonyMinPitchBassQuartal3vBelow", &T::harmonyMinPitchBassQuartal3vBelow),
      field("harmonyMinPitchUpper", &T::harmonyMinPitchUpper),
      field("harmonyMaxAboveStrictParallel", &T::harmonyMaxAboveStrictParallel),
      field("harmonyMaxBelow", &T::harmonyMaxBelow), field("harmonyMaxAbove", &T::harmonyMaxAbove),
      field("voiceCount", &T::voiceCount));
};

}  // namespace tsr::json
