/*
 * Passes each command's name to TSR_PENDING and, where control continues past it, answers with a
 * fixed result: an empty port list or an ok status. The engine and input state parameters are
 * unnamed and stay untouched.
 */
#include "midi/commands.hpp"

#include "tessiro/pending.hpp"

namespace app_lib::midi::commands {

tsr::Result<std::vector<MidiPort>> midi_list_inputs() {
  TSR_PENDING("midi_list_inputs");
  return std::vector<MidiPort>{};
}

tsr::Status midi_start(audio::commands::AudioEngineState&, MidiInputState&, std::string, bool, Channel) {
  TSR_PENDING("midi_start");
  return tsr::ok_status();
}

tsr::Status midi_stop(audio::commands::AudioEngineState&, MidiInputState&) {
  TSR_PENDING("midi_stop");
  return tsr::ok_status();
}

tsr::Status midi_set_monitoring(audio::commands::AudioEngineState&, MidiInputState&, bool) {
  TSR_PENDING("midi_set_monitoring");
  return tsr::ok_status();
}

}  // namespace app_lib::midi::commands
