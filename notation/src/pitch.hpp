#pragma once
// Pitch spelling: a performed MIDI pitch written as a letter, an alteration
// and an octave, chosen on the line of fifths around a key.

#include <cstdint>
#include <optional>
#include <string>

namespace notation_core::pitch {

enum class Mode : std::uint8_t { Major = 0, Minor = 1 };

// A key: its tonic as a pitch class (any integer, taken mod 12) and mode, and
// optionally the tonic's written name ("F#", "Bb"), which fixes the key's
// place on the line of fifths when it reads as a spelling name.
struct Key {
  std::optional<std::string> tonic_name;
  std::int32_t tonic_pc = 0;
  Mode mode = Mode::Major;
};

// A written note; octave 4 holds middle C (MIDI 60).
struct Spelled {
  char letter = 'C';
  std::int32_t octave = 4;
  std::int8_t alter = 0;  // +1 sharp, -1 flat, +2 double sharp, 0 natural
};

// The key's default spelling of a pitch. The pitch is rounded half up to a
// whole MIDI number (a non-finite pitch counts as 0); diatonic notes take the
// key's name, chromatic ones the sharp or flat name that suits the degree.
Spelled spell_note(const Key& key, double pitch);

}  // namespace notation_core::pitch
