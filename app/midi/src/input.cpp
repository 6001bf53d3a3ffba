// MIDI input: the ALSA sequencer over RtMidi, and JACK MIDI straight on
// libjack. RtMidi reports failures by throwing or through its error
// callback: every call is wrapped, and the callback only records. A JACK
// client is one of the program's own (app_lib/audio/jack_client.hpp): it is
// closed once, and when its server shuts it down it is closed as the audio
// output's is, so that it cannot keep libjack on a server that has gone.

#include "app_lib/midi/input.hpp"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <rtmidi/RtMidi.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "app_lib/audio/jack_client.hpp"
#include "app_lib/audio/output_backend.hpp"
#include "app_lib/audio/quiet_libraries.hpp"
#include "app_lib/midi/parser.hpp"

namespace app_lib::midi::input {

namespace {

using app_lib::audio::AudioEngineHandle;
using app_lib::audio::NoteOff;
using app_lib::audio::NoteOn;

constexpr const char* kClientName = "Tessiro";
constexpr const char* kPortName = "qv-midi-in";
// How long a JACK connection may take to reach the server's running graph.
constexpr std::chrono::milliseconds kConnectionLiveLimit{4000};

// One MIDI client named "Tessiro" of one sound system, with the input ports it saw when it opened.
class PortSource {
 public:
  virtual ~PortSource() = default;
  virtual unsigned int port_count() = 0;
  // The display name of a port, or the error text when it cannot be read.
  virtual tsr::Result<std::string> port_name(unsigned int index) = 0;
  // Connects port `index` to a new input port of this client; the connection
  // takes the client over, and `context` lives as long as its callback.
  virtual tsr::Result<std::unique_ptr<MidiConnection>> connect(unsigned int index,
                                                               std::unique_ptr<InputContext> context) = 0;
};

// ---- the ALSA sequencer over RtMidi ----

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

class RtMidiConnection : public MidiConnection {
 public:
  RtMidiConnection(std::unique_ptr<RtMidiIn> in, std::unique_ptr<ErrorLog> errors,
                   std::unique_ptr<InputContext> context)
      : context_(std::move(context)), errors_(std::move(errors)), in_(std::move(in)) {}
  ~RtMidiConnection() override {
    try {
      in_->cancelCallback();
      in_->closePort();
    } catch (...) {
    }
    in_.reset();  // no callback runs after this
  }

  tsr::Status open(unsigned int port) {
    errors_->clear();
    try {
      in_->setCallback(&RtMidiConnection::on_message, context_.get());
      in_->openPort(port, kPortName);
    } catch (const RtMidiError& e) {
      errors_->type = e.getType();
      errors_->text = e.getMessage();
    } catch (...) {
      return tsr::error("error connecting MIDI input port");
    }
    if (errors_->failed() || !in_->isPortOpen()) {
      if (errors_->type == RtMidiError::INVALID_PARAMETER) return tsr::error("invalid port");
      if (errors_->text.find("creating") != std::string::npos) return tsr::error("error creating MIDI input port");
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
  std::unique_ptr<ErrorLog> errors_;
  std::unique_ptr<RtMidiIn> in_;  // declared last, destroyed first
};

class AlsaSource final : public PortSource {
 public:
  static std::unique_ptr<PortSource> open() {
    if (::access("/dev/snd/seq", F_OK) != 0) return nullptr;
    auto source = std::unique_ptr<AlsaSource>(new AlsaSource);
    try {
      source->in_ = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kClientName, 100);
      source->in_->setErrorCallback(&record_error, source->errors_.get());
    } catch (...) {
      return nullptr;
    }
    return source;
  }

  unsigned int port_count() override {
    try {
      return in_->getPortCount();
    } catch (...) {
      return 0;
    }
  }

  tsr::Result<std::string> port_name(unsigned int index) override {
    errors_->clear();
    std::string name;
    try {
      name = in_->getPortName(index);
    } catch (...) {
      name.clear();
    }
    if (!errors_->type && !name.empty()) return name;
    if (errors_->type == RtMidiError::INVALID_PARAMETER) return tsr::error("provided port number was out of range");
    return tsr::error("unknown error when trying to retrieve the port name");
  }

  tsr::Result<std::unique_ptr<MidiConnection>> connect(unsigned int index,
                                                       std::unique_ptr<InputContext> context) override {
    auto connection = std::make_unique<RtMidiConnection>(std::move(in_), std::move(errors_), std::move(context));
    TSR_TRY_STATUS(connection->open(index));
    return std::unique_ptr<MidiConnection>(std::move(connection));
  }

 private:
  AlsaSource() = default;
  std::unique_ptr<ErrorLog> errors_ = std::make_unique<ErrorLog>();
  std::unique_ptr<RtMidiIn> in_;
};

// ---- JACK MIDI ----

using app_lib::audio::jack::Client;

// Where the frames of a JACK server lie in time: frame `frame` of the
// server's frame counter is `since` frames after the reference frame, whose
// time is `us`; at `published` (the monotonic clock) a connection last said so.
struct FrameReference {
  std::optional<app_lib::audio::jack::SocketId> server;
  jack_nframes_t rate = 0;
  jack_nframes_t frame = 0;
  std::uint64_t since = 0;
  double us = 0;
  std::uint64_t published = 0;
};

// The reference of the connection that ran last, for one made again to the same server.
struct LatestReference {
  std::mutex mutex;
  std::optional<FrameReference> reference;
};

LatestReference& latest_reference() {
  static auto* latest = new LatestReference;
  return *latest;
}

// The time of each frame, counted from the frames alone against one
// reference: the frames are when the notes were played. The reference is
// the server's estimate of the start of the connection's first cycle on
// the system's monotonic clock (JACK's own on Linux); from then on a frame
// lies from it as far as the frames say, and the server's later estimates
// are never taken over. They waver with the scheduling of the server's
// thread, and a server that cannot keep up (a loaded machine, a client late
// for its cycle) delivers fewer frames a second than its rate while the
// frames still tell where each note fell: following its estimate would make
// the times of a take step where the two are brought together. Only
// differences between time stamps are used (the page ties them to its own
// clock once a take), so a server that runs slow or stalls delays what comes
// after as a whole at most. A connection made again to the same server (a
// device change during a take) goes on from the reference of the one before.
class FrameClock {
 public:
  FrameClock(std::optional<app_lib::audio::jack::SocketId> server, std::optional<FrameReference> carried)
      : server_(server), carried_(std::move(carried)) {}

  // Called at the start of every cycle.
  void follow(jack_client_t* client) {
    const jack_nframes_t first = jack_last_frame_time(client);
    const jack_nframes_t rate = jack_get_sample_rate(client);
    const std::uint64_t now = monotonic_us();
    if (!set_) {
      start(client, first, rate, now);
    } else {
      // Frame times wrap around; their differences do not.
      since_ += static_cast<std::uint32_t>(first - frame_);
      if (rate != rate_ && rate != 0) {
        // The frames before a change of rate keep the times they had.
        us_ += static_cast<double>(since_) * 1e6 / rate_;
        since_ = 0;
        rate_ = rate;
      }
    }
    frame_ = first;
    // Another connection's clock may be reading it: then the next cycle tells.
    std::unique_lock lock(latest_reference().mutex, std::try_to_lock);
    if (lock.owns_lock()) latest_reference().reference = FrameReference{server_, rate_, frame_, since_, us_, now};
  }

  // The time of the frame `offset` frames into the current cycle, in microseconds.
  std::uint64_t time_of(jack_nframes_t offset) const {
    return static_cast<std::uint64_t>(us_ + static_cast<double>(since_ + offset) * 1e6 / rate_ + 0.5);
  }

 private:
  void start(jack_client_t* client, jack_nframes_t first, jack_nframes_t rate, std::uint64_t now) {
    set_ = true;
    rate_ = rate == 0 ? 48000 : rate;
    if (carried_ && server_ && carried_->server == server_ && carried_->rate == rate_ && now >= carried_->published) {
      // The same server, unless its frames ran on faster than the clock (a
      // server of the same name started again).
      const std::uint32_t frames = first - carried_->frame;
      if (static_cast<double>(frames) * 1e6 / rate_ <= static_cast<double>(now - carried_->published) + 1e6) {
        since_ = carried_->since + frames;
        us_ = carried_->us;
        return;
      }
    }
    jack_nframes_t current = 0;
    jack_time_t start_us = 0;
    jack_time_t next_us = 0;
    float period_us = 0;
    const bool estimated = jack_get_cycle_times(client, &current, &start_us, &next_us, &period_us) == 0 && current == first;
    us_ = estimated ? static_cast<double>(start_us) : static_cast<double>(now);
    since_ = 0;
  }

  std::optional<app_lib::audio::jack::SocketId> server_;
  std::optional<FrameReference> carried_;
  bool set_ = false;
  jack_nframes_t rate_ = 0;
  jack_nframes_t frame_ = 0;
  std::uint64_t since_ = 0;  // frames from the reference frame to the current cycle's first
  double us_ = 0;            // the reference frame's time
};

void devices_may_have_changed();

// What the process callback of a connection works on; its client keeps it
// until the client is closed (libjack may call back after the connection went).
struct Route {
  std::unique_ptr<InputContext> context;
  jack_client_t* handle = nullptr;
  jack_port_t* port = nullptr;
  FrameClock clock;
  // The keys held, as the messages said; read by whoever ends them (the
  // process thread, or libjack's thread that reports the shutdown).
  std::array<std::atomic<bool>, 128> held{};
  std::atomic<std::uint64_t> last_cycle_end{0};  // time of the end of the last cycle that ran
  bool connected = false;  // the process thread's: the source was connected in the last cycle

  Route(std::unique_ptr<InputContext> c, std::optional<app_lib::audio::jack::SocketId> server)
      : context(std::move(c)), clock(server, carried_reference()) {}

  static std::optional<FrameReference> carried_reference() {
    std::lock_guard lock(latest_reference().mutex);
    return latest_reference().reference;
  }

  // Keys still held when their source went end where it went: a keyboard
  // gone sends no release of its own.
  void release_held(std::uint64_t ts) {
    for (std::size_t key = 0; key < held.size(); ++key) {
      if (!held[key].exchange(false)) continue;
      const std::uint8_t off[] = {0x80, static_cast<std::uint8_t>(key), 0};
      deliver_input_message(*context, std::span<const std::uint8_t>(off), ts);
    }
  }

  // Each message is timed by its frame, on the frame clock.
  static int process(jack_nframes_t frames, void* user) {
    auto* self = static_cast<Route*>(user);
    self->clock.follow(self->handle);
    const bool connected = jack_port_connected(self->port) > 0;
    if (self->connected && !connected) self->release_held(self->clock.time_of(0));
    self->connected = connected;
    void* buffer = jack_port_get_buffer(self->port, frames);
    const std::uint32_t count = jack_midi_get_event_count(buffer);
    for (std::uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t event{};
      if (jack_midi_event_get(&event, buffer, i) != 0) continue;
      const std::span<const std::uint8_t> bytes(event.buffer, event.size);
      if (const std::optional<MidiMessage> m = parse_midi_message(bytes); m && m->kind != MidiMessage::Kind::Other)
        self->held[m->data1 & 0x7F].store(m->kind == MidiMessage::Kind::NoteOn && m->data2 > 0);
      deliver_input_message(*self->context, bytes, self->clock.time_of(event.time));
    }
    self->last_cycle_end.store(self->clock.time_of(frames));
    return 0;
  }
};

class JackMidiConnection final : public MidiConnection {
 public:
  JackMidiConnection(std::shared_ptr<Client> client, std::unique_ptr<InputContext> context)
      : client_(std::move(client)), route_(std::make_shared<Route>(std::move(context), client_->server)) {
    route_->handle = client_->handle;
    client_->callback_state = route_;
  }
  ~JackMidiConnection() override {
    client_->set_shutdown_notice(nullptr);
    client_->close();
  }

  // Registers the input port, starts the client and connects `source` to it;
  // answers once the server's running graph carries the connection, so that
  // what the source sends from then on arrives.
  tsr::Status open(const std::string& source) {
    route_->port = jack_port_register(client_->handle, kPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (route_->port == nullptr) return tsr::error("error creating MIDI input port");
    if (jack_set_process_callback(client_->handle, &Route::process, route_.get()) != 0)
      return tsr::error("error connecting MIDI input port");
    // On a thread of libjack's: the keys held end where the last cycle did,
    // and the page hears of a change (its input is gone).
    client_->set_shutdown_notice([route = route_] {
      route->release_held(route->last_cycle_end.load());
      devices_may_have_changed();
    });
    if (jack_activate(client_->handle) != 0) return tsr::error("error connecting MIDI input port");
    client_->active = true;
    const int connected = jack_connect(client_->handle, source.c_str(), jack_port_name(route_->port));
    if (connected != 0 && connected != EEXIST) return tsr::error("error connecting MIDI input port");
    // The server takes a new connection into its graph at the start of a
    // cycle, and only of a cycle whose graph has finished: on a loaded
    // machine that can be a while after jack_connect answers.
    const auto until = std::chrono::steady_clock::now() + kConnectionLiveLimit;
    while (jack_port_connected_to(route_->port, source.c_str()) == 0) {
      if (std::chrono::steady_clock::now() > until || client_->dead.load())
        return tsr::error("error connecting MIDI input port");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return tsr::ok_status();
  }

 private:
  std::shared_ptr<Client> client_;
  std::shared_ptr<Route> route_;
};

// The program's JACK client that sees the MIDI outputs come and go: one
// client that stays open as long as its server runs (the device watch and
// every listing read the server's graph through it, which asks the server
// nothing), opened again once a server takes connections. Never destroyed:
// libjack's threads may call it until the process ends.
class PortWatch {
 public:
  // The MIDI outputs of the server, or none without a server.
  std::optional<std::vector<std::string>> midi_outputs() {
    const std::shared_ptr<Client> c = client();
    if (c == nullptr) return std::nullopt;
    std::vector<std::string> names;
    std::lock_guard lock(c->mutex);
    if (c->handle == nullptr) return std::nullopt;
    const char** ports = jack_get_ports(c->handle, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    if (ports == nullptr) return names;
    for (const char** p = ports; *p != nullptr; ++p) names.emplace_back(*p);
    jack_free(static_cast<void*>(ports));
    return names;
  }

  // A device may have come or gone: the watch looks at once.
  void note_change() {
    {
      std::lock_guard lock(state_mutex_);
      changed_ = true;
    }
    wake_.notify_all();
  }

  // Waits at most `interval` for a change; answers whether one was noted.
  bool wait(std::chrono::milliseconds interval) {
    std::unique_lock lock(state_mutex_);
    wake_.wait_for(lock, interval, [this] { return changed_; });
    return std::exchange(changed_, false);
  }

 private:
  // The watch's client, opened when none is open and a server takes connections.
  std::shared_ptr<Client> client() {
    std::lock_guard lock(open_mutex_);
    if (client_ != nullptr) {
      if (!client_->dying()) return client_;
      // Its shutdown is on its way: it is let go once it has come (then it is closed with the dead ones).
      if (!client_->dead.load()) return nullptr;
      client_.reset();
    }
    std::shared_ptr<Client> c = app_lib::audio::jack::open_client();
    if (c == nullptr) return nullptr;
    jack_set_client_registration_callback(c->handle, &PortWatch::on_client, this);
    jack_set_port_registration_callback(c->handle, &PortWatch::on_port, c.get());
    c->set_shutdown_notice([this] { note_change(); });
    if (jack_activate(c->handle) != 0) return nullptr;
    c->active = true;
    client_ = std::move(c);
    return client_;
  }

  // A client of another program that comes or goes takes its ports along
  // (a keyboard whose program starts again comes back under the same name).
  static void on_client(const char* name, int, void* self) {
    const std::string_view n = name == nullptr ? std::string_view() : std::string_view(name);
    if (n == kClientName || (n.size() > 8 && n.substr(0, 8) == "Tessiro-")) return;
    static_cast<PortWatch*>(self)->note_change();
  }

  // A MIDI output that another client registers (one that goes is seen by its name's absence).
  static void on_port(jack_port_id_t id, int registered, void* user) {
    if (registered == 0) return;
    auto* c = static_cast<Client*>(user);
    jack_port_t* port = jack_port_by_id(c->handle, id);
    if (port == nullptr || jack_port_is_mine(c->handle, port) != 0) return;
    const char* type = jack_port_type(port);
    if ((jack_port_flags(port) & JackPortIsOutput) == 0 || type == nullptr ||
        std::string_view(type) != JACK_DEFAULT_MIDI_TYPE)
      return;
    port_watch().note_change();
  }

 public:
  static PortWatch& port_watch() {
    static auto* watch = new PortWatch;
    return *watch;
  }

 private:
  std::mutex open_mutex_;
  std::shared_ptr<Client> client_;
  std::mutex state_mutex_;
  std::condition_variable wake_;
  bool changed_ = false;
};

void devices_may_have_changed() { PortWatch::port_watch().note_change(); }

// A source of the server's MIDI outputs for one connection: its own client
// (the connection takes it over). A client without a server opens too: it has no ports.
class JackSource final : public PortSource {
 public:
  JackSource() {
    client_ = app_lib::audio::jack::open_client();
    if (client_ == nullptr) return;
    const char** ports = jack_get_ports(client_->handle, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    if (ports == nullptr) return;
    for (const char** p = ports; *p != nullptr; ++p) names_.emplace_back(*p);
    jack_free(static_cast<void*>(ports));
  }

  unsigned int port_count() override { return static_cast<unsigned int>(names_.size()); }

  tsr::Result<std::string> port_name(unsigned int index) override {
    if (index >= names_.size()) return tsr::error("provided port number was out of range");
    return names_[index];
  }

  tsr::Result<std::unique_ptr<MidiConnection>> connect(unsigned int index,
                                                       std::unique_ptr<InputContext> context) override {
    TSR_TRY(source, port_name(index));
    auto connection = std::make_unique<JackMidiConnection>(std::move(client_), std::move(context));
    TSR_TRY_STATUS(connection->open(source));
    return std::unique_ptr<MidiConnection>(std::move(connection));
  }

 private:
  std::shared_ptr<Client> client_;
  std::vector<std::string> names_;
};

// The ALSA sequencer's client, when it has ports.
std::unique_ptr<PortSource> alsa_with_ports() {
  app_lib::audio::quiet_audio_libraries();
  std::vector<RtMidi::Api> compiled;
  RtMidi::getCompiledApi(compiled);
  if (std::find(compiled.begin(), compiled.end(), RtMidi::LINUX_ALSA) == compiled.end()) return nullptr;
  std::unique_ptr<PortSource> alsa = AlsaSource::open();
  if (alsa && alsa->port_count() > 0) return alsa;
  return nullptr;
}

// The ALSA sequencer when it has ports, else JACK.
std::unique_ptr<PortSource> open_source() {
  if (std::unique_ptr<PortSource> alsa = alsa_with_ports()) return alsa;
  return std::make_unique<JackSource>();
}

// The input ports as listed: the ALSA sequencer's when it has any, else the
// JACK server's MIDI outputs (a name that cannot be read listed as none).
std::vector<tsr::Result<std::string>> current_ports() {
  std::vector<tsr::Result<std::string>> out;
  if (std::unique_ptr<PortSource> alsa = alsa_with_ports()) {
    const unsigned int n = alsa->port_count();
    for (unsigned int i = 0; i < n; ++i) out.push_back(alsa->port_name(i));
    return out;
  }
  for (std::string& name : PortWatch::port_watch().midi_outputs().value_or(std::vector<std::string>{}))
    out.emplace_back(std::move(name));
  return out;
}

std::vector<std::string> current_port_names() {
  std::vector<std::string> names;
  for (auto& name : current_ports()) names.push_back(name.ok() ? name.value() : std::string());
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

// Looks at the ports every `interval`, and at once when JACK tells of a
// client or a MIDI output that came or went: a keyboard gone and back
// between two looks is a change too.
void watch_ports(std::chrono::milliseconds interval) {
  pthread_setname_np(pthread_self(), "midi-hotplug");
  std::vector<std::string> names = current_port_names();
  for (;;) {
    const bool told = PortWatch::port_watch().wait(interval);
    std::vector<std::string> now = current_port_names();
    if (now == names && !told) continue;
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
  std::vector<MidiPortInfo> ports;
  for (auto& name : current_ports()) {
    if (!name.ok()) return std::move(name).take_error();
    ports.push_back({name.value(), name.value()});
  }
  return ports;
}

tsr::Result<std::unique_ptr<MidiConnection>> connect_input(const std::string& port_id, EventSender channel,
                                                           std::shared_ptr<app_lib::audio::commands::EngineSlot> engine,
                                                           std::shared_ptr<std::atomic<bool>> monitor) {
  const std::unique_ptr<PortSource> source = open_source();
  std::optional<unsigned int> match;
  const unsigned int n = source->port_count();
  for (unsigned int i = 0; i < n && !match; ++i) {
    auto name = source->port_name(i);
    if (name.ok() && name.value() == port_id) match = i;
  }
  if (!match) return tsr::error("MIDI input '" + port_id + "' not found");
  auto context =
      std::make_unique<InputContext>(InputContext{port_id, std::move(channel), std::move(engine), std::move(monitor)});
  return source->connect(*match, std::move(context));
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
