/*
 * Maps note letters to staff steps and to the alterations a key signature gives them, with
 * letter_index turning away characters that are no letter.
 */
#include "model/pitch.hpp"

#include <string_view>

namespace notation_core::pitch {

char32_t upper(char32_t letter) { return letter >= U'a' && letter <= U'z' ? letter - U'a' + U'A' : letter; }

std::optional<int> letter_index(char32_t letter) {
  switch (upper(letter)) {
    case U'C': return 0;
    case U'D': return 1;
    case U'E': return 2;
    case U'F': return 3;
    case U'G': return 4;
    case U'A': return 5;
    case U'B': return 6;
    default: return std::nullopt;
  }
}

std::optional<int> position(char32_t letter, int octave) {
  const auto i = letter_index(letter);
  if (!i) return std::nullopt;
  return *i + 7 * octave;
}

int key_alter(int fifths, char32_t letter) {
  constexpr std::u32string_view sharps = U"FCGDAEB";
  constexpr std::u32string_view flats = U"BEADGCF";
  const char32_t l = upper(letter);
  // Without this check find would give npos, which becomes -1 as an int and would count as altered
  // in every key with sharps or flats.
  if (!letter_index(l)) return 0;
  if (fifths > 0) {
    const auto at = sharps.find(l);
    // With 2 fifths, C at place 1 is sharpened and G at place 2 isn't.
    return static_cast<int>(at) < fifths ? 1 : 0;
  }
  if (fifths < 0) {
    const auto at = flats.find(l);
    return static_cast<int>(at) < -fifths ? -1 : 0;
  }
  return 0;
}

}  // namespace notation_core::pitch
