#include "app_lib/midi/commands.hpp"

#include <utility>

namespace app_lib::midi::commands {

using app_lib::audio::AllNotesOff;
using app_lib::audio::ControlChange;
using app_lib::audio::ProgramChange;
using app_lib::audio::commands::AudioEngineState;

void prime_monitor(const AudioEngineState& audio) {
  // Sent under the state mutex: the state mutex is always taken before the engine mutex.
  std::lock_guard lock(audio.slot->mutex);
  if (!audio.slot->handle) return;
  const auto& handle = *audio.slot->handle;
  static_cast<void>(handle.send(ControlChange{0, 7, 127}));
  static_cast<void>(handle.send(ControlChange{0, 10, 64}));
  static_cast<void>(handle.send(ProgramChange{0, 0}));
}

void silence_monitor(const AudioEngineState& audio) {
  std::lock_guard lock(audio.slot->mutex);
  if (audio.slot->handle) static_cast<void>(audio.slot->handle->send(AllNotesOff{0}));
}

tsr::Result<std::vector<MidiInputInfo>> midi_list_inputs() {
  TSR_TRY(ports, input::list_input_ports());
  std::vector<MidiInputInfo> out;
  out.reserve(ports.size());
  for (auto& p : ports) out.push_back({std::move(p.id), std::move(p.name)});
  return out;
}

tsr::Status midi_start(MidiInputState& midi, const AudioEngineState& audio, const std::string& port_id, bool monitor,
                       input::EventSender on_event) {
  prime_monitor(audio);
  midi.monitor->store(monitor);
  TSR_TRY(connection, input::connect_input(port_id, std::move(on_event), audio.slot, midi.monitor));
  std::unique_ptr<input::MidiConnection> previous;
  {
    std::lock_guard lock(midi.connection_mutex);
    previous = std::exchange(midi.connection, std::move(connection));
  }
  previous.reset();  // the previous connection closes once the new one is in place
  return tsr::ok_status();
}

tsr::Status midi_stop(MidiInputState& midi, const AudioEngineState& audio) {
  midi.monitor->store(false);
  silence_monitor(audio);
  std::unique_ptr<input::MidiConnection> previous;
  {
    std::lock_guard lock(midi.connection_mutex);
    previous = std::move(midi.connection);
  }
  previous.reset();
  return tsr::ok_status();
}

tsr::Status midi_set_monitoring(MidiInputState& midi, const AudioEngineState& audio, bool enabled) {
  midi.monitor->store(enabled);
  if (enabled) prime_monitor(audio);
  else silence_monitor(audio);
  return tsr::ok_status();
}

}  // namespace app_lib::midi::commands
