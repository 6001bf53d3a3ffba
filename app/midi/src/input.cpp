// MIDI input over RtMidi. RtMidi reports failures by throwing or through its
// error callback: every call is wrapped, and the callback only records.

#include "app_lib/midi/input.hpp"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "app_lib/midi/parser.hpp"
#include "app_lib/audio/output_backend.hpp"
#include "app_lib/audio/quiet_libraries.hpp"

namespace app_lib::midi::input {

namespace {

using app_lib::audio::AudioEngineHandle;
using app_lib::audio::NoteOff;
using app_lib::audio::NoteOn;

constexpr const char* kClientName = "Tessiro";
constexpr const char* kPortName = "qv-midi-in";

// What RtMidi reported since the last clear.
struct ErrorLog {
  std::optional<RtMidiError::Type> type;
  std::string text;
  void clear() {
    type.reset();
    text.clear();
  }
  bool failed() const { return type && *type != RtMidiError::WARNING && *type != RtMidiError::DEBUG_WARNING; }
};

void record_error(RtMidiError::Type type, const std::string& text, void* user) {
  auto* log = static_cast<ErrorLog*>(user);
  // A failure is not replaced by a later warning.
  if (log->failed() && (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING)) return;
  log->type = type;
  log->text = text;
}

// Whether a JACK server answers; asked quietly, so that RtMidi is not left
// to complain on standard error when there is none.
bool jack_server_running() {
  std::lock_guard order(app_lib::audio::jack_client_mutex());
  jack_status_t status{};
  jack_client_t* client = jack_client_open(kClientName, JackNoStartServer, &status);
  if (client == nullptr) return false;
  jack_client_close(client);
  return true;
}

// Ends an RtMidi client in the order of the program's JACK clients.
struct OrderedDelete {
  void operator()(RtMidiIn* in) const {
    std::lock_guard order(app_lib::audio::jack_client_mutex());
    delete in;
  }
};

// One MIDI client named "Tessiro". `in` is null for a JACK client without a
// server: it opened, and it has no ports.
struct Client {
  std::unique_ptr<ErrorLog> errors = std::make_unique<ErrorLog>();
  std::unique_ptr<RtMidiIn, OrderedDelete> in;

  // RtMidi's JACK client opens on the first question, so every question takes the order lock.
  unsigned int port_count() {
    if (!in) return 0;
    std::lock_guard order(app_lib::audio::jack_client_mutex());
    try {
      return in->getPortCount();
    } catch (...) {
      return 0;
    }
  }
  // The display name of a port, or nothing when it cannot be read.
  std::optional<std::string> port_name(unsigned int i) {
    std::lock_guard order(app_lib::audio::jack_client_mutex());
    errors->clear();
    try {
      std::string name = in->getPortName(i);
      if (errors->type || name.empty()) return std::nullopt;
      return name;
    } catch (...) {
      return std::nullopt;
    }
  }
};

std::optional<Client> open_api(RtMidi::Api api) {
  if (api == RtMidi::LINUX_ALSA && ::access("/dev/snd/seq", F_OK) != 0) return std::nullopt;
  Client client;
  if (api == RtMidi::UNIX_JACK && !jack_server_running()) return client;
  try {
    std::lock_guard order(app_lib::audio::jack_client_mutex());
    client.in.reset(new RtMidiIn(api, kClientName, 100));
    client.in->setErrorCallback(&record_error, client.errors.get());
  } catch (...) {
    return std::nullopt;
  }
  return client;
}

// Each compiled API in turn (ALSA sequencer, then JACK): the first with
// ports, else the first that opened.
tsr::Result<Client> open_client() {
  app_lib::audio::quiet_audio_libraries();
  std::vector<RtMidi::Api> compiled;
  RtMidi::getCompiledApi(compiled);
  std::optional<Client> first;
  for (RtMidi::Api api : {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK}) {
    if (std::find(compiled.begin(), compiled.end(), api) == compiled.end()) continue;
    std::optional<Client> client = open_api(api);
    if (!client) continue;
    if (client->port_count() > 0) return std::move(*client);
    if (!first) first = std::move(client);
  }
  if (first) return std::move(*first);
  return tsr::error("MIDI support could not be initialized");
}

class RtMidiConnection : public MidiConnection {
 public:
  RtMidiConnection(Client client, std::unique_ptr<InputContext> context)
      : context_(std::move(context)), client_(std::move(client)) {}
  ~RtMidiConnection() override {
    try {
      if (client_.in) {
        std::lock_guard order(app_lib::audio::jack_client_mutex());
        client_.in->cancelCallback();
        client_.in->closePort();
      }
    } catch (...) {
    }
    client_.in.reset();  // no callback runs after this
  }

  tsr::Status open(unsigned int port) {
    std::lock_guard order(app_lib::audio::jack_client_mutex());
    client_.errors->clear();
    try {
      client_.in->setCallback(&RtMidiConnection::on_message, context_.get());
      client_.in->openPort(port, kPortName);
    } catch (const RtMidiError& e) {
      client_.errors->type = e.getType();
      client_.errors->text = e.getMessage();
    } catch (...) {
      return tsr::error("error connecting MIDI input port");
    }
    if (client_.errors->failed() || !client_.in->isPortOpen()) {
      const ErrorLog& e = *client_.errors;
      if (e.type == RtMidiError::INVALID_PARAMETER) return tsr::error("invalid port");
      if (e.text.find("creating") != std::string::npos) return tsr::error("error creating MIDI input port");
      return tsr::error("error connecting MIDI input port");
    }
    return tsr::ok_status();
  }

 private:
  static void on_message(double, std::vector<unsigned char>* message, void* user) {
    const std::uint64_t ts = monotonic_us();
    if (message == nullptr || user == nullptr) return;
    deliver_input_message(*static_cast<const InputContext*>(user), std::span<const std::uint8_t>(*message), ts);
  }

  std::unique_ptr<InputContext> context_;
  Client client_;  // declared last, destroyed first
};

std::vector<std::string> current_port_names() {
  std::vector<std::string> names;
  auto client = open_client();
  if (!client.ok()) return names;
  const unsigned int n = client->port_count();
  for (unsigned int i = 0; i < n; ++i) names.push_back(client->port_name(i).value_or(std::string()));
  return names;
}

struct Hotplug {
  std::mutex mutex;
  app_lib::audio::commands::EventEmitter emit;
  bool started = false;
};

// Lives as long as the process: its thread is detached.
Hotplug& hotplug() {
  static auto* state = new Hotplug;
  return *state;
}

void watch_ports(std::chrono::milliseconds interval) {
  std::vector<std::string> names = current_port_names();
  for (;;) {
    std::this_thread::sleep_for(interval);
    std::vector<std::string> now = current_port_names();
    if (now == names) continue;
    names = std::move(now);
    app_lib::audio::commands::EventEmitter emit;
    {
      std::lock_guard lock(hotplug().mutex);
      emit = hotplug().emit;
    }
    if (emit) emit("midi-devices-changed", tsr::json::Value());
  }
}

}  // namespace

std::uint64_t monotonic_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000U + static_cast<std::uint64_t>(ts.tv_nsec) / 1000U;
}

tsr::Result<std::vector<MidiPortInfo>> list_input_ports() {
  TSR_TRY(client, open_client());
  std::vector<MidiPortInfo> ports;
  const unsigned int n = client.port_count();
  for (unsigned int i = 0; i < n; ++i) {
    auto name = client.port_name(i);
    if (!name) {
      if (client.errors->type == RtMidiError::INVALID_PARAMETER) return tsr::error("provided port number was out of range");
      return tsr::error("unknown error when trying to retrieve the port name");
    }
    ports.push_back({*name, *name});
  }
  return ports;
}

tsr::Result<std::unique_ptr<MidiConnection>> connect_input(const std::string& port_id, EventSender channel,
                                                           std::shared_ptr<app_lib::audio::commands::EngineSlot> engine,
                                                           std::shared_ptr<std::atomic<bool>> monitor) {
  TSR_TRY(client, open_client());
  std::optional<unsigned int> match;
  const unsigned int n = client.port_count();
  for (unsigned int i = 0; i < n && !match; ++i) {
    if (client.port_name(i) == port_id) match = i;
  }
  if (!match) return tsr::error("MIDI input '" + port_id + "' not found");
  auto context =
      std::make_unique<InputContext>(InputContext{port_id, std::move(channel), std::move(engine), std::move(monitor)});
  auto connection = std::make_unique<RtMidiConnection>(std::move(client), std::move(context));
  TSR_TRY_STATUS(connection->open(*match));
  return std::unique_ptr<MidiConnection>(std::move(connection));
}

void deliver_input_message(const InputContext& context, std::span<const std::uint8_t> bytes, std::uint64_t ts_us) {
  const std::optional<MidiMessage> message = parse_midi_message(bytes);
  if (!message || message->kind == MidiMessage::Kind::Other) return;
  MidiInputEvent event;
  const bool on = message->kind == MidiMessage::Kind::NoteOn && message->data2 > 0;
  event.kind = on ? "noteOn" : "noteOff";
  event.note = message->data1;
  event.velocity = on ? message->data2 : 0;
  event.deviceId = context.device_id;
  event.tsUs = ts_us;

  if (context.monitor && context.monitor->load()) {
    std::optional<AudioEngineHandle> handle;
    if (context.engine) {
      std::lock_guard lock(context.engine->mutex);
      handle = context.engine->handle;
    }
    if (handle) {
      const std::int32_t note = event.note;
      if (on) static_cast<void>(handle->send(NoteOn{0, note, std::clamp<std::int32_t>(event.velocity, 1, 127)}));
      else static_cast<void>(handle->send(NoteOff{0, note}));
    }
  }
  if (context.channel) {
    try {
      context.channel(tsr::json::write_record(event));
    } catch (...) {
      // A failed delivery is dropped; the connection stays open.
    }
  }
}

tsr::Status start_hotplug_notifications(app_lib::audio::commands::EventEmitter emit,
                                        std::chrono::milliseconds interval) {
  Hotplug& h = hotplug();
  std::lock_guard lock(h.mutex);
  if (!h.started) {
    try {
      std::thread(&watch_ports, interval).detach();
    } catch (const std::system_error&) {
      return tsr::error("spawn midi-hotplug thread");
    }
    h.started = true;
  }
  h.emit = std::move(emit);
  return tsr::ok_status();
}

}  // namespace app_lib::midi::input
