#pragma once
// Keeps the outer voice of two voices a sixth above the melody from sticking
// on one pitch: in a run of three or more equal notes every second note from
// the third on moves to a near chord tone or a small step.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::output_adapter_simple_harmony_6ths_2v_above_desticking {

// The pass's arguments, borrowed for one call.
struct SimpleHarmony6ths2vAboveDestickingArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::optional<std::span<const types::Note>> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Tests its own preset ("simple-harmony-6ths"), placement ("above") and voice
// count (2); changes only voice 1.
void run_output_adapter_simple_harmony_6ths_2v_above_desticking_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, const SimpleHarmony6ths2vAboveDestickingArgs& args);

struct SimpleHarmony6ths2vAboveDestickingProbeInput {
  std::optional<double> tonic;
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::vector<output_adapter_chord_metadata::MetaChordState> chordStates;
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

// Runs the pass once on a copy of the input's voices and returns them.
std::vector<output_adapter_types::OutputHarmonyVoice> simple_harmony_6ths_2v_above_desticking_probe(
    const SimpleHarmony6ths2vAboveDestickingProbeInput& input);

}  // namespace harmony_core::engine::output_adapter_simple_harmony_6ths_2v_above_desticking

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_simple_harmony_6ths_2v_above_desticking::
                     SimpleHarmony6ths2vAboveDestickingProbeInput> {
  using T = harmony_core::engine::output_adapter_simple_harmony_6ths_2v_above_desticking::
      SimpleHarmony6ths2vAboveDestickingProbeInput;
  static constexpr std::string_view name = "struct SimpleHarmony6ths2vAboveDestickingProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("tonic", &T::tonic), field("voices", &T::voices), field("chordStates", &T::chordStates),
      field("preset", &T::preset), field("placement", &T::placement), field("melodyNotes", &T::melodyNotes),
      field("scalePitchClasses", &T::scalePitchClasses), field("aboveVoiceCount", &T::aboveVoiceCount),
      field("bassVoiceIdx", &T::bassVoiceIdx), field("harmonyMinPitchBass", &T::harmonyMinPitchBass),
      field("harmonyMinPitchUpper", &T::harmonyMinPitchUpper), field("harmonyMaxBelow", &T::harmonyMaxBelow),
      field("harmonyMaxAbove", &T::harmonyMaxAbove), field("voiceCount", &T::voiceCount));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
