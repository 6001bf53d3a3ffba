#include "app_lib/midi/commands.hpp"

#include <memory>
#include <utility>

#include "app_lib/audio/device_thread.hpp"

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

namespace {

using Connection = std::unique_ptr<input::MidiConnection>;

std::string midi_unavailable(std::chrono::milliseconds limit) {
  return app_lib::audio::commands::unavailable_text("MIDI devices", limit);
}

// Closes a connection on the MIDI device thread, waiting at most `limit`.
void close_within(Connection connection, std::chrono::milliseconds limit) {
  if (!connection) return;
  auto held = std::make_shared<Connection>(std::move(connection));
  static_cast<void>(app_lib::audio::wait_within<bool>(
      app_lib::audio::midi_device_thread(), limit,
      [held] {
        held->reset();
        return true;
      },
      [] { return false; }));
}

}  // namespace

MidiInputState::~MidiInputState() { close_within(std::move(connection), app_lib::audio::commands::kStopWait); }

tsr::Result<std::vector<MidiInputInfo>> midi_list_inputs(std::chrono::milliseconds limit) {
  using Listing = tsr::Result<std::vector<input::MidiPortInfo>>;
  TSR_TRY(ports, app_lib::audio::wait_within<Listing>(
                     app_lib::audio::midi_device_thread(), limit, [] { return input::list_input_ports(); },
                     [limit] { return Listing(tsr::error(midi_unavailable(limit))); }));
  std::vector<MidiInputInfo> out;
  out.reserve(ports.size());
  for (auto& p : ports) out.push_back({std::move(p.id), std::move(p.name)});
  return out;
}

tsr::Status midi_start(MidiInputState& midi, const AudioEngineState& audio, const std::string& port_id, bool monitor,
                       input::EventSender on_event, std::chrono::milliseconds limit) {
  prime_monitor(audio);
  midi.monitor->store(monitor);
  using Connecting = tsr::Result<Connection>;
  auto engine = audio.slot;
  auto flag = midi.monitor;
  TSR_TRY(connection, app_lib::audio::wait_within<Connecting>(
                          app_lib::audio::midi_device_thread(), limit,
                          [port_id, on_event = std::move(on_event), engine, flag] {
                            return input::connect_input(port_id, on_event, engine, flag);
                          },
                          [limit] { return Connecting(tsr::error(midi_unavailable(limit))); }));
  Connection previous;
  {
    std::lock_guard lock(midi.connection_mutex);
    previous = std::exchange(midi.connection, std::move(connection));
  }
  close_within(std::move(previous), limit);  // the previous connection closes once the new one is in place
  return tsr::ok_status();
}

tsr::Status midi_stop(MidiInputState& midi, const AudioEngineState& audio, std::chrono::milliseconds limit) {
  midi.monitor->store(false);
  silence_monitor(audio);
  Connection previous;
  {
    std::lock_guard lock(midi.connection_mutex);
    previous = std::move(midi.connection);
  }
  close_within(std::move(previous), limit);
  return tsr::ok_status();
}

tsr::Status midi_set_monitoring(MidiInputState& midi, const AudioEngineState& audio, bool enabled) {
  midi.monitor->store(enabled);
  if (enabled) prime_monitor(audio);
  else silence_monitor(audio);
  return tsr::ok_status();
}

}  // namespace app_lib::midi::commands
