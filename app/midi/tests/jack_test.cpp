// The real output library and MIDI input on a private JACK server (dummy
// driver): the test tone is recorded from the application's output port,
// the stream is rebuilt after the server restarts (also while MIDI input is
// open), and MIDI from a JACK port reaches the event channel, timed by its
// frames, and is heard while monitoring.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <ostream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app_lib/audio/commands.hpp"
#include "app_lib/audio/jack_client.hpp"
#include "app_lib/midi/commands.hpp"
#include "app_lib/midi/input.hpp"
#include "engine_fixtures.hpp"
#include "jack_test_client.hpp"
#include "tessiro/json/value.hpp"

namespace {

using namespace app_lib::audio::commands;
using namespace std::chrono_literals;
using app_lib::audio::testing::ResourceDir;

constexpr std::size_t kRate = 48000;

// Collects texts from other threads and waits for them.
class Inbox {
 public:
  void add(std::string text) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(text));
    cv_.notify_all();
  }
  bool wait_for_count(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return items_.size() >= n; });
  }
  std::vector<std::string> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> items_;
};

// The application's first output port, once it exists.
std::string app_output_port(const tsr_test::JackTestClient& client, std::chrono::milliseconds limit = 2s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto ports = client.ports("^Tessiro[^:]*:outport 0$");
    if (!ports.empty()) return ports.front();
    if (std::chrono::steady_clock::now() > until) return {};
    std::this_thread::sleep_for(20ms);
  }
}

// Records while `action` runs and until `frames` frames have come from the
// start of it (the dummy driver keeps its own pace on a loaded machine);
// returns the samples from the start of the action.
template <class F>
std::vector<float> record_around(tsr_test::JackTestClient& recorder, F action, std::size_t frames) {
  const std::size_t from = recorder.recorded_frames();
  action();
  EXPECT_TRUE(recorder.wait_for_frames(from + frames, 20s)) << "the recorder stopped";
  return recorder.recording(from);
}

std::size_t first_sound(const std::vector<float>& samples, float threshold = 1e-4F) {
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (std::fabs(samples[i]) > threshold) return i;
  return samples.size();
}

TEST(JackAudio, TestToneIsHeardAndTheStreamSurvivesAServerRestart) {
  setenv("QV_NO_REVERB", "1", 1);
  tsr_test::JackServer server;
  ASSERT_TRUE(server.start());
  ResourceDir resources;
  Inbox events;
  AudioEngineState state;
  auto init = audio_init(state, tsr::Result<std::filesystem::path>(resources.path),
                         [&](const std::string& name, const tsr::json::Value& payload) {
                           events.add(name + " " + tsr::json::to_string(payload));
                         });
  ASSERT_TRUE(init.ok()) << init.error();
  EXPECT_EQ(init->sample_rate, kRate);
  EXPECT_FALSE(init->already_initialized);

  {
    tsr_test::JackTestClient recorder("tsr-recorder");
    ASSERT_TRUE(recorder.ok());
    const std::string out = app_output_port(recorder);
    ASSERT_FALSE(out.empty());
    ASSERT_TRUE(recorder.record_from(out));
    const auto samples = record_around(
        recorder,
        [&] {
          auto tone = audio_test_tone(state, default_spawner());
          ASSERT_TRUE(tone.ok()) << tone.error();
          EXPECT_EQ(tsr::json::to_json_text(tone.value()), R"({"sample_rate":48000,"scheduled_note":60,"duration_ms":500})");
        },
        kRate * 28 / 10);
    ASSERT_GE(samples.size(), kRate * 28 / 10);
    const std::size_t onset = first_sound(samples);
    EXPECT_LT(onset, kRate * 6 / 10) << "no sound within 600 ms";
    const double peak = tsr_test::peak_db(samples, 0, samples.size());
    // Two seconds after the note-off (sent 500 ms after the reply).
    const double tail = tsr_test::peak_db(samples, kRate * 25 / 10, kRate * 27 / 10);
    EXPECT_GT(peak, -40.0);
    EXPECT_LE(tail, peak - 40.0) << "peak " << peak << " dB, tail " << tail << " dB";
  }

  // The server goes away and comes back: the supervisor rebuilds the stream.
  // While no JACK server answers it may first rebuild onto another output
  // (a stream that never calls back there is rebuilt again), so the test
  // waits for the stream on the new server. MIDI input stays open over the
  // restart: its client closes with its server, as the output's does (a
  // client left open keeps libjack on the dead server).
  app_lib::midi::commands::MidiInputState midi;
  {
    tsr_test::JackTestClient keys("tsr-keys");
    ASSERT_TRUE(keys.ok());
    ASSERT_TRUE(app_lib::midi::commands::midi_start(midi, state, keys.midi_port_name(), false, {}).ok());
  }
  server.stop();
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(events.wait_for_count(1, 15s)) << "no audio-engine-rebuilt";
  const std::string rebuilt = events.items().front();
  EXPECT_EQ(rebuilt.rfind(R"(audio-engine-rebuilt {"generation":1,"sample_rate":48000,"reason":")", 0), 0U) << rebuilt;

  tsr_test::JackTestClient recorder("tsr-recorder");
  ASSERT_TRUE(recorder.ok());
  const std::string out = app_output_port(recorder, 15s);
  ASSERT_FALSE(out.empty());
  ASSERT_TRUE(recorder.record_from(out));
  const auto again = record_around(recorder, [&] { ASSERT_TRUE(audio_test_tone(state, default_spawner()).ok()); },
                                   kRate * 8 / 10);
  EXPECT_LT(first_sound(again), kRate * 6 / 10) << "no sound after the rebuild";
  // MIDI input starts again on the new server. A second listener of the
  // same port tells a note the server lost from one the input lost.
  tsr_test::JackTestClient listener("tsr-listener");
  ASSERT_TRUE(listener.ok());
  ASSERT_TRUE(listener.listen_to(recorder.midi_port_name()));
  Inbox notes;
  ASSERT_TRUE(app_lib::midi::commands::midi_start(midi, state, recorder.midi_port_name(), false,
                                                  [&](const tsr::json::Value& e) { notes.add(tsr::json::to_string(e)); })
                  .ok());
  recorder.send_midi({0x90, 62, 90});
  EXPECT_TRUE(notes.wait_for_count(1, 10s))
      << "no MIDI on the new server; the second listener heard " << listener.midi_events_heard()
      << " events; the server reported " << recorder.xruns() << " late cycles";
  EXPECT_TRUE(app_lib::midi::commands::midi_stop(midi, state).ok());
  // A second init finds the engine.
  auto second = audio_init(state, tsr::Result<std::filesystem::path>(resources.path), {});
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->already_initialized);
  // The engine ends as the program's does, with the state: its supervisor
  // ends before the clients and the server go.
}

// A client its server shut down is closed only once that server has gone and
// libjack's thread that shut it down has ended: a close stops that thread
// where it is, and a lock of libjack's it holds then stays taken for good.
// Until then no other client of the program opens beside it.
TEST(JackClients, ADeadClientIsClosedOnlyOnceItsServerHasGoneAndItsShutdownThreadHasEnded) {
  namespace jack = app_lib::audio::jack;
  tsr_test::JackServer server;
  ASSERT_TRUE(server.start());
  std::shared_ptr<jack::Client> client = jack::open_client();
  ASSERT_NE(client, nullptr);
  const auto still_open = [&] {
    std::lock_guard lock(client->mutex);
    return client->handle != nullptr;
  };
  // The shutdown comes from a thread that goes on after the callback, as libjack's does.
  std::promise<void> end;
  std::thread shutdown_thread([&client, ending = end.get_future()] {
    jack::shut_down(client);
    ending.wait();
  });
  while (!client->dead.load()) std::this_thread::sleep_for(1ms);

  EXPECT_FALSE(client->may_close());
  EXPECT_FALSE(jack::close_dead_clients(100ms));
  client->close();
  EXPECT_TRUE(still_open()) << "closed while its server was up";
  EXPECT_EQ(jack::open_client(), nullptr) << "opened beside a dead client";

  server.stop();
  EXPECT_FALSE(jack::close_dead_clients(100ms));
  EXPECT_TRUE(still_open()) << "closed while the thread that shut it down was running";

  end.set_value();
  shutdown_thread.join();
  EXPECT_TRUE(jack::close_dead_clients(5s));
  EXPECT_FALSE(still_open());

  // A server of the same name: the program's clients open on it.
  ASSERT_TRUE(server.start());
  std::shared_ptr<jack::Client> again = jack::open_client();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(jack_get_sample_rate(again->handle), 0U);
}

// libjack's own errors, kept while a test runs.
class JackErrors {
 public:
  JackErrors() {
    std::lock_guard lock(mutex());
    texts().clear();
    jack_set_error_function(&record);
  }
  ~JackErrors() { jack_set_error_function(&ignore); }
  static std::string all() {
    std::lock_guard lock(mutex());
    std::string out;
    for (const auto& t : texts()) out += t + "\n";
    return out;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& texts() {
    static std::vector<std::string> t;
    return t;
  }
  static void record(const char* text) {
    std::lock_guard lock(mutex());
    texts().emplace_back(text);
  }
  static void ignore(const char*) {}
};

// The server tells its clients of its end one after the other. Once libjack
// has heard of it from one client, an open of another client closes and
// frees every client still open, behind their owners' backs; so while a
// client whose server has gone has not been told yet, no client opens.
TEST(JackClients, NoClientOpensWhileOneWhoseServerHasGoneIsStillBeingToldOfIt) {
  namespace jack = app_lib::audio::jack;
  tsr_test::JackServer server;
  ASSERT_TRUE(server.start());
  JackErrors errors;
  std::shared_ptr<jack::Client> client = jack::open_client();
  ASSERT_NE(client, nullptr);
  // The client's shutdown is held on libjack's thread, as on a loaded machine.
  struct Held {
    std::shared_ptr<jack::Client> client;
    std::atomic<bool> arrived{false};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
  } held;
  held.client = client;
  jack_on_shutdown(
      client->handle,
      [](void* user) {
        auto* h = static_cast<Held*>(user);
        h->arrived.store(true);
        h->released.wait();
        jack::shut_down(h->client);
      },
      &held);
  server.stop();
  for (int i = 0; i < 1000 && !held.arrived.load(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(held.arrived.load()) << "the server's end was not reported";

  EXPECT_FALSE(client->dead.load());
  EXPECT_TRUE(client->dying());
  EXPECT_EQ(jack::open_client(), nullptr);
  EXPECT_FALSE(jack::close_dead_clients(100ms));
  EXPECT_EQ(JackErrors::all().find("clients are still allocated"), std::string::npos) << JackErrors::all();
  ASSERT_TRUE(client->is_open());
  EXPECT_STREQ(jack_get_client_name(client->handle), "Tessiro");

  held.release.set_value();
  EXPECT_TRUE(jack::close_dead_clients(5s));
  EXPECT_FALSE(client->is_open());
}

// A keyboard of its own process (jack_keyboard) on the tests' server, which
// can be stopped (SIGSTOP) and let go on; it closes its client at the end.
class KeyboardProcess {
 public:
  explicit KeyboardProcess(const std::string& name) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = TSR_JACK_KEYBOARD;
    std::string arg = name;
    char* argv[] = {program.data(), arg.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = ::fdopen(out[0], "r");
  }
  ~KeyboardProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::close(to_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    if (from_ != nullptr) std::fclose(from_);
  }
  // Whether its client runs ("ready" came).
  bool ready() {
    char line[256];
    while (pid_ > 0 && from_ != nullptr && std::fgets(line, sizeof line, from_) != nullptr)
      if (std::string_view(line) == "ready\n") return true;
    return false;
  }
  void stop() { ::kill(pid_, SIGSTOP); }
  void go() { ::kill(pid_, SIGCONT); }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  FILE* from_ = nullptr;
};

// Whether the server's frame time, as `client` reads it, stands still for
// `still` (some twenty cycles) or moves, as `moving` asks, within `limit`.
bool frames_become(jack_client_t* client, bool moving, std::chrono::milliseconds still = 100ms,
                   std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  jack_nframes_t last = jack_last_frame_time(client);
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
    const jack_nframes_t now = jack_last_frame_time(client);
    if (now != last) {
      if (moving) return true;
      last = now;
      since = std::chrono::steady_clock::now();
    } else if (!moving && std::chrono::steady_clock::now() - since >= still) {
      return true;
    }
  }
  return false;
}

// The tests' server with a first client of the program, whose owner counts
// the shutdown notices it hears.
struct FirstClient {
  tsr_test::JackServer server;
  std::shared_ptr<app_lib::audio::jack::Client> client;
  std::atomic<int> told{0};
  bool open() {
    if (!server.start() || (client = app_lib::audio::jack::open_client()) == nullptr) return false;
    client->set_shutdown_notice([this] { ++told; });
    return true;
  }
};

// Another program's client that stops in the synchronous server's cycle holds
// the cycle back (the server waits ten times its client timeout for it), and
// the server refuses a client that asks to join meanwhile, after its 5 s wait
// (libjack then takes the server for ended, as below). No client of the
// program opens then: the open answers at once, and nothing is closed.
TEST(JackClients, NoClientOpensWhileTheServersCycleIsHeldBack) {
  namespace jack = app_lib::audio::jack;
  FirstClient f;
  ASSERT_TRUE(f.open());
  const std::shared_ptr<jack::Client>& first = f.client;
  KeyboardProcess keys("tsr-hung-keys");
  ASSERT_TRUE(keys.ready());

  keys.stop();
  ASSERT_TRUE(frames_become(first->handle, false)) << "the server's cycle went on without the stopped client";
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(jack::open_client(), nullptr) << "a client opened while the server's cycle was held back";
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s) << "the open waited on the stalled server";
  EXPECT_TRUE(first->is_open());
  keys.go();
  ASSERT_TRUE(frames_become(first->handle, true));
  std::shared_ptr<jack::Client> next = jack::open_client();
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(first->is_open());
  EXPECT_EQ(f.told.load(), 0);
}

// The sockets of this process that are connected to the server's own.
std::set<int> sockets_to(const std::string& server) {
  const std::string path = "/dev/shm/jack_" + server + "_" + std::to_string(::getuid()) + "_0";
  std::set<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_un peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && peer.sun_family == AF_UNIX &&
        path == peer.sun_path)
      found.insert(fd);
  }
  return found;
}

// A client of the program that its server drops while it runs on (its
// connection broke) is shut down, and from then on libjack takes the server
// for ended: its next open would close and free every client of the process
// behind their owners' backs. The program closes its other clients itself
// first, each owner hearing of it as of a shutdown, and what opens after works.
TEST(JackClients, AClientTheServerDroppedEndsTheOthersAsAShutdownBeforeTheNextOpens) {
  namespace jack = app_lib::audio::jack;
  FirstClient f;
  ASSERT_TRUE(f.open());
  const std::shared_ptr<jack::Client>& first = f.client;
  JackErrors errors;
  const std::set<int> before = sockets_to(f.server.name());
  std::shared_ptr<jack::Client> dropped = jack::open_client();
  ASSERT_NE(dropped, nullptr);
  std::vector<int> its;
  for (const int fd : sockets_to(f.server.name()))
    if (before.count(fd) == 0) its.push_back(fd);
  ASSERT_EQ(its.size(), 1U) << "the new client's connection to the server was not found";
  ::shutdown(its.front(), SHUT_RDWR);
  for (int i = 0; i < 1000 && !dropped->dead.load(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(dropped->dead.load()) << "the dropped client was not shut down";
  EXPECT_EQ(f.told.load(), 0);
  // The dropped client is closed once it may be (its server runs on: 10 s after it died).
  ASSERT_TRUE(jack::close_dead_clients(15s));

  std::shared_ptr<jack::Client> next = jack::open_client();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(JackErrors::all().find("clients are still allocated"), std::string::npos) << JackErrors::all();
  EXPECT_FALSE(first->is_open());
  EXPECT_TRUE(first->dead.load());
  EXPECT_EQ(f.told.load(), 1);
  EXPECT_NE(jack_get_sample_rate(next->handle), 0U);
  // The server is taken for running again: a client opens beside it and it stays.
  std::shared_ptr<jack::Client> beside = jack::open_client();
  ASSERT_NE(beside, nullptr);
  EXPECT_TRUE(next->is_open());
  EXPECT_NE(jack_get_sample_rate(next->handle), 0U);
  EXPECT_EQ(JackErrors::all().find("clients are still allocated"), std::string::npos) << JackErrors::all();
}

// A server that takes connections and never answers them (stopped with
// SIGSTOP): every audio and MIDI call is answered within its limit; once the
// server goes on, the start that was waiting ends and its engine is kept.
TEST(JackAudio, CallsToAServerThatDoesNotAnswerAreAnsweredInTime) {
  tsr_test::JackServer server;
  ASSERT_TRUE(server.start());
  ResourceDir resources;
  const tsr::Result<std::filesystem::path> res(resources.path);
  AudioEngineState state;
  app_lib::audio::EngineOptions options;
  options.start_limit = 1s;
  server.suspend();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(audio_init(state, res, {}, options).error(),
            "audio device unavailable: the sound system did not answer within 1 s");
  EXPECT_EQ(app_lib::midi::commands::midi_list_inputs(1s).error(),
            "MIDI devices unavailable: the sound system did not answer within 1 s");
  app_lib::midi::commands::MidiInputState midi;
  EXPECT_EQ(app_lib::midi::commands::midi_start(midi, state, "tsr-keys:midi_out", false, {}, 1s).error(),
            "MIDI devices unavailable: the sound system did not answer within 1 s");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);

  server.resume();
  for (int i = 0; i < 300 && !engine_handle(state).ok(); ++i) std::this_thread::sleep_for(50ms);
  auto later = audio_init(state, res, {}, options);
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_TRUE(later->already_initialized);
  EXPECT_EQ(later->sample_rate, kRate);
  bool listed = false;
  for (int i = 0; i < 300 && !listed; ++i) {
    listed = app_lib::midi::commands::midi_list_inputs(1s).ok();
    if (!listed) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(listed);
}

// Ending the program while the server hangs: the engine's stop is given up
// after its wait, instead of holding the end for ever.
TEST(JackAudio, TheEngineStopsInTimeWhileTheServerDoesNotAnswer) {
  tsr_test::JackServer server;
  ASSERT_TRUE(server.start());
  ResourceDir resources;
  auto state = std::make_unique<AudioEngineState>();
  ASSERT_TRUE(audio_init(*state, tsr::Result<std::filesystem::path>(resources.path), {}).ok());
  server.suspend();
  const auto t0 = std::chrono::steady_clock::now();
  state.reset();
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(waited, kStopWait + 2s);
  // The server goes on: the stop that was given up ends, before the server does.
  server.resume();
  for (int i = 0; i < 300 && app_lib::audio::audio_device_thread().stuck(0ms); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(app_lib::audio::audio_device_thread().stuck(0ms));
}

// The sender late for its cycles, as on a loaded machine: a connection made
// while the sender is still in a cycle of the old graph joins the running
// graph only at the next cycle, so the notes sent as soon as midi_start
// answers arrive only when it answers once the connection is live.
TEST(JackMidi, NotesReachTheChannelAndAreMonitored) {
  setenv("QV_NO_REVERB", "1", 1);
  tsr_test::JackServer server;
  ASSERT_TRUE(server.start());
  ResourceDir resources;
  AudioEngineState audio;
  ASSERT_TRUE(audio_init(audio, tsr::Result<std::filesystem::path>(resources.path), {}).ok());

  tsr_test::JackTestClient keys("tsr-keys");
  ASSERT_TRUE(keys.ok());
  const std::string out = app_output_port(keys);
  ASSERT_FALSE(out.empty());
  ASSERT_TRUE(keys.record_from(out));
  tsr_test::JackTestClient listener("tsr-listener");
  ASSERT_TRUE(listener.ok());
  ASSERT_TRUE(listener.listen_to(keys.midi_port_name()));

  auto inputs = app_lib::midi::commands::midi_list_inputs();
  ASSERT_TRUE(inputs.ok()) << inputs.error();
  const std::string port = keys.midi_port_name();
  bool listed = false;
  for (const auto& info : inputs.value()) listed = listed || (info.id == port && info.name == port);
  EXPECT_TRUE(listed) << port;

  Inbox events;
  Inbox devices;
  ASSERT_TRUE(app_lib::midi::input::start_hotplug_notifications(
                  [&](const std::string& name, const tsr::json::Value& payload) {
                    devices.add(name + " " + tsr::json::to_string(payload));
                  },
                  200ms)
                  .ok());
  // The port watcher outlives the test: it stops calling into `devices`
  // however the test ends (and a call it began has time to end).
  struct StopNotifications {
    ~StopNotifications() {
      static_cast<void>(app_lib::midi::input::start_hotplug_notifications({}));
      std::this_thread::sleep_for(50ms);
    }
  } stop_notifications;
  app_lib::midi::commands::MidiInputState midi;
  auto missing = app_lib::midi::commands::midi_start(midi, audio, "nope", true, {});
  EXPECT_EQ(missing.error(), "MIDI input 'nope' not found");
  // Each cycle of the sender starts 20 ms late, before it writes what is
  // queued, while midi_start connects: the connection is most likely made
  // while the sender is still in a cycle of the old graph. Then on time again.
  keys.delay_cycles(20ms);
  const std::jthread keep_time([&] {
    std::this_thread::sleep_for(1500ms);
    keys.delay_cycles(0ms);
  });
  auto started = app_lib::midi::commands::midi_start(
      midi, audio, port, true, [&](const tsr::json::Value& event) { events.add(tsr::json::to_string(event)); });
  ASSERT_TRUE(started.ok()) << started.error();

  const auto samples = record_around(
      keys,
      [&] {
        keys.send_midi({0x90, 60, 0});
        keys.send_midi({0x90, 64, 100});
        ASSERT_TRUE(events.wait_for_count(2, 10s))
            << "the second listener heard " << listener.midi_events_heard() << " events; the server reported "
            << keys.xruns() << " late cycles";
      },
      kRate * 4 / 10);
  const auto received = events.items();
  ASSERT_EQ(received.size(), 2U);
  const std::string prefix_off = R"({"kind":"noteOff","note":60,"velocity":0,"deviceId":")" + port + R"(","tsUs":)";
  const std::string prefix_on = R"({"kind":"noteOn","note":64,"velocity":100,"deviceId":")" + port + R"(","tsUs":)";
  EXPECT_EQ(received[0].rfind(prefix_off, 0), 0U) << received[0];
  EXPECT_EQ(received[1].rfind(prefix_on, 0), 0U) << received[1];
  EXPECT_LT(first_sound(samples), samples.size()) << "the monitored note was not heard";

  // Opening and closing another port is announced.
  ASSERT_TRUE(keys.add_extra_port("second_out"));
  EXPECT_TRUE(devices.wait_for_count(1, 15s));
  keys.remove_extra_port();
  EXPECT_TRUE(devices.wait_for_count(2, 15s));
  for (const auto& d : devices.items()) EXPECT_EQ(d, "midi-devices-changed null");

  EXPECT_TRUE(app_lib::midi::commands::midi_stop(midi, audio).ok());
}

// A keyboard whose client closes and opens again under the same name (a
// loose cable, its program started again) between two looks of the device
// watch is announced all the same, and a key it held when it went ends there:
// nothing else will ever let it go.
TEST(JackMidi, AKeyboardGoneAndBackBetweenTwoLooksIsAnnouncedAndItsHeldKeyEndsWhereItWent) {
  tsr_test::JackServer server;
  ASSERT_TRUE(server.start());
  auto keys = std::make_unique<tsr_test::JackTestClient>("tsr-away-keys");
  ASSERT_TRUE(keys->ok());
  const std::string port = keys->midi_port_name();
  Inbox devices;
  // A look every 10 s: what is announced sooner was told by the server.
  ASSERT_TRUE(app_lib::midi::input::start_hotplug_notifications(
                  [&](const std::string& name, const tsr::json::Value&) { devices.add(name); }, 10s)
                  .ok());
  struct StopNotifications {
    ~StopNotifications() {
      static_cast<void>(app_lib::midi::input::start_hotplug_notifications({}));
      std::this_thread::sleep_for(50ms);
    }
  } stop_notifications;
  // The watch sees the server as a listing does.
  ASSERT_TRUE(app_lib::midi::commands::midi_list_inputs().ok());
  AudioEngineState audio;
  app_lib::midi::commands::MidiInputState midi;
  Inbox events;
  ASSERT_TRUE(app_lib::midi::commands::midi_start(midi, audio, port, false, [&](const tsr::json::Value& event) {
                events.add(tsr::json::to_string(event));
              }).ok());
  keys->send_midi({0x90, 67, 100});
  ASSERT_TRUE(events.wait_for_count(1, 10s));

  keys.reset();
  keys = std::make_unique<tsr_test::JackTestClient>("tsr-away-keys");
  ASSERT_TRUE(keys->ok());
  ASSERT_EQ(keys->midi_port_name(), port);
  EXPECT_TRUE(devices.wait_for_count(1, 5s)) << "a keyboard gone and back was not announced";
  ASSERT_TRUE(events.wait_for_count(2, 5s)) << "the key held when the keyboard went was never let go";
  const auto heard = events.items();
  const auto stamp = [](const std::string& event) { return std::stoull(event.substr(event.rfind(':') + 1)); };
  EXPECT_EQ(heard[1].rfind(R"({"kind":"noteOff","note":67,"velocity":0,"deviceId":")" + port + "\",", 0), 0U) << heard[1];
  EXPECT_GE(stamp(heard[1]), stamp(heard[0]));
  EXPECT_TRUE(app_lib::midi::commands::midi_stop(midi, audio).ok());
}

// What a connection heard: per note its time stamps, in arrival order.
class Heard {
 public:
  app_lib::midi::input::EventSender sender() {
    return [this](const tsr::json::Value& e) {
      std::lock_guard lock(mutex_);
      const auto note = static_cast<std::int64_t>(e.find("note")->as_double());
      const std::uint64_t ts = e.find("tsUs")->as_uint();
      if (!stamps_.contains(note)) arrived_[note] = app_lib::midi::input::monotonic_us();
      stamps_[note].push_back(ts);
    };
  }
  std::size_t notes() {
    std::lock_guard lock(mutex_);
    return stamps_.size();
  }
  bool wait_for_notes(std::size_t n, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (notes() < n) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  std::map<std::int64_t, std::vector<std::uint64_t>> stamps() {
    std::lock_guard lock(mutex_);
    return stamps_;
  }
  std::map<std::int64_t, std::uint64_t> arrived() {
    std::lock_guard lock(mutex_);
    return arrived_;
  }

 private:
  std::mutex mutex_;
  std::map<std::int64_t, std::vector<std::uint64_t>> stamps_;
  std::map<std::int64_t, std::uint64_t> arrived_;  // the monotonic clock when each first came
};

struct TimedCase {
  const char* name;
  unsigned period;
  std::chrono::milliseconds hold;  // how long the sender sleeps in every `every`-th cycle
  unsigned every;
  bool reconnect;  // midi_start again halfway through
};

void PrintTo(const TimedCase& c, std::ostream* out) { *out << c.name; }

class JackMidiTiming : public ::testing::TestWithParam<TimedCase> {};

// Messages are timed by their frames: each time stamp lies from the first as
// far as its frame does from the first frame, within a cycle, across cycles
// and seconds later. Also while the server falls far behind its rate (a
// client that sleeps in its process cycle now and then holds the
// synchronous server back), and across a connection made again to the
// same port, whose messages keep the times of the one before.
TEST_P(JackMidiTiming, EachMessageIsTimedByItsFrame) {
  const TimedCase c = GetParam();
  tsr_test::JackServer server;
  ASSERT_TRUE(server.start(c.period));
  tsr_test::JackTestClient keys("tsr-keys");
  ASSERT_TRUE(keys.ok());
  Heard heard;
  app_lib::midi::commands::MidiInputState midi;
  AudioEngineState audio;
  auto started = app_lib::midi::commands::midi_start(midi, audio, keys.midi_port_name(), false, heard.sender());
  ASSERT_TRUE(started.ok()) << started.error();
  // Frames at the edges of cycles of both lengths, then every 100 ms for two seconds.
  std::vector<std::uint64_t> frames = {0, 1, 255, 256, 257, 300, 511, 512, 1023, 1024, 1500, 2047, 2048};
  for (std::uint64_t f = 4800; f <= 96000; f += 4800) frames.push_back(f);
  frames.push_back(96001);
  std::vector<tsr_test::JackTestClient::Timed> passage;
  for (std::size_t i = 0; i < frames.size(); ++i)
    passage.push_back({frames[i], {0x90, static_cast<std::uint8_t>(20 + i), 100}});
  keys.delay_cycles(c.hold, c.every);
  const auto t0 = std::chrono::steady_clock::now();
  std::future<bool> played = std::async(std::launch::async, [&] { return keys.play(passage, 60s); });
  if (c.reconnect) {
    ASSERT_TRUE(heard.wait_for_notes(frames.size() / 2, 30s)) << "half the notes did not arrive";
    auto again = app_lib::midi::commands::midi_start(midi, audio, keys.midi_port_name(), false, heard.sender());
    ASSERT_TRUE(again.ok()) << again.error();
  }
  ASSERT_TRUE(played.get()) << "the passage did not go out";
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  keys.delay_cycles(0ms);
  ASSERT_TRUE(heard.wait_for_notes(frames.size(), 10s)) << "the notes did not all arrive";
  EXPECT_TRUE(app_lib::midi::commands::midi_stop(midi, audio).ok());

  const auto stamps = heard.stamps();
  const std::uint64_t first = stamps.at(20).front();
  double worst = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& mine = stamps.at(static_cast<std::int64_t>(20 + i));
    const double played_us = static_cast<double>(frames[i]) * 1e6 / kRate;
    const double stamped_us = static_cast<double>(mine.front()) - static_cast<double>(first);
    worst = std::max(worst, std::fabs(stamped_us - played_us));
    EXPECT_NEAR(stamped_us, played_us, 1000.0) << "frame " << frames[i];
    // Heard by both connections while they overlap: the same time.
    for (const std::uint64_t again : mine) EXPECT_EQ(again, mine.front()) << "frame " << frames[i];
  }
  // The reference lies on the system's monotonic clock, near when the first note came.
  EXPECT_LT(std::fabs(static_cast<double>(heard.arrived().at(20)) - static_cast<double>(first)), 2e6);
  std::printf("%s: %lld frames a second; time stamps against frames: at most %lld us off\n", c.name,
              static_cast<long long>(std::llround(static_cast<double>(frames.back()) / seconds)),
              static_cast<long long>(std::llround(worst)));
}

INSTANTIATE_TEST_SUITE_P(
    Cycles, JackMidiTiming,
    ::testing::Values(TimedCase{"OnTimeAt1024", 1024, 0ms, 1, false},
                      TimedCase{"HeldBackAt256", 256, 25ms, 6, false},
                      TimedCase{"HeldBackAt256AndConnectedAgain", 256, 25ms, 6, true}),
    [](const ::testing::TestParamInfo<TimedCase>& param) { return std::string(param.param.name); });

}  // namespace
