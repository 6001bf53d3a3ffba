#pragma once
// The arms of the 11 audio and 4 MIDI commands of the command table.
//
// The audio engine and MIDI input live in their own library; the shell
// reaches it in three places only:
//  - these arms (core/audio_midi_commands.cpp), which read the JSON
//    arguments and the managed states and call its command functions;
//  - register_managed_states (core/lifecycle.cpp), which creates
//    audio::commands::AudioEngineState and midi::commands::MidiInputState;
//  - setup_hook (core/lifecycle.cpp), which starts
//    midi::input::start_hotplug_notifications.
// The library is app_audio and app_midi (app/audio/, app/midi/); the
// application's resource folder is "resources" beside the executable.

#include "core/command.hpp"

namespace app_lib::audio_midi_commands {

void audio_init(Call& c);
void audio_test_tone(Call& c);
void audio_preview_note(Call& c);
void audio_note_on_live(Call& c);
void audio_note_off_live(Call& c);
void audio_program_change(Call& c);
void audio_metronome_click(Call& c);
void audio_play_arrangement(Call& c);
void audio_stop_arrangement(Call& c);
void audio_set_master_volume(Call& c);
void audio_set_playback_click(Call& c);
void midi_list_inputs(Call& c);
void midi_start(Call& c);
void midi_stop(Call& c);
void midi_set_monitoring(Call& c);

}  // namespace app_lib::audio_midi_commands
