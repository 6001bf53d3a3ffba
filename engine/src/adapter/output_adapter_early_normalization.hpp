#pragma once
// Early normalization: the adapter's first pass. Folds every harmony note by
// octaves into its voice's window, snaps it into the scale and keeps each
// voice on its side of the melody.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::output_adapter_early_normalization {

// The pass's arguments, borrowed for one call.
struct EarlyNormalizationArgs {
  std::optional<double> aboveVoiceCount;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::span<const types::Note> melodyNotes;  // empty: no melody
  std::optional<std::string_view> placement;
  std::optional<std::string_view> preset;
  std::optional<std::span<const double>> scalePitchClasses;
  double bassVoiceIdx = 0;
  double harmonyMaxBelow = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Folds harmony notes by octaves into each voice's window, snaps them into
// the scale and moves each voice to its side of the melody.
void run_output_adapter_early_normalization_passes(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                   std::size_t voice_count, const EarlyNormalizationArgs& args);

// What the developer probe reads: the voices, the pass's values and the
// scalars of its range context.
struct EarlyNormalizationProbeInput {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::vector<types::Note>> melodyNotes;
  std::optional<std::string> placement;
  std::optional<std::string> preset;
  std::optional<std::vector<double>> scalePitchClasses;
  std::optional<double> aboveVoiceCount;
  double bassVoiceIdx = 0;
  double harmonyMaxBelow = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double harmonyMaxAbove = 0;
  double voiceCount = 0;
};

// Runs the pass once on a copy of the probe's voices and returns them.
std::vector<output_adapter_types::OutputHarmonyVoice> early_normalization_probe(
    const EarlyNormalizationProbeInput& input);

}  // namespace harmony_core::engine::output_adapter_early_normalization

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_early_normalization::EarlyNormalizationProbeInput> {
  using T = harmony_core::engine::output_adapter_early_normalization::EarlyNormalizationProbeInput;
  static constexpr std::string_view name = "struct EarlyNormalizationProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("melodyNotes", &T::melodyNotes), field("placement", &T::placement),
      field("preset", &T::preset), field("scalePitchClasses", &T::scalePitchClasses),
      field("aboveVoiceCount", &T::aboveVoiceCount), field("bassVoiceIdx", &T::bassVoiceIdx),
      field("harmonyMaxBelow", &T::harmonyMaxBelow), field("harmonyMinPitchBass", &T::harmonyMinPitchBass),
      field("harmonyMinPitchUpper", &T::harmonyMinPitchUpper), field("harmonyMaxAbove", &T::harmonyMaxAbove),
      field("voiceCount", &T::voiceCount));
};

}  // namespace tsr::json
