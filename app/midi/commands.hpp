#pragma once
// The MIDI input commands and their managed state.

#include <atomic>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "audio/commands.hpp"
#include "core/app.hpp"
#include "core/guarded.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/result.hpp"

namespace app_lib::midi::commands {

// An open connection to one MIDI input port (defined with the MIDI input).
class MidiConnection;

struct MidiInputState {
  Guarded<std::shared_ptr<MidiConnection>> connection;       // none at start
  std::shared_ptr<std::atomic<bool>> monitor = std::make_shared<std::atomic<bool>>(false);
};

struct MidiPort {
  std::string id;
  std::string name;
};

tsr::Result<std::vector<MidiPort>> midi_list_inputs();
tsr::Status midi_start(audio::commands::AudioEngineState& engine, MidiInputState& state, std::string port_id,
                       bool monitor, Channel on_event);
tsr::Status midi_stop(audio::commands::AudioEngineState& engine, MidiInputState& state);
tsr::Status midi_set_monitoring(audio::commands::AudioEngineState& engine, MidiInputState& state, bool enabled);

}  // namespace app_lib::midi::commands

namespace tsr::json {
template <>
struct RecordDef<app_lib::midi::commands::MidiPort> {
  using T = app_lib::midi::commands::MidiPort;
  static constexpr std::string_view name = "struct MidiPort";
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("name", &T::name));
};
}  // namespace tsr::json
