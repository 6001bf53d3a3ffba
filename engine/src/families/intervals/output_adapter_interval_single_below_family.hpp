#pragma once
// Re-chooses the single voice below the melody.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::output_adapter_interval_single_below_family {

// The pass's arguments, borrowed for one call.
struct IntervalSingleBelowArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Re-chooses the single voice below the melody.
void run_output_adapter_interval_single_below_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const IntervalSingleBelowArgs& args);

// A run of the pass on its own: the range context comes from the scalar keys.
struct IntervalSingleBelowProbeInput {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  std::optional<std::vector<types::Note>> melodyNotes;
  std::vector<output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<double> tonic;
  std::optional<std::vector<double>> scalePitchClasses;
  std::optional<double> aboveVoiceCount;
  double bassVoiceIdx = -1;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double harmonyMaxBelow = 0;
  double harmonyMaxAbove = 0;
  double voiceCount = 0;
};

// Runs the pass once on a copy of the input's voices and returns them.
std::vector<output_adapter_types::OutputHarmonyVoice> interval_single_below_probe(
    const IntervalSingleBelowProbeInput& input);

}  // namespace harmony_core::engine::output_adapter_interval_single_below_family

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_interval_single_below_family::IntervalSingleBelowProbeInput> {
  using T = harmony_core::engine::output_adapter_interval_single_below_family::IntervalSingleBelowProbeInput;
  static constexpr std::string_view name = "struct IntervalSingleBelowProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("preset", &T::preset), field("placement", &T::placement),
      field("melodyNotes", &T::melodyNotes), defaulted_field("chordStates", &T::chordStates), field("tonic", &T::tonic),
      field("scalePitchClasses", &T::scalePitchClasses), field("aboveVoiceCount", &T::aboveVoiceCount),
      field("bassVoiceIdx", &T::bassVoiceIdx), field("harmonyMinPitchBass", &T::harmonyMinPitchBass),
      field("harmonyMinPitchUpper", &T::harmonyMinPitchUpper), field("harmonyMaxBelow", &T::harmonyMaxBelow),
      field("harmonyMaxAbove", &T::harmonyMaxAbove), field("voiceCount", &T::voiceCount));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
