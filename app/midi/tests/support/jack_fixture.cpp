// A private JACK server with the dummy driver and a client that sends MIDI,
// for tests that run the application as a separate process. It prints
// "port <MIDI output port>" and then "ready" on standard output; each line
// "midi <byte> <byte> ..." (decimal or 0x hex) on standard input is sent as
// one MIDI message; at the end of standard input everything is stopped.
// Exits with 1 when the server does not start.

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "jack_test_client.hpp"

int main() {
  tsr_test::JackServer server;
  if (!server.start()) {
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
    if (command != "midi") continue;
    std::vector<std::uint8_t> bytes;
    std::string word;
    while (words >> word) {
      try {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 0)));
      } catch (...) {
        bytes.clear();
        break;
      }
    }
    if (!bytes.empty()) keys.send_midi(bytes);
    std::cout << "sent" << std::endl;
  }
  return 0;
}
