/*
 * Runs the MIDI input commands: each slow library call goes to the MIDI device thread, and its
 * result to a callback. The forms that return a value wrap the callback forms and block. A start
 * primes the engine and sets the shared monitor flag, then connects and swaps the new connection
 * into the state; a stop undoes this. The connection mutex is never held together with the engine
 * slot's mutex, or while a connection closes.
 */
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
  // Controller values run from 0 to 127: volume (7) is at its top, pan (10) at its middle, 64.
  // Send results are dropped, so a failed send does not stop the command.
  static_cast<void>(handle.send(ControlChange{0, 7, 127}));
  static_cast<void>(handle.send(ControlChange{0, 10, 64}));
  static_cast<void>(handle.send(ProgramChange{0, 0}));
}

void silence_monitor(const AudioEngineState& audio) {
  std::lock_guard lock(audio.slot->mutex);
  if (audio.slot->handle) static_cast<void>(audio.slot->handle->send(AllNotesOff{0}));
}

namespace {

using app_lib::audio::call_within;
using app_lib::audio::midi_device_thread;
using app_lib::audio::wait_for_answer;
using Connection = std::unique_ptr<input::MidiConnection>;

std::string midi_unavailable(std::chrono::milliseconds limit) {
  return app_lib::audio::commands::unavailable_text("MIDI devices", limit);
}

// Closes a connection on the MIDI device thread; `done` hears whether it closed within `limit`.
void close_within(Connection connection, std::chrono::milliseconds limit, std::function<void(bool)> done) {
  if (!connection) return done(true);
  // The job owns the connection through this holder, so it can still finish the close after the
  // limit has been answered.
  auto held = std::make_shared<Connection>(std::move(connection));
  call_within<bool>(
      midi_device_thread(), limit,
      [held] {
        held->reset();
        return true;
      },
      [] { return false; }, std::move(done));
}

}  // namespace

MidiInputState::~MidiInputState() {
  static_cast<void>(wait_for_answer<bool>([this](std::function<void(bool)> done) {
    close_within(std::move(connection), app_lib::audio::commands::kStopWait, std::move(done));
  }));
}

void midi_list_inputs(ListDone done, std::chrono::milliseconds limit) {
  using Listing = tsr::Result<std::vector<MidiInputInfo>>;
  call_within<Listing>(
      midi_device_thread(), limit,
      []() -> Listing {
        // One port whose name cannot be read fails the whole listing, because list_input_ports
        // returns at the first error.
        TSR_TRY(ports, input::list_input_ports());
        std::vector<MidiInputInfo> out;
        out.reserve(ports.size());
        for (auto& p : ports) out.push_back({std::move(p.id), std::move(p.name)});
        return out;
      },
      [limit] { return Listing(tsr::error(midi_unavailable(limit))); }, std::move(done));
}

void midi_start(MidiInputState& midi, const AudioEngineState& audio, const std::string& port_id, bool monitor,
                input::EventSender on_event, StatusDone done, std::chrono::milliseconds limit) {
  prime_monitor(audio);
  // Set before the connect is handed over, so the first message of the new connection already sees
  // it.
  midi.monitor->store(monitor);
  using Connecting = tsr::Result<Connection>;
  auto engine = audio.slot;
  auto flag = midi.monitor;
  MidiInputState* state = &midi;  // managed: it outlives every command
  call_within<Connecting>(
      midi_device_thread(), limit,
      [port_id, on_event = std::move(on_event), engine, flag] {
        return input::connect_input(port_id, on_event, engine, flag);
      },
      [limit] { return Connecting(tsr::error(midi_unavailable(limit))); },
      [state, done = std::move(done)](Connecting connected) {
        // When the new connection fails, the earlier one stays in the state.
        if (!connected.ok()) return done(std::move(connected).take_error());
        Connection previous;
        {
          std::lock_guard lock(state->connection_mutex);
          previous = std::exchange(state->connection, std::move(connected).value());
        }
        // On the MIDI device thread: the previous connection closes once the new one is in place.
        previous.reset();
        done(tsr::ok_status());
      });
}

void midi_stop(MidiInputState& midi, const AudioEngineState& audio, StatusDone done, std::chrono::milliseconds limit) {
  // Cleared before the notes are silenced: in the other order, a note arriving between the two
  // steps would start after the all-notes-off and sound on.
  midi.monitor->store(false);
  silence_monitor(audio);
  Connection previous;
  {
    std::lock_guard lock(midi.connection_mutex);
    previous = std::move(midi.connection);
  }
  // The bool is ignored: a close that outlasts `limit` also answers ok, the state having already
  // let the connection go.
  close_within(std::move(previous), limit, [done = std::move(done)](bool) { done(tsr::ok_status()); });
}

tsr::Result<std::vector<MidiInputInfo>> midi_list_inputs(std::chrono::milliseconds limit) {
  // Capturing by reference holds because this frame stays until `done` has delivered the answer.
  return wait_for_answer<tsr::Result<std::vector<MidiInputInfo>>>([&](ListDone done) { midi_list_inputs(done, limit); });
}

tsr::Status midi_start(MidiInputState& midi, const AudioEngineState& audio, const std::string& port_id, bool monitor,
                       input::EventSender on_event, std::chrono::milliseconds limit) {
  return wait_for_answer<tsr::Status>(
      [&](StatusDone done) { midi_start(midi, audio, port_id, monitor, std::move(on_event), done, limit); });
}

tsr::Status midi_stop(MidiInputState& midi, const AudioEngineState& audio, std::chrono::milliseconds limit) {
  return wait_for_answer<tsr::Status>([&](StatusDone done) { midi_stop(midi, audio, done, limit); });
}

tsr::Status midi_set_monitoring(MidiInputState& midi, const AudioEngineState& audio, bool enabled) {
  midi.monitor->store(enabled);
  // Switching off keeps midi_stop's order, flag first, but leaves the connection open, so note
  // events still reach the front end.
  if (enabled) prime_monitor(audio);
  else silence_monitor(audio);
  return tsr::ok_status();
}

}  // namespace app_lib::midi::commands
