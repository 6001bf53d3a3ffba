#pragma once
// Real-device tests: a private JACK server with the dummy driver, and a small
// JACK client that records one audio input and sends MIDI from its own ports.

#include <jack/jack.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tsr_test {

// `jackd -n tessiro-tests --no-realtime -S -d dummy -r 48000 -p <period>`; JACK_DEFAULT_SERVER
// names it for every client of this process. The server is synchronous
// (-S): a client late for its cycle delays the cycle. An asynchronous server
// starts the next cycle on time and runs the whole graph again, so a sender
// clears and rewrites its MIDI buffer before a late receiver read it, and
// the receiver loses or doubles those events (a loaded machine makes
// clients late; the tests' own clients do it on purpose). Stopped (and
// waited for) on destruction. It starts only inside tests/jack-sandbox.sh, where the
// server and its clients have a JACK world of their own (the machine's other
// JACK users can neither block them nor be blocked by them).
class JackServer {
 public:
  static constexpr const char* kName = "tessiro-tests";
  explicit JackServer(std::string name = kName);
  ~JackServer();
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  // Starts the server (cycles of `period` frames) and waits until it takes
  // clients; false when it does not, or when this process runs outside the
  // sandbox.
  bool start(unsigned period = 256);
  void stop();
  // Stops the server's process (SIGSTOP) and lets it go on (SIGCONT): a
  // server that takes connections and never answers them.
  void suspend();
  void resume();
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  pid_t pid_ = -1;
};

class JackTestClient {
 public:
  static constexpr std::size_t kCapacity = 48000 * 20;

  explicit JackTestClient(const std::string& name);
  ~JackTestClient();
  bool ok() const { return client_ != nullptr; }

  // Connects `source` (another client's output port) to the recording input
  // and waits until the server's running graph carries the connection (the
  // server takes it in at the start of a later cycle).
  bool record_from(const std::string& source);
  // Makes every `every`-th process cycle of this client take `delay` longer
  // (a client that is late for its cycles, as on a loaded machine; the
  // synchronous server holds the cycle back for it).
  void delay_cycles(std::chrono::milliseconds delay, unsigned every = 1) {
    delay_every_.store(every == 0 ? 1 : every);
    delay_us_.store(delay.count() * 1000);
  }
  // Full names of the ports that match a JACK port-name pattern (a regular expression).
  std::vector<std::string> ports(const std::string& pattern) const;
  // The full name of the MIDI output port ("<client>:midi_out").
  std::string midi_port_name() const;
  // Queues one MIDI message for the next process cycle.
  void send_midi(std::vector<std::uint8_t> bytes);
  // One MIDI message of a played passage, `frame` frames after its start.
  struct Timed {
    std::uint64_t frame;
    std::vector<std::uint8_t> bytes;
  };
  // Plays a passage (in order of its frames): it starts at the first frame
  // of the next process cycle, and each message goes out in the cycle and at
  // the frame it falls on. Answers once all of it went out, false when that
  // takes longer than `limit`.
  bool play(std::vector<Timed> passage, std::chrono::milliseconds limit);
  // Waits until another client's input is connected to the MIDI output;
  // false when none is within `limit`.
  bool wait_for_listener(std::chrono::milliseconds limit) const;
  // Connects `source` (a MIDI output port) to this client's MIDI input and
  // waits until the running graph carries the connection; from then on the
  // events that arrive there are counted.
  bool listen_to(const std::string& source);
  std::size_t midi_events_heard() const { return heard_.load(); }
  // Cycles the server reported late (xruns) since this client opened.
  std::size_t xruns() const { return xruns_.load(); }
  // Registers or removes a second MIDI output port.
  bool add_extra_port(const std::string& short_name);
  void remove_extra_port();

  // Frames recorded so far, and a copy of them from `from`.
  std::size_t recorded_frames() const { return written_.load(); }
  // Waits until `frames` frames are recorded in all; false when the timeout passes first.
  bool wait_for_frames(std::size_t frames, std::chrono::milliseconds timeout) const;
  std::vector<float> recording(std::size_t from = 0) const;

 private:
  // Connects `source` to one of this client's inputs and waits until the
  // server's running graph carries the connection.
  bool connect_live(jack_port_t* input, const std::string& source);
  static int process(jack_nframes_t frames, void* self);
  static int on_xrun(void* self);

  jack_client_t* client_ = nullptr;
  jack_port_t* audio_in_ = nullptr;
  jack_port_t* midi_out_ = nullptr;
  jack_port_t* extra_ = nullptr;
  jack_port_t* midi_in_ = nullptr;
  std::atomic<std::size_t> heard_{0};
  std::atomic<std::size_t> xruns_{0};
  std::vector<float> samples_ = std::vector<float>(kCapacity, 0.0F);
  std::atomic<std::size_t> written_{0};
  std::atomic<std::int64_t> delay_us_{0};
  std::atomic<unsigned> delay_every_{1};
  unsigned cycles_ = 0;  // the process thread's
  std::mutex midi_mutex_;
  std::vector<std::vector<std::uint8_t>> pending_;
  std::vector<Timed> next_passage_;  // under midi_mutex_, with:
  bool passage_waiting_ = false;
  // The passage being played: only the process thread touches these.
  std::vector<Timed> passage_;
  std::size_t passage_at_ = 0;
  jack_nframes_t passage_start_ = 0;
  bool playing_ = false;
  std::atomic<bool> played_{true};
};

// Peak and RMS level in dBFS of a stretch of samples (-inf for silence).
double peak_db(const std::vector<float>& samples, std::size_t from, std::size_t to);

}  // namespace tsr_test
