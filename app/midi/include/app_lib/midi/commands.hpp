#pragma once
// The MIDI input commands and the monitor's priming and silencing.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app_lib/audio/commands.hpp"
#include "app_lib/midi/input.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/result.hpp"

namespace app_lib::midi::commands {

// The managed state: monitoring off and no connection at start.
struct MidiInputState {
  std::shared_ptr<std::atomic<bool>> monitor = std::make_shared<std::atomic<bool>>(false);
  std::mutex connection_mutex;
  std::unique_ptr<input::MidiConnection> connection;
  MidiInputState() = default;
  // The connection closes on the MIDI device thread; the destructor waits
  // for that at most app_lib::audio::commands::kStopWait.
  ~MidiInputState();
  MidiInputState(const MidiInputState&) = delete;
  MidiInputState& operator=(const MidiInputState&) = delete;
};

// One input port as the front end sees it.
struct MidiInputInfo {
  std::string id;
  std::string name;
};

// The MIDI library is asked on the MIDI device thread, and each command
// hands its one answer to `done` (on that thread or the timer's): a list, a
// connection and a close that have not ended within `limit` answer "MIDI
// devices unavailable: ..." (a list or a connection that ends later is
// dropped there). The forms without `done` wait for the answer.
using ListDone = std::function<void(tsr::Result<std::vector<MidiInputInfo>>)>;
using StatusDone = std::function<void(tsr::Status)>;
void midi_list_inputs(ListDone done, std::chrono::milliseconds limit = app_lib::audio::kDeviceAnswerLimit);
void midi_start(MidiInputState& midi, const app_lib::audio::commands::AudioEngineState& audio,
                const std::string& port_id, bool monitor, input::EventSender on_event, StatusDone done,
                std::chrono::milliseconds limit = app_lib::audio::kDeviceAnswerLimit);
// The connection is gone from the state at once; its close waits at most `limit`.
void midi_stop(MidiInputState& midi, const app_lib::audio::commands::AudioEngineState& audio, StatusDone done,
               std::chrono::milliseconds limit = app_lib::audio::kDeviceAnswerLimit);

tsr::Result<std::vector<MidiInputInfo>> midi_list_inputs(
    std::chrono::milliseconds limit = app_lib::audio::kDeviceAnswerLimit);
tsr::Status midi_start(MidiInputState& midi, const app_lib::audio::commands::AudioEngineState& audio,
                       const std::string& port_id, bool monitor, input::EventSender on_event,
                       std::chrono::milliseconds limit = app_lib::audio::kDeviceAnswerLimit);
tsr::Status midi_stop(MidiInputState& midi, const app_lib::audio::commands::AudioEngineState& audio,
                      std::chrono::milliseconds limit = app_lib::audio::kDeviceAnswerLimit);
tsr::Status midi_set_monitoring(MidiInputState& midi, const app_lib::audio::commands::AudioEngineState& audio,
                                bool enabled);

// Channel 0 at full volume, centred, on the acoustic grand piano; never fails.
void prime_monitor(const app_lib::audio::commands::AudioEngineState& audio);
// All notes off on channel 0; never fails.
void silence_monitor(const app_lib::audio::commands::AudioEngineState& audio);

}  // namespace app_lib::midi::commands

template <>
struct tsr::json::RecordDef<app_lib::midi::commands::MidiInputInfo> {
  using T = app_lib::midi::commands::MidiInputInfo;
  static constexpr std::string_view name = "struct MidiInputInfo";
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("name", &T::name));
};
