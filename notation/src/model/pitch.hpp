#pragma once
// Staff positions and key-signature alterations of spelled pitches.

#include <cstdint>
#include <optional>

namespace notation_core::pitch {

// The letter's diatonic number within its octave: C 0, D 1, E 2, F 3, G 4,
// A 5, B 6, lower case as upper case; nothing for any other character.
std::optional<int> letter_index(char32_t letter);

// The staff step letter_index + 7 x octave (middle C, C4, is 28).
std::optional<int> position(char32_t letter, int octave);

// The alteration (-1, 0 or +1) that a key signature of this many fifths
// gives the letter; 0 for a character that is no letter A-G.
int key_alter(int fifths, char32_t letter);

// The letter in upper case (ASCII letters only; other characters unchanged).
char32_t upper(char32_t letter);

}  // namespace notation_core::pitch
