#pragma once
// MIDI input (the ALSA sequencer, else JACK): listing the input ports, connecting one of them
// (client "Tessiro", input port "qv-midi-in"), turning each note message into
// an event for the front end and, while monitoring, into a note on channel 0
// of the audio engine; and announcing device changes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app_lib/audio/commands.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/json/value.hpp"
#include "tessiro/result.hpp"

namespace app_lib::midi::input {

// One input port; the id is a copy of the display name.
struct MidiPortInfo {
  std::string id;
  std::string name;
};

// The record sent to the front end for each note message.
struct MidiInputEvent {
  std::string kind;  // "noteOn" or "noteOff"
  std::uint8_t note = 0;
  std::uint8_t velocity = 0;
  std::string deviceId;
  std::uint64_t tsUs = 0;
};

// Sends one JSON value on the front end's event channel; delivery errors are the sender's to drop.
using EventSender = std::function<void(const tsr::json::Value& event)>;

// What the input callback of one connection holds.
struct InputContext {
  std::string device_id;
  EventSender channel;
  std::shared_ptr<app_lib::audio::commands::EngineSlot> engine;
  std::shared_ptr<std::atomic<bool>> monitor;
};

// An open input connection; destroying it closes the port and ends its callback.
class MidiConnection {
 public:
  virtual ~MidiConnection() = default;
};

tsr::Result<std::vector<MidiPortInfo>> list_input_ports();

tsr::Result<std::unique_ptr<MidiConnection>> connect_input(const std::string& port_id, EventSender channel,
                                                           std::shared_ptr<app_lib::audio::commands::EngineSlot> engine,
                                                           std::shared_ptr<std::atomic<bool>> monitor);

// The input callback's work for one message with its receipt time in microseconds.
void deliver_input_message(const InputContext& context, std::span<const std::uint8_t> bytes, std::uint64_t ts_us);

// CLOCK_MONOTONIC in microseconds.
std::uint64_t monotonic_us();

// Starts (once per process) the thread that watches the ports (it looks every
// `interval`, and at once when JACK tells of a client or a MIDI output that came
// or went) and registers `emit`, replacing any earlier callback; each change,
// also a port gone and back between two looks, emits "midi-devices-changed"
// with a null payload.
tsr::Status start_hotplug_notifications(app_lib::audio::commands::EventEmitter emit,
                                        std::chrono::milliseconds interval = std::chrono::seconds(1));

}  // namespace app_lib::midi::input

template <>
struct tsr::json::RecordDef<app_lib::midi::input::MidiInputEvent> {
  using T = app_lib::midi::input::MidiInputEvent;
  static constexpr std::string_view name = "struct MidiInputEvent";
  static constexpr auto fields = std::make_tuple(field("kind", &T::kind), field("note", &T::note),
                                                 field("velocity", &T::velocity), field("deviceId", &T::deviceId),
                                                 field("tsUs", &T::tsUs));
};
