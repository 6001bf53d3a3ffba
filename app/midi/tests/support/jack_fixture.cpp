// A private JACK server with the dummy driver and a client that sends MIDI,
// for tests that run the application as a separate process:
//   jack_fixture [--period FRAMES] [--name NAME]
// (cycles of 256 frames and the tests' server name unless given; a test that
// runs servers one after the other names each its own).
// It prints "port <MIDI output port>" and then "ready" on standard output.
// Each line on standard input:
//   "midi <byte> <byte> ..." (decimal or 0x hex) sends one MIDI message in
//     the next cycle, then prints "sent";
//   "play <frame>:<byte>,<byte>,... ..." plays a passage: each message at
//     its frame counted from the first frame of the next cycle, then prints
//     "played" (or "error the passage did not go out" after 60 s);
//   "listened" answers "listened" once another client's input is connected
//     to the MIDI output (or "error no listener" after 30 s);
//   "hold <ms> <every>" makes the sending client sleep <ms> in every
//     <every>-th cycle, which holds the (synchronous) server back ("hold 0 1"
//     ends it), then prints "held".
// At the end of standard input everything is stopped. Exits with 1 when the
// server does not start.

#include <chrono>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "jack_test_client.hpp"

namespace {

// Bytes written "0x90,60,100" (decimal or 0x hex); none when one does not read.
std::optional<std::vector<std::uint8_t>> read_bytes(std::istream& words, char separator) {
  std::vector<std::uint8_t> bytes;
  std::string word;
  while (std::getline(words, word, separator)) {
    if (word.empty()) continue;
    try {
      bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 0)));
    } catch (...) {
      return std::nullopt;
    }
  }
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned period = 256;
  std::string name = tsr_test::JackServer::kName;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) == "--period") period = static_cast<unsigned>(std::stoul(argv[i + 1]));
    if (std::string_view(argv[i]) == "--name") name = argv[i + 1];
  }
  tsr_test::JackServer server(name);
  if (!server.start(period)) {
    std::cout << "error jackd did not start" << std::endl;
    return 1;
  }
  tsr_test::JackTestClient keys("tsr-e2e-keys");
  if (!keys.ok()) {
    std::cout << "error the MIDI client did not open" << std::endl;
    return 1;
  }
  std::cout << "server " << server.name() << std::endl;
  std::cout << "port " << keys.midi_port_name() << std::endl;
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "midi") {
      if (const auto bytes = read_bytes(words, ' ')) keys.send_midi(*bytes);
      std::cout << "sent" << std::endl;
    } else if (command == "play") {
      std::vector<tsr_test::JackTestClient::Timed> passage;
      std::string note;
      while (words >> note) {
        const auto colon = note.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream rest(note.substr(colon + 1));
        const auto bytes = read_bytes(rest, ',');
        try {
          if (bytes) passage.push_back({std::stoull(note.substr(0, colon)), *bytes});
        } catch (...) {
          // A frame that does not read: the message is left out.
        }
      }
      const bool played = keys.play(std::move(passage), std::chrono::seconds(60));
      std::cout << (played ? "played" : "error the passage did not go out") << std::endl;
    } else if (command == "hold") {
      long ms = 0;
      unsigned every = 1;
      words >> ms >> every;
      keys.delay_cycles(std::chrono::milliseconds(words ? ms : 0), every);
      std::cout << "held" << std::endl;
    } else if (command == "listened") {
      std::cout << (keys.wait_for_listener(std::chrono::seconds(30)) ? "listened" : "error no listener") << std::endl;
    }
  }
  return 0;
}
