#include "api/probes/family_finishing_probes.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "families/pedal_bass/output_adapter_pedal_bass_below_finalization.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::api::family_finishing_probes::detail {

struct ProbeChordState {
  double position = 0;
  std::string chord;
};

struct PedalBassBelowProbeInput {
  std::vector<engine::output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  std::vector<types::Note> melodyNotes;
  std::vector<ProbeChordState> chordStates;
  std::optional<double> tonic;
  std::optional<std::vector<double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
};

}  // namespace harmony_core::api::family_finishing_probes::detail

namespace tsr::json {

template <>
struct RecordDef<harmony_core::api::family_finishing_probes::detail::ProbeChordState> {
  using T = harmony_core::api::family_finishing_probes::detail::ProbeChordState;
  static constexpr std::string_view name = "struct PedalBassBelowChordState";
  static constexpr auto fields = std::make_tuple(field("position", &T::position), field("chord", &T::chord));
};

template <>
struct RecordDef<harmony_core::api::family_finishing_probes::detail::PedalBassBelowProbeInput> {
  using T = harmony_core::api::family_finishing_probes::detail::PedalBassBelowProbeInput;
  static constexpr std::string_view name = "struct PedalBassBelowProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("preset", &T::preset), field("placement", &T::placement),
      field("melodyNotes", &T::melodyNotes), field("chordStates", &T::chordStates), field("tonic", &T::tonic),
      field("scalePitchClasses", &T::scalePitchClasses), field("harmonyMinPitchBass", &T::harmonyMinPitchBass));
};

}  // namespace tsr::json

namespace harmony_core::api::family_finishing_probes {

namespace pb = engine::output_adapter_pedal_bass_below_finalization;

ProbeResult output_adapter_pedal_bass_below_family_run_output_adapter_pedal_bass_below_finalization_passes(
    tsr::json::Value input) {
  TSR_TRY(args, de<detail::PedalBassBelowProbeInput>(std::move(input)));
  const auto& in = std::get<0>(args);
  std::vector<engine::output_adapter_pass_values::ChordStateRecord> states;
  for (const auto& s : in.chordStates) states.push_back({s.position, s.chord});
  auto voices = in.voices;
  pb::PedalBassBelowFinalizationArgs a;
  a.tonic = in.tonic;
  a.chordStates = states;
  if (in.preset) a.preset = *in.preset;
  if (in.placement) a.placement = *in.placement;
  a.melodyNotes = in.melodyNotes;
  if (in.scalePitchClasses) a.scalePitchClasses = std::span<const double>(*in.scalePitchClasses);
  a.harmonyMinPitchBass = in.harmonyMinPitchBass;
  pb::run_output_adapter_pedal_bass_below_finalization_passes(voices, voices.size(), a);
  return ser(voices);
}

}  // namespace harmony_core::api::family_finishing_probes
