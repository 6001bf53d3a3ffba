/*
 * Runs a JACK server as a child process and gives tests a client of it that records audio, counts
 * incoming MIDI events and xruns, and sends MIDI of its own. The server object has to exist before
 * a client opens, because its constructor sets the environment that tells libjack which server to
 * use. Once the client is activated, the work happens in the process callback on JACK's thread.
 * Test threads hand MIDI to it under a mutex, and it reports back through atomics that the waiting
 * methods poll until a deadline.
 */
#include "jack_test_client.hpp"

#include "app_lib/audio/jack_client.hpp"
#include "app_lib/audio/output_backend.hpp"

#include <fcntl.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <thread>
#include <utility>

namespace tsr_test {

namespace {

void quiet(const char*) {}

// The test's own clients open and close in the order of the program's
// (libjack keeps one connection to a server per process).
using Order = std::lock_guard<std::recursive_mutex>;

// Opening a client is the probe: JackNoStartServer makes the open fail while no server answers,
// instead of launching one. The probe client is closed at once, so repeated polling leaves nothing
// behind.
bool server_answers() {
  Order order(app_lib::audio::jack_client_mutex());
  jack_status_t status{};
  jack_client_t* c = jack_client_open("tsr-probe", JackNoStartServer, &status);
  if (c == nullptr) return false;
  jack_client_close(c);
  return true;
}

}  // namespace

JackServer::JackServer(std::string name) : name_(std::move(name)) {
  // These handlers and the environment variables below are process-wide, so they also affect the
  // program's own JACK clients in the same test process.
  jack_set_error_function(&quiet);
  jack_set_info_function(&quiet);
  setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
}

JackServer::~JackServer() { stop(); }

// With a child already recorded in pid_ this answers true at once, without probing it or applying
// a different period. Otherwise true means that a client could be opened, not merely that the fork
// succeeded.
bool JackServer::start(unsigned period) {
  if (pid_ > 0) return true;
  const char* sandbox = std::getenv("TSR_JACK_SANDBOX");
  if (sandbox == nullptr || std::string_view(sandbox) != "1") {
    std::fprintf(stderr, "the JACK server of the tests starts only under tests/jack-sandbox.sh\n");
    return false;
  }
  // As a restart by hand would, a server of the same name starts once the
  // program has closed what the last one shut down (see jack_client.hpp).
  if (!app_lib::audio::jack::close_dead_clients(std::chrono::seconds(10))) {
    std::fprintf(stderr, "the program's dead JACK clients were not closed within 10 s\n");
    return false;
  }
  std::vector<std::string> args = {TSR_JACKD, "-n", name_, "--no-realtime", "-S", "-t", "5000", "-d", "dummy", "-r", "48000", "-p", std::to_string(period)};
  std::vector<char*> argv;
  // The pointers refer to the strings inside args, so args must not change or go away before
  // execv.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Taken before the fork, so that the child can compare it with its current parent.
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // The server ends with the test process, however that ends (also while suspended).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test process died before prctl took effect, no death signal would come; a changed
    // parent pid reveals that case.
    if (getppid() != parent) _exit(1);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execv(TSR_JACKD, argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process.
    _exit(127);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (server_answers()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Also reaps a child that ended early, for example after a failed execv, and resets pid_ so that
  // start can be called again.
  stop();
  return false;
}

void JackServer::suspend() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void JackServer::resume() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

void JackServer::stop() {
  if (pid_ <= 0) return;
  // A suspended process would not act on SIGTERM until it is continued, so SIGCONT goes first.
  kill(pid_, SIGCONT);
  kill(pid_, SIGTERM);
  // A clean exit gives the server's registry slot back; a loaded machine may need a while.
  for (int i = 0; i < 500; ++i) {
    int status = 0;
    // WNOHANG keeps each look short: 500 rounds of 20 ms give the server about 10 s before
    // SIGKILL.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

JackTestClient::JackTestClient(const std::string& name) {
  Order order(app_lib::audio::jack_client_mutex());
  // A client opened beside the program's dead ones would join the dead server's state.
  if (!app_lib::audio::jack::close_dead_clients(std::chrono::seconds(10))) return;
  jack_status_t status{};
  client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
  if (client_ == nullptr) return;
  audio_in_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  midi_out_ = jack_port_register(client_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  midi_in_ = jack_port_register(client_, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  // Ports and callbacks are set up before jack_activate, because process may run as soon as the
  // client is active and uses all three ports.
  jack_set_process_callback(client_, &JackTestClient::process, this);
  jack_set_xrun_callback(client_, &JackTestClient::on_xrun, this);
  if (audio_in_ == nullptr || midi_out_ == nullptr || midi_in_ == nullptr || jack_activate(client_) != 0) {
    jack_client_close(client_);
    client_ = nullptr;
  }
}

JackTestClient::~JackTestClient() {
  Order order(app_lib::audio::jack_client_mutex());
  if (client_ != nullptr) {
    // Deactivating ends the process calls before the members they use are destroyed.
    jack_deactivate(client_);
    jack_client_close(client_);
  }
}

// Succeeds only when the connection is also visible on the input port itself, since jack_connect
// can return before that. A refused connection fails at once; one that never shows up fails after
// 10 s.
bool JackTestClient::connect_live(jack_port_t* input, const std::string& source) {
  if (jack_connect(client_, source.c_str(), jack_port_name(input)) != 0) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (jack_port_connected_to(input, source.c_str()) == 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool JackTestClient::record_from(const std::string& source) { return connect_live(audio_in_, source); }

bool JackTestClient::listen_to(const std::string& source) { return connect_live(midi_in_, source); }

int JackTestClient::on_xrun(void* user) {
  static_cast<JackTestClient*>(user)->xruns_.fetch_add(1);
  return 0;
}

std::vector<std::string> JackTestClient::ports(const std::string& pattern) const {
  std::vector<std::string> out;
  const char** names = jack_get_ports(client_, pattern.c_str(), nullptr, 0);
  if (names == nullptr) return out;
  for (const char** n = names; *n != nullptr; ++n) out.emplace_back(*n);
  // The array belongs to libjack and is released with jack_free; the names were copied into
  // strings before that.
  jack_free(static_cast<void*>(names));
  return out;
}

std::string JackTestClient::midi_port_name() const { return jack_port_name(midi_out_); }

void JackTestClient::send_midi(std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(midi_mutex_);
  pending_.push_back(std::move(bytes));
}

// Blocks until process has written the last event of the passage or the limit passes. A false
// answer does not withdraw the passage: it stays queued or goes on playing.
bool JackTestClient::play(std::vector<Timed> passage, std::chrono::milliseconds limit) {
  {
    std::lock_guard lock(midi_mutex_);
    next_passage_ = std::move(passage);
    passage_waiting_ = true;
    played_.store(false);
  }
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!played_.load()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool JackTestClient::wait_for_listener(std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (jack_port_connected(midi_out_) == 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool JackTestClient::add_extra_port(const std::string& short_name) {
  extra_ = jack_port_register(client_, short_name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  return extra_ != nullptr;
}

void JackTestClient::remove_extra_port() {
  if (extra_ != nullptr) jack_port_unregister(client_, extra_);
  extra_ = nullptr;
}

bool JackTestClient::wait_for_frames(std::size_t frames, std::chrono::milliseconds timeout) const {
  const auto until = std::chrono::steady_clock::now() + timeout;
  // process stops recording at kCapacity, so a larger request is capped; otherwise it could only
  // time out.
  while (written_.load() < std::min(frames, kCapacity)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::vector<float> JackTestClient::recording(std::size_t from) const {
  const std::size_t n = std::min(written_.load(), kCapacity);
  if (from >= n) return {};
  return std::vector<float>(samples_.begin() + static_cast<std::ptrdiff_t>(from),
                            samples_.begin() + static_cast<std::ptrdiff_t>(n));
}

int JackTestClient::process(jack_nframes_t frames, void* user) {
  auto* self = static_cast<JackTestClient*>(user);
  // The counter advances only while a delay is set. With delay_every_ at 4, counts 4, 8 and 12
  // sleep; delay_every_ must not be zero.
  if (const std::int64_t delay = self->delay_us_.load(); delay > 0 && ++self->cycles_ % self->delay_every_.load() == 0)
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
  const auto* in = static_cast<const float*>(jack_port_get_buffer(self->audio_in_, frames));
  const std::size_t at = self->written_.load();
  // Once the recording is full this is 0, and later cycles copy nothing while MIDI goes on.
  const std::size_t n = std::min<std::size_t>(frames, kCapacity - at);
  std::copy(in, in + n, self->samples_.begin() + static_cast<std::ptrdiff_t>(at));
  // Stored after the copy, so a reader that sees the new count finds those samples already
  // written.
  self->written_.store(at + n);
  self->heard_.fetch_add(jack_midi_get_event_count(jack_port_get_buffer(self->midi_in_, frames)));
  void* midi = jack_port_get_buffer(self->midi_out_, frames);
  // JACK requires the output buffer to be cleared in each cycle before events are written to it.
  jack_midi_clear_buffer(midi);
  const jack_nframes_t cycle = jack_last_frame_time(self->client_);
  // The audio thread must not wait for a test thread. If the lock is taken, new MIDI stays queued
  // until a later cycle, while a passage already playing continues below.
  std::unique_lock lock(self->midi_mutex_, std::try_to_lock);
  if (lock.owns_lock()) {
    // Written at offset 0 and ahead of the passage, as JACK wants events in order of time within a
    // cycle.
    for (const auto& m : self->pending_) jack_midi_event_write(midi, 0, m.data(), m.size());
    self->pending_.clear();
    if (self->passage_waiting_) {
      self->passage_ = std::move(self->next_passage_);
      self->next_passage_.clear();
      self->passage_waiting_ = false;
      self->passage_at_ = 0;
      self->passage_start_ = cycle;
      self->playing_ = true;
    }
  }
  if (self->playing_) {
    // Frame times wrap around; their differences do not.
    const std::uint64_t from = static_cast<jack_nframes_t>(cycle - self->passage_start_);
    auto& passage = self->passage_;
    // Takes the events due in this cycle: with from 512 and 256 frames, frame 600 goes out at
    // offset 88 and frame 768 waits. The passage must be sorted by frame, because the loop stops
    // at the first later event.
    for (; self->passage_at_ < passage.size() && passage[self->passage_at_].frame < from + frames; ++self->passage_at_) {
      const Timed& m = passage[self->passage_at_];
      // An event whose time has already passed, say after skipped cycles, goes out at offset 0
      // instead of wrapping to a huge offset.
      const auto offset = static_cast<jack_nframes_t>(m.frame > from ? m.frame - from : 0);
      jack_midi_event_write(midi, offset, m.bytes.data(), m.bytes.size());
    }
    // An empty passage ends here in the same cycle that picked it up.
    if (self->passage_at_ >= passage.size()) {
      self->playing_ = false;
      self->played_.store(true);
    }
  }
  return 0;
}

// Peak of the samples in [from, to) relative to full scale: 0.5 gives about -6.02 dB. The end is
// clamped to the recording, and silence or an empty range gives minus infinity.
double peak_db(const std::vector<float>& samples, std::size_t from, std::size_t to) {
  float peak = 0.0F;
  for (std::size_t i = from; i < std::min(to, samples.size()); ++i) peak = std::max(peak, std::fabs(samples[i]));
  if (peak == 0.0F) return -std::numeric_limits<double>::infinity();
  return 20.0 * std::log10(static_cast<double>(peak));
}

}  // namespace tsr_test
