#pragma once
// A small MIDI message parser: one complete message per call, as the MIDI
// input delivers them.

#include <cstdint>
#include <optional>
#include <span>

namespace app_lib::midi {

struct MidiMessage {
  enum class Kind : std::uint8_t { NoteOff, NoteOn, Other };
  Kind kind = Kind::Other;
  std::uint8_t channel = 0;
  std::uint8_t data1 = 0;  // the note of a note message
  std::uint8_t data2 = 0;  // its velocity
};

// Nothing when the bytes are not one well-formed message: no status byte, a
// data byte of 128 or more, or a length that does not fit the status.
std::optional<MidiMessage> parse_midi_message(std::span<const std::uint8_t> bytes);

}  // namespace app_lib::midi
