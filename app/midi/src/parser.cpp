#include "app_lib/midi/parser.hpp"

#include <algorithm>

namespace app_lib::midi {

namespace {

// Data bytes after a status byte; nothing for system exclusive (variable length).
std::optional<std::size_t> data_length(std::uint8_t status) {
  switch (status & 0xF0U) {
    case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0: return 2;
    case 0xC0: case 0xD0: return 1;
    default: break;
  }
  switch (status) {
    case 0xF1: case 0xF3: return 1;
    case 0xF2: return 2;
    case 0xF0: return std::nullopt;
    default: return 0;  // tune request, end of exclusive, real-time messages
  }
}

}  // namespace

std::optional<MidiMessage> parse_midi_message(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes[0] < 0x80) return std::nullopt;
  const std::uint8_t status = bytes[0];
  const auto data = bytes.subspan(1);
  if (status == 0xF0) {
    // System exclusive: data bytes up to a closing 0xF7.
    if (data.empty() || data.back() != 0xF7) return std::nullopt;
    if (std::any_of(data.begin(), data.end() - 1, [](std::uint8_t b) { return b >= 0x80; })) return std::nullopt;
    return MidiMessage{};
  }
  const auto length = data_length(status);
  if (!length || data.size() != *length) return std::nullopt;
  if (std::any_of(data.begin(), data.end(), [](std::uint8_t b) { return b >= 0x80; })) return std::nullopt;
  MidiMessage m;
  const std::uint8_t type = status & 0xF0U;
  if (type == 0x80 || type == 0x90) {
    m.kind = type == 0x80 ? MidiMessage::Kind::NoteOff : MidiMessage::Kind::NoteOn;
    m.channel = status & 0x0FU;
    m.data1 = data[0];
    m.data2 = data[1];
  }
  return m;
}

}  // namespace app_lib::midi
