#pragma once
// Shifts harmony notes a semitone or a major seventh from the melody to a clash-free pitch.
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
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::output_adapter_early_semitone_smoothing {

// The pass's arguments, borrowed for one call.
struct EarlySemitoneSmoothingArgs {
  std::optional<double> aboveVoiceCount;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;  // empty: no melody
  std::optional<std::span<const double>> scalePitchClasses;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Shifts harmony notes a semitone or a major seventh from the melody to a clash-free pitch.
void run_output_adapter_early_semitone_smoothing_passes(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                        std::size_t voice_count,
                                                        const EarlySemitoneSmoothingArgs& args);

// What the developer probe reads: the voices, the pass's values and the
// scalars of its range context.
struct EarlySemitoneSmoothingProbeInput {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  std::optional<std::vector<types::Note>> melodyNotes;
  std::optional<std::vector<double>> scalePitchClasses;
  std::optional<double> aboveVoiceCount;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double harmonyMaxBelow = 0;
  double harmonyMaxAbove = 0;
  double voiceCount = 0;
};

// Runs the pass once on a copy of the probe's voices and returns them.
std::vector<output_adapter_types::OutputHarmonyVoice> early_semitone_smoothing_probe(
    const EarlySemitoneSmoothingProbeInput& input);

}  // namespace harmony_core::engine::output_adapter_early_semitone_smoothing

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_early_semitone_smoothing::EarlySemitoneSmoothingProbeInput> {
  using T = harmony_core::engine::output_adapter_early_semitone_smoothing::EarlySemitoneSmoothingProbeInput;
  static constexpr std::string_view name = "struct EarlySemitoneSmoothingProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("preset", &T::preset), field("placement", &T::placement),
      field("melodyNotes", &T::melodyNotes), field("scalePitchClasses", &T::scalePitchClasses),
      field("aboveVoiceCount", &T::aboveVoiceCount), field("bassVoiceIdx", &T::bassVoiceIdx),
      field("harmonyMinPitchBass", &T::harmonyMinPitchBass), field("harmonyMinPitchUpper", &T::harmonyMinPitchUpper),
      field("harmonyMaxBelow", &T::harmonyMaxBelow), field("harmonyMaxAbove", &T::harmonyMaxAbove),
      field("voiceCount", &T::voiceCount));
};

}  // namespace tsr::json
