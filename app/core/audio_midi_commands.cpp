// The arms of the audio and MIDI commands: they read the arguments and the
// managed states and call the audio engine's and MIDI input's functions.

#include "core/audio_midi_commands.hpp"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "app_lib/audio/commands.hpp"
#include "app_lib/midi/commands.hpp"

namespace app_lib::audio_midi_commands {

using audio::commands::AudioEngineState;
using midi::commands::MidiInputState;

namespace {

// The application's resources: the folder "resources" beside the executable.
tsr::Result<std::filesystem::path> resource_dir() {
  // On Linux this link names the running program, so the result does not depend on the working
  // directory. With the error code passed in, a failed read comes back as an error result instead
  // of an exception.
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return tsr::error(ec.message());
  return exe.parent_path() / "resources";
}

// Emits to every window; a failed emission is ignored.
audio::commands::EventEmitter emitter(AppHandle& app) {
  AppHandle* handle = &app;  // the application outlives every engine and thread
  return [handle](const std::string& event, const Value& payload) {
    static_cast<void>(handle->emit(event, payload));
  };
}

// Answers a reply that comes later, from another thread.
template <class T>
void answer_later(Responder& reply, const tsr::Result<T>& result) {
  // An error rejects with its own text. A Unit result carries no value and resolves with a default
  // Value; because the choice is made at compile time, no Codec for Unit is needed.
  if (!result.ok()) return reply.reject(result.error());
  if constexpr (std::is_same_v<T, tsr::Unit>) reply.resolve(Value());
  else reply.resolve(tsr::json::Codec<T>::write(result.value()));
}

}  // namespace

// The start goes on without this worker; its answer comes within the start's time limit.
void audio_init(Call& c) {
  // The arms that use the engine all begin like this: a null state ends the arm before any engine
  // function is called.
  auto* engine = c.state<AudioEngineState>("state");
  if (engine == nullptr) return;
  // The responder moves into the callback, which keeps the call open after this function has
  // returned. Should the callback be destroyed without having run, the responder's shared state
  // answers with an error by itself. The lambda is mutable because answering is not a const
  // operation.
  audio::commands::audio_init(*engine, resource_dir(), emitter(c.app()),
                              [reply = c.responder()](tsr::Result<audio::commands::AudioInitInfo> r) mutable {
                                answer_later(reply, r);
                              });
}

void audio_test_tone(Call& c) {
  auto* engine = c.state<AudioEngineState>("state");
  // Answered directly from the function's result, unlike audio_init, so no responder has to be
  // kept.
  if (engine != nullptr) c.answer(audio::commands::audio_test_tone(*engine, audio::commands::default_spawner()));
}

void audio_preview_note(Call& c) {
  auto* engine = c.state<AudioEngineState>("state");
  std::int32_t channel = 0, key = 0, velocity = 0, program = 0;
  std::uint32_t duration_ms = 0;
  // The tests run left to right and stop at the first failure, so without an engine no argument is
  // read, and after one bad argument the rest are left alone. The keys are the page's names, which
  // is why duration_ms is read from "durationMs".
  if (engine == nullptr || !c.arg("channel", channel) || !c.arg("key", key) || !c.arg("velocity", velocity) ||
      !c.arg("durationMs", duration_ms) || !c.arg("program", program))
    return;
  c.answer(audio::commands::audio_preview_note(*engine, channel, key, velocity, duration_ms, program,
                                                    audio::commands::default_spawner()));
}

void audio_note_on_live(Call& c) {
  auto* engine = c.state<AudioEngineState>("state");
  std::int32_t channel = 0, key = 0, velocity = 0;
  // Takes no duration, program or spawner, unlike the preview; the program of a channel arrives
  // through the separate audio_program_change.
  if (engine == nullptr || !c.arg("channel", channel) || !c.arg("key", key) || !c.arg("velocity", velocity)) return;
  c.answer(audio::commands::audio_note_on_live(*engine, channel, key, velocity));
}

void audio_note_off_live(Call& c) {
  auto* engine = c.state<AudioEngineState>("state");
  std::int32_t channel = 0, key = 0;
  if (engine == nullptr || !c.arg("channel", channel) || !c.arg("key", key)) return;
  c.answer(audio::commands::audio_note_off_live(*engine, channel, key));
}

void audio_program_change(Call& c) {
  auto* engine = c.state<AudioEngineState>("state");
  std::int32_t channel = 0, program = 0;
  if (engine == nullptr || !c.arg("channel", channel) || !c.arg("program", program)) return;
  c.answer(audio::commands::audio_program_change(*engine, channel, program));
}

void audio_metronome_click(Call& c) {
  auto* engine = c.state<AudioEngineState>("state");
  bool strong = false;
  std::int32_t velocity = 0;
  if (engine == nullptr || !c.arg("strong", strong) || !c.arg("velocity", velocity)) return;
  c.answer(audio::commands::audio_metronome_click(*engine, strong, velocity, audio::commands::default_spawner()));
}

void audio_play_arrangement(Call& c) {
  auto* engine = c.state<AudioEngineState>("state");
  audio::commands::ArrangementPayload payload;
  // The whole arrangement is read into one typed value first, so a malformed part of it ends the
  // arm before the engine is touched.
  if (engine == nullptr || !c.arg("payload", payload)) return;
  c.answer(audio::commands::audio_play_arrangement(*engine, payload));
}

void audio_stop_arrangement(Call& c) {
  auto* engine = c.state<AudioEngineState>("state");
  // Handed on as an optional, so the engine's function can tell a stop that names a generation
  // from one that does not.
  std::optional<std::uint64_t> generation;
  if (engine == nullptr || !c.arg("generation", generation)) return;
  c.answer(audio::commands::audio_stop_arrangement(*engine, generation));
}

void audio_set_master_volume(Call& c) {
  auto* engine = c.state<AudioEngineState>("state");
  float volume = 0;
  if (engine == nullptr || !c.arg("volume", volume)) return;
  c.answer(audio::commands::audio_set_master_volume(*engine, volume));
}

void audio_set_playback_click(Call& c) {
  auto* engine = c.state<AudioEngineState>("state");
  bool enabled = false;
  if (engine == nullptr || !c.arg("enabled", enabled)) return;
  c.answer(audio::commands::audio_set_playback_click(*engine, enabled));
}

// Needs neither a managed state nor an argument; the list comes through the callback, and the
// responder it holds keeps the call open until then.
void midi_list_inputs(Call& c) {
  midi::commands::midi_list_inputs(
      [reply = c.responder()](tsr::Result<std::vector<midi::commands::MidiInputInfo>> r) mutable {
        answer_later(reply, r);
      });
}

void midi_start(Call& c) {
  auto* engine = c.state<AudioEngineState>("engine");
  // The MIDI state is looked up only after the engine was found, so a non-null midi means that
  // both are there and the later test needs to look at midi alone. The labels "engine" and "state"
  // tell the two lookups apart.
  auto* midi = engine == nullptr ? nullptr : c.state<MidiInputState>("state");
  std::string port_id;
  bool monitor = false;
  Channel on_event;
  // The channel is read last, so it is only set up once both states and the other arguments are in
  // order.
  if (midi == nullptr || !c.arg("portId", port_id) || !c.arg("monitor", monitor) || !c.channel("onEvent", on_event))
    return;
  Channel events = std::move(on_event);
  // Two separate paths lead back to the page: events go out on the channel for as long as the
  // input delivers them, while the responder gives the single answer to the start itself. A copied
  // Channel shares its index counter and lock with the original, so copying the callback does not
  // disturb the message order. A failed send is dropped and does not stop the input.
  midi::commands::midi_start(
      *midi, *engine, port_id, monitor,
      [events](const Value& event) mutable { static_cast<void>(events.send(event)); },
      [reply = c.responder()](tsr::Status r) mutable { answer_later(reply, r); });
}

void midi_stop(Call& c) {
  auto* engine = c.state<AudioEngineState>("engine");
  auto* midi = engine == nullptr ? nullptr : c.state<MidiInputState>("state");
  if (midi == nullptr) return;
  // The engine is passed along with the MIDI state, as in midi_start, and the page hears of the
  // outcome only when the callback runs.
  midi::commands::midi_stop(*midi, *engine, [reply = c.responder()](tsr::Status r) mutable { answer_later(reply, r); });
}

void midi_set_monitoring(Call& c) {
  auto* engine = c.state<AudioEngineState>("engine");
  auto* midi = engine == nullptr ? nullptr : c.state<MidiInputState>("state");
  bool enabled = false;
  if (midi == nullptr || !c.arg("enabled", enabled)) return;
  // Unlike starting and stopping, this switch is answered at once from the returned result.
  c.answer(midi::commands::midi_set_monitoring(*midi, *engine, enabled));
}

}  // namespace app_lib::audio_midi_commands
