#pragma once
// Replaces harmony notes harsh against the melody or the other voices
// (hotspots) by the cheapest nearby pitch. The pass tests by itself whether
// it applies and leaves the voices unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::output_adapter_hotspot_harshness_smoother {

// The pass's arguments, borrowed for one call.
struct HotspotHarshnessArgs {
  std::optional<double> tonic;  // only its pitch class matters; 0 when absent
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_pass_values::ChordStateRecord> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::optional<std::span<const double>> scalePitchClasses;  // absent or empty: no scale
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  bool quartalBelowHardMelodyOnly = false;
};

// Replaces harmony notes harsh against the melody by smoother chord tones.
void run_output_adapter_hotspot_harshness_smoother(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                   const HotspotHarshnessArgs& args);

// One candidate pitch for note `noteIdx` of voice `voiceIdx`.
struct HotspotCandidate {
  std::size_t voiceIdx = 0;
  std::size_t noteIdx = 0;
  double candidate = 0;
  double current = 0;
  double melodyPitch = 0;
  double start = 0;
  std::optional<std::vector<double>> chordTones;  // root, third, fifth pitch classes
};

// The price of putting the note on the candidate pitch against the voices as
// they stand; +infinity for a pitch the note may not take.
double hotspot_candidate_cost(const std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                              const HotspotHarshnessArgs& args, const HotspotCandidate& candidate);

// One planned chord of the probe record.
struct HotspotChordState {
  double position = 0;
  std::string chord;
  friend bool operator==(const HotspotChordState&, const HotspotChordState&) = default;
};

// What the developer probe reads: the voices, the pass's values and the
// scalars of its range context.
struct HotspotHarshnessProbeInput {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  std::optional<std::vector<types::Note>> melodyNotes;
  std::vector<HotspotChordState> chordStates;
  std::optional<double> tonic;
  std::optional<std::vector<double>> scalePitchClasses;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  bool quartalBelowHardMelodyOnly = false;
  double harmonyMaxBelow = 0;
  double harmonyMaxAbove = 0;
  double voiceCount = 0;
  std::optional<double> aboveVoiceCount;
};

// Runs the pass once on a copy of the probe's voices and returns them.
std::vector<output_adapter_types::OutputHarmonyVoice> hotspot_harshness_smoother_probe(
    const HotspotHarshnessProbeInput& input);

}  // namespace harmony_core::engine::output_adapter_hotspot_harshness_smoother

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_hotspot_harshness_smoother::HotspotChordState> {
  using T = harmony_core::engine::output_adapter_hotspot_harshness_smoother::HotspotChordState;
  static constexpr std::string_view name = "struct HotspotChordState";
  static constexpr auto fields = std::make_tuple(field("position", &T::position), field("chord", &T::chord));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::output_adapter_hotspot_harshness_smoother::HotspotHarshnessProbeInput> {
  using T = harmony_core::engine::output_adapter_hotspot_harshness_smoother::HotspotHarshnessProbeInput;
  static constexpr std::string_view name = "struct HotspotHarshnessProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("preset", &T::preset), field("placement", &T::placement),
      field("melodyNotes", &T::melodyNotes), defaulted_field("chordStates", &T::chordStates),
      field("tonic", &T::tonic), field("scalePitchClasses", &T::scalePitchClasses),
      field("bassVoiceIdx", &T::bassVoiceIdx), field("harmonyMinPitchBass", &T::harmonyMinPitchBass),
      field("harmonyMinPitchUpper", &T::harmonyMinPitchUpper),
      defaulted_field("quartalBelowHardMelodyOnly", &T::quartalBelowHardMelodyOnly),
      field("harmonyMaxBelow", &T::harmonyMaxBelow), field("harmonyMaxAbove", &T::harmonyMaxAbove),
      field("voiceCount", &T::voiceCount), field("aboveVoiceCount", &T::aboveVoiceCount));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
