// A MIDI keyboard on a JACK server that runs already (the one
// JACK_DEFAULT_SERVER names), as a process of its own: it can be stopped
// (SIGSTOP) and let go on apart from the server and from the program that
// listens to it.
//   jack_keyboard NAME
// It opens the client NAME with the MIDI output "midi_out" and prints
// "port NAME:midi_out" and then "ready" on standard output.
// Each line on standard input:
//   "listened" answers "listened" once another client's input is connected
//     to the output (or "error no listener" after 30 s);
//   "steady <every ms> <held ms> <pitch> ..." plays from the next cycle on a
//     note every <every ms>, each held <held ms>, the pitches in turn, timed by
//     the server's frames, until "quiet"; answers "playing". A note whose
//     time went by while the keyboard was stopped or away is not played, and
//     a key held then comes up once it runs again, as with a player who paused;
//   "quiet" stops the steady notes once the one sounding is let go and
//     answers "quiet <pitch>,<pitch>,..." with every note played since "steady";
//   "press <pitch>" strikes a key and holds it (answers "pressed");
//   "play <pitch>:<down ms>:<up ms> ..." plays a passage from the next cycle
//     on, each key struck and let go at its times, timed by the server's
//     frames (events at one time in the order listed, a key's release after
//     its strike), and answers "played <pitch>,<pitch>,..." with the keys
//     struck once the last is let go (or "error the passage did not end"
//     after its length and 30 s); a cycle in which the keyboard played
//     nothing (stopped, or kept from its state) holds the rest of the
//     passage back by as much, keeping the times between its keys;
//   "away <ms>" closes the client (a key held stays down: no release is
//     sent) and opens it again with the same names <ms> later, then answers
//     "back" (or "error the client did not open again").
// At the end of standard input it closes its client.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

void quiet(const char*) {}

struct TimedMessage {
  std::uint64_t frame = 0;  // from the passage's start
  std::uint8_t bytes[3] = {};
};

struct Passage {
  std::vector<TimedMessage> events;  // in time order
};

struct Steady {
  std::uint64_t every = 0;  // frames
  std::uint64_t held = 0;   // frames
  std::vector<std::uint8_t> pitches;
};

class Keyboard {
 public:
  explicit Keyboard(std::string name) : name_(std::move(name)) {}
  ~Keyboard() { close(); }

  bool open() {
    {
      // A note that sounded when the keyboard went away is never let go.
      std::lock_guard lock(mutex_);
      if (sounding_) {
        sounding_.reset();
        ++index_;
      }
    }
    jack_status_t status{};
    client_ = jack_client_open(name_.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
    if (client_ == nullptr) return false;
    out_ = jack_port_register(client_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, &Keyboard::process, this);
    if (out_ == nullptr || jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
      return false;
    }
    return true;
  }

  void close() {
    if (client_ == nullptr) return;
    jack_deactivate(client_);
    jack_client_close(client_);
    client_ = nullptr;
  }

  std::string port() const { return jack_port_name(out_); }
  jack_nframes_t rate() const { return jack_get_sample_rate(client_); }

  bool listened(std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (jack_port_connected(out_) == 0) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  void steady(Steady s) {
    std::lock_guard lock(mutex_);
    next_ = std::move(s);
    stopping_ = false;
    played_.clear();
  }

  // Once the note sounding is let go: the pitches played.
  std::vector<std::uint8_t> quiet(std::chrono::milliseconds limit) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (!steady_ && !next_) return played_;
      }
      if (std::chrono::steady_clock::now() >= until) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  void press(std::uint8_t pitch) {
    std::lock_guard lock(mutex_);
    pending_.push_back({0x90, pitch, 100});
  }

  // Plays the passage and waits until its last event is sent; false when that has not come by `limit`
  // after the event's time. How far it has come is read without the lock: a process cycle that could
  // not take the lock would play nothing.
  bool play(Passage passage, std::chrono::milliseconds limit) {
    const auto length = std::chrono::milliseconds(passage.events.empty() ? 0 : passage.events.back().frame * 1000 / rate());
    const std::size_t count = passage.events.size();
    {
      std::lock_guard lock(mutex_);
      passage_ = std::move(passage);
      passage_start_.reset();
      passage_next_.store(0);
    }
    const auto until = std::chrono::steady_clock::now() + length + limit;
    while (passage_next_.load() < count) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

 private:
  static int process(jack_nframes_t frames, void* user) {
    static_cast<Keyboard*>(user)->cycle(frames);
    return 0;
  }

  void cycle(jack_nframes_t frames) {
    void* buffer = jack_port_get_buffer(out_, frames);
    jack_midi_clear_buffer(buffer);
    const jack_nframes_t first = jack_last_frame_time(client_);
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    for (const auto& m : pending_) jack_midi_event_write(buffer, 0, m.data(), m.size());
    pending_.clear();
    if (std::size_t next = passage_next_.load(); next < passage_.events.size()) {
      if (!passage_start_) passage_start_ = first;
      std::uint64_t from = static_cast<jack_nframes_t>(first - *passage_start_);
      // A cycle that played nothing (the process thread kept from the lock) holds the passage back
      // as a player who paused: what comes after keeps its times to what came before.
      if (const std::uint64_t due = passage_.events[next].frame; due < from) {
        *passage_start_ += static_cast<jack_nframes_t>(from - due);
        from = due;
      }
      for (; next < passage_.events.size(); ++next) {
        const TimedMessage& m = passage_.events[next];
        if (m.frame >= from + frames) break;
        jack_midi_event_write(buffer, static_cast<jack_nframes_t>(m.frame - from), m.bytes, 3);
      }
      passage_next_.store(next);
    }
    if (next_) {
      steady_ = std::move(next_);
      next_.reset();
      start_ = first;
      index_ = 0;
      sounding_.reset();
    }
    if (!steady_) return;
    // Frame times wrap around; their differences do not.
    const std::uint64_t from = static_cast<jack_nframes_t>(first - start_);
    const std::uint64_t to = from + frames;
    for (;;) {
      if (sounding_) {
        const std::uint64_t release = index_ * steady_->every + steady_->held;
        if (release >= to) break;
        // A key whose release time went by while the keyboard did not run comes up now.
        const std::uint8_t off[] = {0x80, *sounding_, 64};
        jack_midi_event_write(buffer, static_cast<jack_nframes_t>(release > from ? release - from : 0), off, 3);
        sounding_.reset();
        ++index_;
        continue;
      }
      if (stopping_) {
        steady_.reset();
        break;
      }
      const std::uint64_t strike = index_ * steady_->every;
      if (strike >= to) break;
      const std::uint8_t pitch = steady_->pitches[index_ % steady_->pitches.size()];
      if (strike < from) {
        // Its time went by while the keyboard did not run.
        ++index_;
        continue;
      }
      const std::uint8_t on[] = {0x90, pitch, 100};
      jack_midi_event_write(buffer, static_cast<jack_nframes_t>(strike - from), on, 3);
      played_.push_back(pitch);
      sounding_ = pitch;
    }
  }

  std::string name_;
  jack_client_t* client_ = nullptr;
  jack_port_t* out_ = nullptr;
  std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> pending_;
  std::optional<Steady> next_;
  bool stopping_ = false;
  std::vector<std::uint8_t> played_;
  Passage passage_;
  std::atomic<std::size_t> passage_next_ = 0;
  std::optional<jack_nframes_t> passage_start_;
  // The process thread's, under mutex_:
  std::optional<Steady> steady_;
  jack_nframes_t start_ = 0;
  std::uint64_t index_ = 0;
  std::optional<std::uint8_t> sounding_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: jack_keyboard NAME" << std::endl;
    return 2;
  }
  jack_set_error_function(&quiet);
  jack_set_info_function(&quiet);
  Keyboard keys(argv[1]);
  if (!keys.open()) {
    std::cout << "error the client did not open" << std::endl;
    return 1;
  }
  std::cout << "port " << keys.port() << std::endl;
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "listened") {
      std::cout << (keys.listened(std::chrono::seconds(30)) ? "listened" : "error no listener") << std::endl;
    } else if (command == "steady") {
      long every_ms = 0;
      long held_ms = 0;
      words >> every_ms >> held_ms;
      Steady s;
      s.every = static_cast<std::uint64_t>(every_ms) * keys.rate() / 1000;
      s.held = static_cast<std::uint64_t>(held_ms) * keys.rate() / 1000;
      unsigned pitch = 0;
      while (words >> pitch) s.pitches.push_back(static_cast<std::uint8_t>(pitch));
      if (s.pitches.empty() || s.every == 0 || s.held >= s.every) {
        std::cout << "error steady needs <every ms> <held ms> <pitch> ..." << std::endl;
        continue;
      }
      keys.steady(std::move(s));
      std::cout << "playing" << std::endl;
    } else if (command == "quiet") {
      std::string list;
      for (const std::uint8_t p : keys.quiet(std::chrono::seconds(30))) list += (list.empty() ? "" : ",") + std::to_string(p);
      std::cout << "quiet " << list << std::endl;
    } else if (command == "press") {
      unsigned pitch = 60;
      words >> pitch;
      keys.press(static_cast<std::uint8_t>(pitch));
      std::cout << "pressed" << std::endl;
    } else if (command == "play") {
      struct Key {
        unsigned pitch;
        long down;
        long up;
      };
      std::vector<Key> keys_played;
      std::string word;
      bool bad = false;
      while (words >> word) {
        Key k{};
        char c1 = 0;
        char c2 = 0;
        std::istringstream triple(word);
        if (!(triple >> k.pitch >> c1 >> k.down >> c2 >> k.up) || c1 != ':' || c2 != ':' || k.pitch > 127 || k.down < 0 || k.up < k.down) {
          bad = true;
          break;
        }
        keys_played.push_back(k);
      }
      if (bad || keys_played.empty()) {
        std::cout << "error play needs <pitch>:<down ms>:<up ms> ..." << std::endl;
        continue;
      }
      // Each key's strike and release, at one time in the order listed with a strike before its release.
      struct Timed {
        long ms;
        TimedMessage message;
      };
      std::vector<Timed> timed;
      for (const Key& k : keys_played) {
        const auto at = [&](long ms) { return static_cast<std::uint64_t>(ms) * keys.rate() / 1000; };
        timed.push_back({k.down, {at(k.down), {0x90, static_cast<std::uint8_t>(k.pitch), 100}}});
        timed.push_back({k.up, {at(k.up), {0x80, static_cast<std::uint8_t>(k.pitch), 64}}});
      }
      std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.ms < b.ms; });
      Passage passage;
      for (const Timed& t : timed) passage.events.push_back(t.message);
      if (!keys.play(std::move(passage), std::chrono::seconds(30))) {
        std::cout << "error the passage did not end" << std::endl;
        continue;
      }
      std::string list;
      for (const Key& k : keys_played) list += (list.empty() ? "" : ",") + std::to_string(k.pitch);
      std::cout << "played " << list << std::endl;
    } else if (command == "away") {
      long ms = 0;
      words >> ms;
      keys.close();
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      std::cout << (keys.open() ? "back" : "error the client did not open again") << std::endl;
    }
  }
  return 0;
}
