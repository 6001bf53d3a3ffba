/*
 * Defines the command functions that commands.hpp declares. Each one passes its own name to
 * TSR_PENDING and then returns a fixed answer: ok_status() where there is no value to give, a
 * default-built reply record otherwise. The parameters are unnamed, so no body reads the engine
 * state or its arguments.
 */
#include "audio/commands.hpp"

#include "tessiro/pending.hpp"

namespace app_lib::audio::commands {

tsr::Result<InitReply> audio_init(AudioEngineState&) {
  TSR_PENDING("audio_init");
  // The member defaults in the header decide this answer: sample_rate 0 and already_initialized
  // false.
  return InitReply{};
}

tsr::Result<TestToneReply> audio_test_tone(AudioEngineState&) {
  TSR_PENDING("audio_test_tone");
  // Carries sample_rate 0, note 60 and 500 ms, so editing a default in TestToneReply changes this
  // reply too.
  return TestToneReply{};
}

tsr::Status audio_preview_note(AudioEngineState&, std::int32_t, std::int32_t, std::int32_t, std::uint32_t,
                               std::int32_t) {
  TSR_PENDING("audio_preview_note");
  return tsr::ok_status();
}

tsr::Status audio_note_on_live(AudioEngineState&, std::int32_t, std::int32_t, std::int32_t) {
  TSR_PENDING("audio_note_on_live");
  return tsr::ok_status();
}

tsr::Status audio_note_off_live(AudioEngineState&, std::int32_t, std::int32_t) {
  TSR_PENDING("audio_note_off_live");
  return tsr::ok_status();
}

tsr::Status audio_program_change(AudioEngineState&, std::int32_t, std::int32_t) {
  TSR_PENDING("audio_program_change");
  return tsr::ok_status();
}

tsr::Status audio_metronome_click(AudioEngineState&, bool, std::int32_t) {
  TSR_PENDING("audio_metronome_click");
  return tsr::ok_status();
}

tsr::Result<PlayReply> audio_play_arrangement(AudioEngineState&, ArrangementPayload) {
  TSR_PENDING("audio_play_arrangement");
  // All three members are zero here, generation included.
  return PlayReply{};
}

tsr::Status audio_stop_arrangement(AudioEngineState&, std::optional<std::uint64_t>) {
  TSR_PENDING("audio_stop_arrangement");
  return tsr::ok_status();
}

tsr::Status audio_set_master_volume(AudioEngineState&, float) {
  TSR_PENDING("audio_set_master_volume");
  return tsr::ok_status();
}

tsr::Status audio_set_playback_click(AudioEngineState&, bool) {
  TSR_PENDING("audio_set_playback_click");
  return tsr::ok_status();
}

}  // namespace app_lib::audio::commands
