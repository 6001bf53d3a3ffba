/*
 * Runs single finishing passes of the pedal bass, gospel and counterpoint families on voices given
 * as a JSON record. Each probe reads its record, copies the voices, fills the pass's argument
 * struct from the remaining keys, lets the pass edit the copy in place and writes the edited
 * voices. Optional keys are assigned only when present, so an absent one leaves the pass's own
 * default. The two gospel probes share one data struct under different key names, and the three
 * counterpoint probes share one template.
 */
#include "api/probes/family_finishing_probes.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "families/counterpoint/output_adapter_counterpoint_1v_below_answer_reuse_cleanup.hpp"
#include "families/counterpoint/output_adapter_counterpoint_1v_below_chord_identity_cleanup.hpp"
#include "families/counterpoint/output_adapter_counterpoint_1v_below_consonance_finalization.hpp"
#include "families/gospel/output_adapter_gospel_1v_above_transition_cleanup.hpp"
#include "families/gospel/output_adapter_gospel_1v_below_transition_cleanup.hpp"
#include "families/pedal_bass/output_adapter_pedal_bass_below_finalization.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::api::family_finishing_probes::detail {

// The smallest chord state the passes take, a position and a chord symbol. Both the pedal bass and
// the counterpoint records use it, and the probes copy it into the engine's ChordStateRecord
// before the pass runs.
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
  // A plain number rather than an optional, so it is assigned to the pass's arguments without a
  // presence test.
  double harmonyMinPitchBass = 0;
};

// The record of the counter-voice cleanups under the melody; the chord
// identity cleanup also reads the route's pitches.
struct CounterpointBelowProbeInput {
  std::vector<engine::output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  std::vector<types::Note> melodyNotes;
  std::vector<ProbeChordState> chordStates;
  std::optional<double> tonic;
  std::optional<std::vector<double>> scalePitchClasses;
  // Reaches the pass only if its argument struct has a tier3VoicePitches member; for the other
  // passes it is read and then left unused.
  std::optional<std::vector<double>> originalVoicePitches;
  double harmonyMinPitchBass = 0;
  // A number despite its name: the single ceiling that is handed to the pass as
  // belowVoice0Ceiling.
  double getVoiceMaxPitchBelow = 0;
};

// Unlike ProbeChordState this carries the voicing, from which family_states derives the chord's
// pitch classes.
struct GospelChordState {
  double position = 0;
  std::string chord;
  // Pitches, not pitch classes; they are reduced to 0 to 11 before the pass sees them.
  std::vector<double> voicing;
};

// The record of both single-voice gospel transition probes; each reads the keys it names.
struct GospelTransitionProbeInput {
  std::vector<engine::output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  // Optional here, whereas the pedal bass and counterpoint records hold a plain list. If unset,
  // the pass keeps its default for the melody.
  std::optional<std::vector<types::Note>> melodyNotes;
  std::vector<GospelChordState> chordStates;
  std::optional<double> tonic;
  std::optional<std::vector<double>> scalePitchClasses;
  // Read from getVoiceMaxPitchBelow or getVoiceMaxPitchAbove, depending on the record, and handed
  // to the pass as a callback.
  double ceiling = 0;
  // Read from harmonyMinPitchBassGospelBelow in the below record and from harmonyMinPitchUpper in
  // the above record.
  double floor = 0;
  // Only the above record has a key for this; in the below probe it stays 0 and is not used.
  double strictCeiling = 0;
};

}  // namespace harmony_core::api::family_finishing_probes::detail

namespace tsr::json {

template <>
struct RecordDef<harmony_core::api::family_finishing_probes::detail::ProbeChordState> {
  using T = harmony_core::api::family_finishing_probes::detail::ProbeChordState;
  // This name is shared by the pedal bass and the counterpoint records, since both hold the same
  // C++ type.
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

template <>
struct RecordDef<harmony_core::api::family_finishing_probes::detail::CounterpointBelowProbeInput> {
  using T = harmony_core::api::family_finishing_probes::detail::CounterpointBelowProbeInput;
  static constexpr std::string_view name = "struct CounterpointBelowCleanupProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("preset", &T::preset), field("placement", &T::placement),
      field("melodyNotes", &T::melodyNotes), field("chordStates", &T::chordStates), field("tonic", &T::tonic),
      field("scalePitchClasses", &T::scalePitchClasses), field("originalVoicePitches", &T::originalVoicePitches),
      field("harmonyMinPitchBass", &T::harmonyMinPitchBass), field("getVoiceMaxPitchBelow", &T::getVoiceMaxPitchBelow));
};

template <>
struct RecordDef<harmony_core::api::family_finishing_probes::detail::GospelChordState> {
  using T = harmony_core::api::family_finishing_probes::detail::GospelChordState;
  static constexpr std::string_view name = "struct GospelTransitionChordState";
  static constexpr auto fields =
      std::make_tuple(field("position", &T::position), field("chord", &T::chord), field("voicing", &T::voicing));
};

}  // namespace tsr::json

namespace harmony_core::api::family_finishing_probes::detail {

// Below: the ceiling and floor keys of the one-voice-below record.
struct GospelBelowRecord : GospelTransitionProbeInput {};
// Above: the ceiling, floor and strict ceiling keys of the one-voice-above record.
struct GospelAboveRecord : GospelTransitionProbeInput {};

}  // namespace harmony_core::api::family_finishing_probes::detail

namespace tsr::json {

// A type can have only one RecordDef, so the below and above records are separate empty types
// derived from the same struct. That lets each map its own JSON keys onto the shared ceiling and
// floor members.
template <>
struct RecordDef<harmony_core::api::family_finishing_probes::detail::GospelBelowRecord> {
  using T = harmony_core::api::family_finishing_probes::detail::GospelBelowRecord;
  static constexpr std::string_view name = "struct Gospel1vBelowTransitionProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("preset", &T::preset), field("placement", &T::placement),
      field("melodyNotes", &T::melodyNotes), field("chordStates", &T::chordStates), field("tonic", &T::tonic),
      field("scalePitchClasses", &T::scalePitchClasses), field("getVoiceMaxPitchBelow", &T::ceiling),
      field("harmonyMinPitchBassGospelBelow", &T::floor));
};

template <>
struct RecordDef<harmony_core::api::family_finishing_probes::detail::GospelAboveRecord> {
  using T = harmony_core::api::family_finishing_probes::detail::GospelAboveRecord;
  static constexpr std::string_view name = "struct Gospel1vAboveTransitionProbeInput";
  // The last three keys land in ceiling, floor and strictCeiling, all doubles. Pairing a key with
  // the wrong member would compile and quietly give the pass the wrong limit.
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("preset", &T::preset), field("placement", &T::placement),
      field("melodyNotes", &T::melodyNotes), field("chordStates", &T::chordStates), field("tonic", &T::tonic),
      field("scalePitchClasses", &T::scalePitchClasses), field("getVoiceMaxPitchAbove", &T::ceiling),
      field("harmonyMinPitchUpper", &T::floor), field("harmonyMaxAboveStrictParallel", &T::strictCeiling));
};

}  // namespace tsr::json

namespace harmony_core::api::family_finishing_probes {

namespace pb = engine::output_adapter_pedal_bass_below_finalization;

ProbeResult output_adapter_pedal_bass_below_family_run_output_adapter_pedal_bass_below_finalization_passes(
    tsr::json::Value input) {
  TSR_TRY(args, de<detail::PedalBassBelowProbeInput>(std::move(input)));
  // A reference into args, which therefore has to live until the pass is done, as the scale below
  // is handed over as a view of its data.
  const auto& in = std::get<0>(args);
  std::vector<engine::output_adapter_pass_values::ChordStateRecord> states;
  // The record's chord states are rebuilt in the engine's type, in the order given; they are
  // neither sorted nor checked for repeated positions.
  for (const auto& s : in.chordStates) states.push_back({s.position, s.chord});
  // The record is const here and the pass changes the voices in place, so it works on a copy, and
  // that copy is what gets written.
  auto voices = in.voices;
  pb::PedalBassBelowFinalizationArgs a;
  a.tonic = in.tonic;
  a.chordStates = states;
  // Assigned only when given, which keeps an absent preset distinct from an empty string in the
  // record. The placement and scale are treated the same way.
  if (in.preset) a.preset = *in.preset;
  if (in.placement) a.placement = *in.placement;
  a.melodyNotes = in.melodyNotes;
  if (in.scalePitchClasses) a.scalePitchClasses = std::span<const double>(*in.scalePitchClasses);
  a.harmonyMinPitchBass = in.harmonyMinPitchBass;
  pb::run_output_adapter_pedal_bass_below_finalization_passes(voices, voices.size(), a);
  return ser(voices);
}

namespace {

// Turns the gospel chord states into the engine's family form, replacing each voicing by its pitch
// classes. Order and repeats are kept: a voicing of 48, 55 and 60 gives 0, 7 and 0.
std::vector<engine::output_adapter_pass_values::FamilyChordState> family_states(
    const std::vector<detail::GospelChordState>& states) {
  std::vector<engine::output_adapter_pass_values::FamilyChordState> out;
  for (const auto& s : states) {
    std::vector<double> pcs;
    // The remainder is taken twice so that negative pitches also land in 0 to 11. A pitch of -5
    // gives -5, then 7 after adding 12, and stays 7; a pitch of 62 gives 2, then 14, then 2 again.
    for (double p : s.voicing) pcs.push_back(jsmath::js_rem12(jsmath::js_rem12(p) + 12.0));
    // The position and chord are copied because the input is const, while the freshly built list
    // can be moved.
    out.push_back({s.position, s.chord, std::move(pcs)});
  }
  return out;
}

}  // namespace

ProbeResult output_adapter_gospel_1v_below_transition_cleanup_run_output_adapter_gospel_1v_below_transition_cleanup_pass(
    tsr::json::Value input) {
  namespace g = engine::output_adapter_gospel_1v_below_transition_cleanup;
  TSR_TRY(args, de<detail::GospelBelowRecord>(std::move(input)));
  const auto& in = std::get<0>(args);
  // Kept in a named local rather than passed as a temporary, so that the states exist for as long
  // as the pass's arguments refer to them.
  const auto states = family_states(in.chordStates);
  auto voices = in.voices;
  const double ceiling = in.ceiling;
  g::Gospel1vBelowTransitionCleanupArgs a;
  a.tonic = in.tonic;
  a.chordStates = states;
  if (in.preset) a.preset = *in.preset;
  if (in.placement) a.placement = *in.placement;
  if (in.melodyNotes) a.melodyNotes = *in.melodyNotes;
  if (in.scalePitchClasses) a.scalePitchClasses = std::span<const double>(*in.scalePitchClasses);
  // The pass asks for a ceiling by voice index and a text, but the record has only one number, so
  // every question gets the same answer. The value is captured by copy and does not depend on the
  // record staying alive.
  a.voiceCeilingCallback = [ceiling](std::size_t, std::string_view) { return ceiling; };
  a.floor = in.floor;
  // The pass gets the voices, their full count and the arguments, and reports its work only
  // through the edited voices.
  g::run_output_adapter_gospel_1v_below_transition_cleanup_pass(voices, voices.size(), a);
  return ser(voices);
}

ProbeResult output_adapter_gospel_1v_above_transition_cleanup_run_output_adapter_gospel_1v_above_transition_cleanup_pass(
    tsr::json::Value input) {
  namespace g = engine::output_adapter_gospel_1v_above_transition_cleanup;
  TSR_TRY(args, de<detail::GospelAboveRecord>(std::move(input)));
  const auto& in = std::get<0>(args);
  const auto states = family_states(in.chordStates);
  auto voices = in.voices;
  const double ceiling = in.ceiling;
  g::Gospel1vAboveTransitionCleanupArgs a;
  a.tonic = in.tonic;
  a.chordStates = states;
  // As in the below probe, one fixed ceiling answers for whatever voice the pass asks about.
  a.voiceCeilingCallback = [ceiling](std::size_t, std::string_view) { return ceiling; };
  if (in.preset) a.preset = *in.preset;
  if (in.placement) a.placement = *in.placement;
  if (in.melodyNotes) a.melodyNotes = *in.melodyNotes;
  if (in.scalePitchClasses) a.scalePitchClasses = std::span<const double>(*in.scalePitchClasses);
  a.harmonyMinPitchUpper = in.floor;
  // A second upper limit beside the callback's ceiling. The two come from different keys and may
  // differ, so neither can stand in for the other.
  a.maxPitch = in.strictCeiling;
  g::run_output_adapter_gospel_1v_above_transition_cleanup_pass(voices, voices.size(), a);
  return ser(voices);
}

namespace {

// Runs one counter-voice cleanup under the melody on the record's voices.
template <class Args, class Pass>
ProbeResult run_counterpoint_below(tsr::json::Value input, Pass pass) {
  // Args appears only inside the body, so callers must name it explicitly, while Pass is deduced
  // from the function they hand in. Any pass that takes the voices, a count and an Args can be run
  // this way.
  TSR_TRY(args, de<detail::CounterpointBelowProbeInput>(std::move(input)));
  const auto& in = std::get<0>(args);
  std::vector<engine::output_adapter_pass_values::ChordStateRecord> states;
  for (const auto& s : in.chordStates) states.push_back({s.position, s.chord});
  auto voices = in.voices;
  Args a;
  a.tonic = in.tonic;
  a.chordStates = states;
  if (in.preset) a.preset = *in.preset;
  if (in.placement) a.placement = *in.placement;
  a.melodyNotes = in.melodyNotes;
  if (in.scalePitchClasses) a.scalePitchClasses = std::span<const double>(*in.scalePitchClasses);
  a.harmonyMinPitchBass = in.harmonyMinPitchBass;
  a.belowVoice0Ceiling = in.getVoiceMaxPitchBelow;
  // Checks at compile time whether this pass's arguments have a tier3VoicePitches member. As Args
  // is a template parameter, the branch is dropped for structs without it, and the assignment
  // inside would otherwise fail to compile for them.
  if constexpr (requires { a.tier3VoicePitches; }) {
    if (in.originalVoicePitches) a.tier3VoicePitches = *in.originalVoicePitches;
  }
  // All arguments must be set by this point, as the pass runs once and the voices are written
  // straight after it.
  pass(voices, voices.size(), a);
  return ser(voices);
}

}  // namespace

ProbeResult
output_adapter_counterpoint_1v_below_chord_identity_cleanup_run_output_adapter_counterpoint_1v_below_chord_identity_cleanup_pass(
    tsr::json::Value input) {
  namespace c = engine::output_adapter_counterpoint_1v_below_chord_identity_cleanup;
  // The argument struct and the pass have to come from the same namespace alias, since the
  // template calls the pass with exactly this struct.
  return run_counterpoint_below<c::Counterpoint1vBelowChordIdentityArgs>(
      std::move(input), &c::run_output_adapter_counterpoint_1v_below_chord_identity_cleanup_pass);
}

ProbeResult
output_adapter_counterpoint_1v_below_consonance_finalization_run_output_adapter_counterpoint_1v_below_consonance_finalization_pass(
    tsr::json::Value input) {
  namespace c = engine::output_adapter_counterpoint_1v_below_consonance_finalization;
  // Reads the same record as the chord identity probe, so one input can be run through each of the
  // cleanups and the resulting voices compared.
  return run_counterpoint_below<c::Counterpoint1vBelowConsonanceArgs>(
      std::move(input), &c::run_output_adapter_counterpoint_1v_below_consonance_finalization_pass);
}

ProbeResult
output_adapter_counterpoint_1v_below_answer_reuse_cleanup_run_output_adapter_counterpoint_1v_below_answer_reuse_cleanup_pass(
    tsr::json::Value input) {
  namespace c = engine::output_adapter_counterpoint_1v_below_answer_reuse_cleanup;
  // Runs this pass alone on the voices as given; no other cleanup is applied before or after it.
  return run_counterpoint_below<c::Counterpoint1vBelowAnswerReuseArgs>(
      std::move(input), &c::run_output_adapter_counterpoint_1v_below_answer_reuse_cleanup_pass);
}

}  // namespace harmony_core::api::family_finishing_probes
