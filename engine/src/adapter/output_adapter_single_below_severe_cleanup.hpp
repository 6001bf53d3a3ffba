#pragma once
// Replaces notes of a lone harmony voice below the melody that are severe: at
// or above the melody, harshly close under it, or outside the scale. The pass
// tests by itself whether it applies and leaves the voices unchanged
// otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::output_adapter_single_below_severe_cleanup {

// The pass's arguments, borrowed for one call. A chord state's pitch classes
// stand in for its symbol when the symbol names no root or no quality.
struct SingleBelowSevereArgs {
  std::optional<double> tonic;  // 0 when absent
  std::span<const output_adapter_pass_values::FamilyChordState> chordStates;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;    // lowest pitch the voice may take
  double getVoiceMaxPitchBelow = 0;  // highest pitch the voice may take
};

// Replaces notes of one voice below the melody that clash severely.
void run_output_adapter_single_below_severe_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                         const SingleBelowSevereArgs& args);

// One planned chord of the probe record.
struct SingleBelowSevereChordState {
  double position = 0;
  std::string chord;
  std::vector<double> voicing;
  friend bool operator==(const SingleBelowSevereChordState&, const SingleBelowSevereChordState&) = default;
};

// What the developer probe reads.
struct SingleBelowSevereProbeInput {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  std::optional<std::vector<types::Note>> melodyNotes;  // absent: empty
  std::vector<SingleBelowSevereChordState> chordStates;
  std::optional<double> tonic;
  std::optional<std::vector<double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double getVoiceMaxPitchBelow = 0;
};

// Runs the pass once on a copy of the probe's voices and returns them.
std::vector<output_adapter_types::OutputHarmonyVoice> single_below_severe_probe(const SingleBelowSevereProbeInput& input);

}  // namespace harmony_core::engine::output_adapter_single_below_severe_cleanup

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_single_below_severe_cleanup::SingleBelowSevereChordState> {
  using T = harmony_core::engine::output_adapter_single_below_severe_cleanup::SingleBelowSevereChordState;
  static constexpr std::string_view name = "struct SingleBelowSevereChordState";
  static constexpr auto fields =
      std::make_tuple(field("position", &T::position), field("chord", &T::chord), field("voicing", &T::voicing));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::output_adapter_single_below_severe_cleanup::SingleBelowSevereProbeInput> {
  using T = harmony_core::engine::output_adapter_single_below_severe_cleanup::SingleBelowSevereProbeInput;
  static constexpr std::string_view name = "struct SingleBelowSevereProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("preset", &T::preset), field("placement", &T::placement),
      field("melodyNotes", &T::melodyNotes), field("chordStates", &T::chordStates), field("tonic", &T::tonic),
      field("scalePitchClasses", &T::scalePitchClasses), field("harmonyMinPitchBass", &T::harmonyMinPitchBass),
      field("getVoiceMaxPitchBelow", &T::getVoiceMaxPitchBelow));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
