#pragma once
// The MIDI input commands and the monitor's priming and silencing.

#include <atomic>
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
};

// One input port as the front end sees it.
struct MidiInputInfo {
  std::string id;
  std::string name;
};

tsr::Result<std::vector<MidiInputInfo>> midi_list_inputs();
tsr::Status midi_start(MidiInputState& midi, const app_lib::audio::commands::AudioEngineState& audio,
                       const std::string& port_id, bool monitor, input::EventSender on_event);
tsr::Status midi_stop(MidiInputState& midi, const app_lib::audio::commands::AudioEngineState& audio);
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
