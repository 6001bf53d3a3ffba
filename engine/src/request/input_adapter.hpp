#pragma once
// The engine's generation request, `OracleInput`.
//
// Besides its 28 JSON members and the catch-all `extra`, the record carries
// code-only fields that never travel in JSON: after reading they are all
// unset; the defaults step fills most of them and the generation driver sets
// a few on its own copies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "request/vl1_voicing.hpp"
#include "harmony_core/types.hpp"
#include "request/resolve_advanced_shaping_intent.hpp"
#include "request/style_profiles.hpp"
#include "request/vl_stage.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/result.hpp"

namespace harmony_core::engine::input_adapter {

using types::Note;

struct OracleInput {
  // JSON members, in declaration order (also the order of the missing-member
  // checks and of the writer). The first 14 are required.
  std::vector<Note> melodyNotes;
  std::vector<double> melodyPitches;
  double voiceCount = 0;
  std::vector<double> scalePitchClasses;
  double tonic = 0;
  bool isMinor = false;
  std::string style;
  style_profiles::StyleProfile styleProfile;
  std::string preset;
  bool scaleLock = false;
  std::string durationMode;
  std::string humanizeLevel;
  double tempo = 0;
  std::string skeletonMode;
  std::optional<bool> heldChordRhythm;
  std::optional<std::string> meter;
  std::optional<std::string> harmonicPace;
  std::optional<bool> comeHome;
  std::optional<std::string> placement;
  std::optional<double> aboveVoiceCount;
  std::optional<bool> picardyThirdOverride;
  std::optional<std::string> resolvedFourPartRole;
  std::optional<resolve_advanced_shaping_intent::ResolvedAdvancedShapingIntent> advancedShaping;
  std::optional<bool> tuneCrossingAllowed;
  std::optional<bool> intervalEndingHome;
  std::optional<std::uint8_t> leapPolicy;
  std::optional<std::uint8_t> parallelPolicy;
  std::optional<std::uint8_t> rulesLevel;
  tsr::json::ValueMap extra;

  // Code-only fields.
  std::optional<std::vector<double>> pinned_positions;
  std::optional<std::string> lane_mode;
  std::optional<vl1_voicing::Vl1Voicing> vl1_voicing;
  std::optional<voice_leading_stage::VlStage> vl_stage;
  // Times whose onsets the voice-leading stage marks on their planned chords.
  std::optional<std::vector<double>> marked_times;

  // Lane switches: unset, false or true. A consumer treats unset as off
  // unless it says otherwise.
  std::optional<bool> tune_bass_lane;
  std::optional<bool> tune_bass_dominants;
  std::optional<bool> tune_bass_opening;
  std::optional<bool> tune_bass_tonic;
  std::optional<bool> register_lift;
  std::optional<bool> register_lift_skip_single;
  std::optional<bool> register_lift_song_wide;
  std::optional<bool> register_lift_every_note;
  std::optional<bool> register_keyboard_ceiling;
  std::optional<bool> register_note_context;
  std::optional<bool> compaction_lane;
  std::optional<bool> keep_refused_positions;
  std::optional<bool> parallel_side_lane;
  std::optional<bool> parallel_both_sides;
  std::optional<bool> parallel_side_for_stage;
  std::optional<bool> keep_parallel_side_before_stage;
  std::optional<bool> melody_lookup_by_time;
  std::optional<bool> melody_lookup_by_time_everywhere;
  std::optional<bool> strong_phrase_starts;
  std::optional<bool> hp7a_spacing_lane;
  std::optional<bool> humanize_floor;

  // Completes the request with every lane off: each unset lane switch that the
  // defaults step fills (except keep_parallel_side_before_stage) becomes
  // false, an absent lane_mode becomes "registered", an absent vl_stage a
  // switch set with everything off. Set fields stay as they are.
  void lane_switches_off();

  friend bool operator==(const OracleInput&, const OracleInput&) = default;
};

// A lane switch counts as on only when it is set and true.
inline bool lane_on(const std::optional<bool>& lane) { return lane.value_or(false); }

// Refuses a request the engine cannot generate for: more than six voices, or a
// melody note (or melody pitch) that is not finite or lies outside 0..127.
// Runs before the defaults step.
tsr::Status validate_request(const OracleInput& request);
// The melody-note checks of `validate_request` alone.
tsr::Status validate_melody_notes(const std::vector<Note>& notes);
// Refuses a melody without a scale to plan it in, and a scale of more than
// twelve entries.
tsr::Status validate_scale(const std::vector<Note>& melody, const std::vector<double>& scale_pitch_classes);

}  // namespace harmony_core::engine::input_adapter

template <>
struct tsr::json::RecordDef<harmony_core::engine::input_adapter::OracleInput> {
  using T = harmony_core::engine::input_adapter::OracleInput;
  static constexpr std::string_view name = "struct OracleInput";
  static constexpr auto fields = std::make_tuple(
      field("melodyNotes", &T::melodyNotes), field("melodyPitches", &T::melodyPitches),
      field("voiceCount", &T::voiceCount), field("scalePitchClasses", &T::scalePitchClasses),
      field("tonic", &T::tonic), field("isMinor", &T::isMinor), field("style", &T::style),
      field("styleProfile", &T::styleProfile), field("preset", &T::preset), field("scaleLock", &T::scaleLock),
      field("durationMode", &T::durationMode), field("humanizeLevel", &T::humanizeLevel),
      field("tempo", &T::tempo), field("skeletonMode", &T::skeletonMode),
      field("heldChordRhythm", &T::heldChordRhythm), field("meter", &T::meter),
      field("harmonicPace", &T::harmonicPace), field("comeHome", &T::comeHome),
      field("placement", &T::placement), field("aboveVoiceCount", &T::aboveVoiceCount),
      field("picardyThirdOverride", &T::picardyThirdOverride),
      field("resolvedFourPartRole", &T::resolvedFourPartRole), field("advancedShaping", &T::advancedShaping),
      field("tuneCrossingAllowed", &T::tuneCrossingAllowed), field("intervalEndingHome", &T::intervalEndingHome),
      field("leapPolicy", &T::leapPolicy), field("parallelPolicy", &T::parallelPolicy),
      field("rulesLevel", &T::rulesLevel));
  static constexpr auto extra = &T::extra;
};
