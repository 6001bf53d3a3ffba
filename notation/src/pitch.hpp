#pragma once
// Pitch spelling: a performed MIDI pitch written as a letter, an alteration
// and an octave, chosen on the line of fifths around a key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

  // The printed alteration: "#" or "b" repeated, empty for a natural.
  std::string accidental() const;
  friend bool operator==(const Spelled&, const Spelled&) = default;
};

// A chord symbol sounding from `start` to `end` (beats); tones and root are
// pitch classes or pitches, taken mod 12.
struct Harmony {
  std::vector<std::int32_t> tones;
  double start = 0;
  double end = 0;
  std::int32_t root = 0;
  friend bool operator==(const Harmony&, const Harmony&) = default;
};

// Line of fifths: C = 0, G = 1, F = -1; a sharp adds 7, a flat subtracts 7.
// Reads a spelling name (upper-case letter, then only '#' or only 'b').
std::optional<std::int32_t> line_of_fifths_index(std::string_view name);
std::string line_of_fifths_name(std::int32_t n);
// Key signature of a key given by tonic pitch class and mode alone.
std::int32_t key_signature(std::int32_t tonic_pc, bool minor);
// Whether a pitch class (0..11) is one of the key's seven diatonic classes.
bool in_key(std::int32_t pc, const Key& key);
// Double accidentals and Cb, Fb, E#, B#.
bool is_awkward(std::string_view name);

// The key's default spelling of a pitch. The pitch is rounded half up to a
// whole MIDI number (a non-finite pitch counts as 0); diatonic notes take the
// key's name, chromatic ones the sharp or flat name that suits the degree.
Spelled spell_note(const Key& key, double pitch);

// A chromatic pitch that is a tone of the sounding chord takes its letter
// from the chord's root; everything else keeps the key's spelling.
Spelled spell_in_harmony(const Key& key, const std::optional<Harmony>& chord, double pitch);

// A sharper (direction +1) or flatter (-1) spelling of the same pitch with
// at most one accidental; the current spelling when there is none.
Spelled respell(const Spelled& current, std::int8_t direction, double pitch);

// +1 for a chromatic step up between two key notes, -1 for a step down, else 0.
std::int8_t passing_direction(bool has_previous, bool has_next, const Key& key, double previous, double current,
                              double next);

}  // namespace notation_core::pitch
