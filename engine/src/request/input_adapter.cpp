#include "request/input_adapter.hpp"

#include <cmath>
#include <cstddef>

namespace harmony_core::engine::input_adapter {

void OracleInput::lane_switches_off() {
  // Every lane the defaults step fills, except keep_parallel_side_before_stage.
  for (std::optional<bool>* lane :
       {&tune_bass_lane, &tune_bass_dominants, &tune_bass_opening, &tune_bass_tonic, &register_lift,
        &register_lift_skip_single, &register_keyboard_ceiling, &register_note_context, &compaction_lane,
        &parallel_side_lane, &parallel_both_sides, &melody_lookup_by_time, &melody_lookup_by_time_everywhere,
        &humanize_floor}) {
    if (!lane->has_value()) *lane = false;
  }
  if (!lane_mode) lane_mode = "registered";
  if (!vl_stage) vl_stage = voice_leading_stage::VlStage{};
}

namespace {

constexpr double kMaxVoiceCount = 6;

// Checks one melody pitch (and, for a note, its times); `where` names it in the message.
tsr::Status check_melody_entry(const std::string& where, double pitch, double start, double duration) {
  if (!std::isfinite(pitch) || !std::isfinite(start) || !std::isfinite(duration))
    return tsr::error(where + ": pitch, start and duration must be finite");
  if (pitch < 0 || pitch > 127) return tsr::error(where + ": pitch must be between 0 and 127");
  return tsr::ok_status();
}

}  // namespace

tsr::Status validate_melody_notes(const std::vector<Note>& notes) {
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const Note& n = notes[i];
    TSR_TRY_STATUS(check_melody_entry("melody note " + std::to_string(i), n.pitch, n.start, n.duration));
  }
  return tsr::ok_status();
}

tsr::Status validate_request(const OracleInput& request) {
  // NaN compares false and passes, as do fractional and negative counts.
  if (request.voiceCount > kMaxVoiceCount) return tsr::error("voiceCount must be at most 6");
  // Voice ranges are built for the above-voice count as given and for the
  // voice count less it, so it has the voice count's bound either way; within
  // it the passes' own readings (clamped to the voice count, a negative count
  // as none above) stay.
  if (request.aboveVoiceCount && std::abs(*request.aboveVoiceCount) > kMaxVoiceCount)
    return tsr::error("aboveVoiceCount must be between -6 and 6");
  TSR_TRY_STATUS(validate_melody_notes(request.melodyNotes));
  for (std::size_t i = 0; i < request.melodyPitches.size(); ++i) {
    TSR_TRY_STATUS(check_melody_entry("melodyPitches[" + std::to_string(i) + "]", request.melodyPitches[i], 0, 0));
  }
  return validate_scale(request.melodyNotes, request.scalePitchClasses);
}

tsr::Status validate_scale(const std::vector<Note>& melody, const std::vector<double>& scale_pitch_classes) {
  // Planning takes the scale's first entry as the tonic; without one there is
  // no key to plan in. A request without melody is answered before planning.
  if (!melody.empty() && scale_pitch_classes.empty()) return tsr::error("scalePitchClasses must not be empty");
  // A key has at most twelve pitch classes; the passes that weigh every
  // scale tone at every position would otherwise grow with a list of any
  // length.
  if (scale_pitch_classes.size() > 12) return tsr::error("scalePitchClasses must have at most 12 entries");
  return tsr::ok_status();
}

}  // namespace harmony_core::engine::input_adapter
