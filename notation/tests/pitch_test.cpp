#include "pitch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace {

using notation_core::pitch::Key;
using notation_core::pitch::Mode;
using notation_core::pitch::spell_note;

std::string written(const notation_core::pitch::Spelled& s) {
  std::string out(1, s.letter);
  for (int i = 0; i < s.alter; ++i) out += '#';
  for (int i = 0; i > s.alter; --i) out += 'b';
  return out + std::to_string(s.octave);
}

Key key(int tonic_pc, Mode mode, std::optional<std::string> name = std::nullopt) {
  return Key{std::move(name), tonic_pc, mode};
}

TEST(PitchSpellNote, SpellsAgainstTheKey) {
  struct Case {
    Key key;
    double pitch;
    std::string expected;
  };
  const Case cases[] = {
      // C major: the black keys as C#, Eb, F#, Ab, Bb.
      {key(0, Mode::Major), 61, "C#4"},
      {key(0, Mode::Major), 63, "Eb4"},
      {key(0, Mode::Major), 66, "F#4"},
      {key(0, Mode::Major), 68, "Ab4"},
      {key(0, Mode::Major), 70, "Bb4"},
      {key(0, Mode::Major), 60, "C4"},
      // A minor: lowered second, raised sixth and seventh.
      {key(9, Mode::Minor), 70, "Bb4"},
      {key(9, Mode::Minor), 66, "F#4"},
      {key(9, Mode::Minor), 68, "G#4"},
      {key(9, Mode::Minor), 61, "C#4"},
      {key(9, Mode::Minor), 63, "D#4"},
      // Pitch class 1 major is D-flat; 6 major is F-sharp; 3 minor is E-flat minor.
      {key(1, Mode::Major), 61, "Db4"},
      {key(6, Mode::Major), 65, "E#4"},  // the diatonic seventh is taken unchecked
      {key(3, Mode::Minor), 71, "Cb5"},
      // A tonic name fixes the key's place on the line of fifths.
      {key(1, Mode::Major, "C#"), 60, "B#3"},
      {key(3, Mode::Minor, "D#"), 65, "E#4"},
      {key(3, Mode::Minor, "D#"), 62, "D4"},  // the raised seventh C## needs a double sharp
      {key(6, Mode::Major, "Gb"), 64, "E4"},  // Fb is awkward, E is shorter
      {key(4, Mode::Major, "E##"), 60, "C4"},  // both chromatic names awkward: the plain name
      {key(10, Mode::Major, " Bb "), 63, "Eb4"},
      // Unreadable tonic names fall back to the pitch class: 11 major is B major (D#).
      {key(11, Mode::Major, "bb"), 63, "D#4"},
      {key(11, Mode::Major, "Bx"), 63, "D#4"},
      {key(11, Mode::Major, "B#b"), 63, "D#4"},
      {key(11, Mode::Major, "B\xE2\x99\xAD"), 63, "D#4"},
      // The tonic pitch class is taken mod 12.
      {key(15, Mode::Major), 68, "Ab4"},
      {key(-3, Mode::Major), 68, "G#4"},
      // Rounding half up, non-finite pitches as 0.
      {key(0, Mode::Major), 61.4, "C#4"},
      {key(0, Mode::Major), 61.5, "D4"},
      {key(0, Mode::Major), -0.5, "C-1"},
      {key(0, Mode::Major), std::nan(""), "C-1"},
      {key(0, Mode::Major), -13, "B-3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(spell_note(c.key, c.pitch)), c.expected)
        << "tonic " << c.key.tonic_pc << (c.key.mode == Mode::Minor ? " minor" : " major") << " name "
        << c.key.tonic_name.value_or("-") << " pitch " << c.pitch;
  }
}

TEST(PitchSpellNote, AnOutOfRangePitchIsClamped) {
  const auto high = spell_note(key(0, Mode::Major), 1e300);
  EXPECT_EQ(high.letter, 'G');  // 2147483647 is pitch class 7
  EXPECT_EQ(high.octave, 2147483647 / 12 - 1);
}

}  // namespace
