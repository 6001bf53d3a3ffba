/*
 * Pins how pitches get their written names: from the key alone, against a sounding chord, and by
 * moving to an enharmonic neighbour. Names are ordered along the line of fifths, where C is 0, a
 * fifth up adds 1 and a sharp adds 7. Two helpers serve the tables, one building keys and one
 * turning a spelled note into text, so that a single string comparison covers letter, accidental
 * and octave. The last test reads keys and chords from JSON, including the exact error texts, and
 * writes a key back. No state is shared between the tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "engrave/spell.hpp"
#include "tessiro/json/record.hpp"

namespace {

using namespace notation_core::engrave::spell;

std::string written(const Spelled& s) { return std::string(1, s.letter) + s.accidental() + std::to_string(s.octave); }

// Takes the name last so that it can be omitted; the Key aggregate holds it first.
Key key(int tonic_pc, Mode mode, std::optional<std::string> name = std::nullopt) {
  return Key{std::move(name), tonic_pc, mode};
}

TEST(EngraveSpell, LineOfFifthsNames) {
  // E## is 4 for E plus twice 7, 18. Outer spaces are accepted, but a lower-case letter, an x,
  // mixed accidentals or a Unicode flat sign are refused.
  const std::pair<const char*, std::optional<int>> reads[] = {
      {"C", 0},  {"F#", 6}, {"Bb", -2},  {"Cb", -7},          {" Bb ", -2},          {"E##", 18},
      {"bb", std::nullopt}, {"Bx", std::nullopt}, {"B#b", std::nullopt}, {"B\u266d", std::nullopt},
      {"", std::nullopt},   {"H", std::nullopt},
  };
  for (const auto& [text, index] : reads) EXPECT_EQ(line_of_fifths_index(text), index) << text;
  const std::pair<int, const char*> names[] = {{0, "C"},   {-1, "F"},  {6, "F#"},  {-2, "Bb"},
                                               {-7, "Cb"}, {12, "B#"}, {14, "C##"}, {-8, "Fb"}, {13, "F##"}};
  for (const auto& [n, text] : names) EXPECT_EQ(line_of_fifths_name(n), text) << n;
}

TEST(EngraveSpell, KeySignaturesAndMembership) {
  EXPECT_EQ(key_signature(1, false), -5);
  EXPECT_EQ(key_signature(6, false), 6);
  EXPECT_EQ(key_signature(3, true), -6);
  // Pitch classes wrap modulo 12 in both directions: 15 reads as 3, E flat major with three flats,
  // and -3 as 9, A major with three sharps.
  EXPECT_EQ(key_signature(15, false), -3);
  EXPECT_EQ(key_signature(-3, false), 3);
  EXPECT_EQ(key_signature(9, true), 0);
  EXPECT_TRUE(in_key(6, key(7, Mode::Major)));
  EXPECT_FALSE(in_key(5, key(7, Mode::Major)));
  // A tonic name overrides the pitch class: D# minor has six sharps.
  EXPECT_TRUE(in_key(1, key(3, Mode::Minor, "D#")));  // C# of D# minor
  EXPECT_FALSE(in_key(2, key(3, Mode::Minor)));       // Eb minor has no D natural
}

TEST(EngraveSpell, AwkwardNamesAndAccidentals) {
  for (const char* name : {"Cb", "Fb", "E#", "B#", "C##", "Dbb"}) EXPECT_TRUE(is_awkward(name)) << name;
  // An accidental without a letter is not an awkward name.
  for (const char* name : {"C", "F#", "Bb", "#", "b"}) EXPECT_FALSE(is_awkward(name)) << name;
  // The extra parentheses keep the preprocessor from splitting the braced value at its commas into
  // several macro arguments.
  EXPECT_EQ((Spelled{'B', 4, -2}).accidental(), "bb");
  EXPECT_EQ((Spelled{'B', 4, 0}).accidental(), "");
  EXPECT_EQ((Spelled{'F', 4, 2}).accidental(), "##");
}

TEST(EngraveSpell, KeySpellingEdges) {
  // Pitches are rounded first, 61.4 to 61 and 61.5 to 62, and NaN is spelled like pitch 0, C-1.
  // The octave follows the letter, so 60 in C# major is B#3, not B#4. A tonic name that cannot
  // serve, such as E## or bb, leaves the pitch class to decide.
  struct Case {
    Key key;
    double pitch;
    const char* expected;
  };
  const Case cases[] = {
      {key(0, Mode::Major), 61.4, "C#4"},
      {key(0, Mode::Major), 61.5, "D4"},
      {key(0, Mode::Major), -0.5, "C-1"},
      {key(0, Mode::Major, "C#"), 60, "B#3"},
      {key(6, Mode::Major), 65, "E#4"},
      {key(6, Mode::Major, "Gb"), 64, "E4"},
      {key(0, Mode::Major, "E##"), 60, "C4"},
      {key(0, Mode::Major, "bb"), 70, "Bb4"},
      {key(9, Mode::Minor), 70, "Bb4"},
      {key(9, Mode::Minor), 68, "G#4"},
      {key(0, Mode::Major), std::numeric_limits<double>::quiet_NaN(), "C-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(spell_note(c.key, c.pitch)), c.expected) << c.pitch;
}

TEST(EngraveSpell, SpellingAgainstAChord) {
  // Alone, this key spells 68 as Ab4. Its pitch class is 8 (68 = 5 x 12 + 8), a tone of the chord
  // {1, 4, 8} on root 1, and there it becomes G#4. A pitch outside the chord's tones keeps the
  // key's spelling.
  const Key c_major = key(0, Mode::Major);
  struct Case {
    std::optional<Harmony> chord;
    double pitch;
    const char* expected;
  };
  const Case cases[] = {
      {Harmony{{1, 4, 8}, 0, 4, 1}, 68, "G#4"},         // root stays C#, which rates better than Db
      {std::nullopt, 68, "Ab4"},                          // the key alone
      {Harmony{{8, 0, 3, 6}, 0, 4, 8}, 66, "F#4"},       // augmented sixth over Ab7
      {Harmony{{11, 2, 5, 8}, 0, 4, 11}, 68, "Ab4"},     // seventh letter above B
      {Harmony{{1, 4, 8}, 0, 4, 1}, 64, "E4"},           // in the key: unchanged
      {Harmony{{0, 4, 7}, 0, 4, 0}, 66, "F#4"},          // not a chord tone: key spelling
      {Harmony{{1, 4, 8}, 0, 4, 1}, std::numeric_limits<double>::infinity(), "C-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(spell_in_harmony(c_major, c.chord, c.pitch)), c.expected) << c.pitch;
}

TEST(EngraveSpell, RespellAndPassingDirection) {
  // Direction 1 moves to the sharper name and -1 to the flatter, 12 steps along the line of
  // fifths: C is 0 and B# is 12. The sounding pitch stays 60, so the octave number drops to 3.
  EXPECT_EQ(written(respell(Spelled{'C', 4, 0}, 1, 60)), "B#3");
  EXPECT_EQ(written(respell(Spelled{'F', 4, -1}, 1, 64)), "E4");
  EXPECT_EQ(written(respell(Spelled{'C', 4, 1}, -1, 61)), "Db4");
  EXPECT_EQ(written(respell(Spelled{'B', 3, 1}, -1, 60)), "C4");
  EXPECT_EQ(written(respell(Spelled{'D', 4, -1}, 1, 61)), "C#4");
  EXPECT_EQ(written(respell(Spelled{'D', 4, -1}, -1, 61)), "Db4");  // already the flattest
  EXPECT_EQ(written(respell(Spelled{'D', 4, -1}, 0, 61)), "Db4");
  // A pitch that is not a number leaves the spelling as it was.
  EXPECT_EQ(written(respell(Spelled{'D', 4, -1}, 1, std::nan(""))), "Db4");

  const Key c_major = key(0, Mode::Major);
  // A rising run gives 1 and a falling one -1, the signs respell takes for sharper and flatter.
  // Either flag arrangement aside, the middle note must lie outside the key and between its
  // neighbours: 60, 61, 60 turns back and gives 0.
  EXPECT_EQ(passing_direction(true, true, c_major, 60, 61, 62), 1);
  EXPECT_EQ(passing_direction(true, true, c_major, 62, 61, 60), -1);
  EXPECT_EQ(passing_direction(false, true, c_major, 60, 61, 62), 0);
  EXPECT_EQ(passing_direction(true, true, c_major, 60, 62, 64), 0);  // a key note
  EXPECT_EQ(passing_direction(true, true, c_major, 61, 62, 63), 0);
  EXPECT_EQ(passing_direction(true, true, c_major, 60, 61, 60), 0);
}

TEST(EngraveSpell, Readers) {
  // Members that the reader does not know are skipped, while a known one given twice is refused
  // below.
  const auto k = tsr::json::from_json_text<Key>(R"({"tonicPc": 7, "mode": "minor", "other": 1})");
  ASSERT_TRUE(k.ok());
  EXPECT_EQ(k.value().tonic_pc, 7);
  EXPECT_EQ(k.value().mode, Mode::Minor);
  EXPECT_FALSE(k.value().tonic_name);
  // An array is read by position: pitch class, mode, name. A null name in the object form counts
  // as absent.
  const auto named = tsr::json::from_json_text<Key>(R"([3, "major", "Eb"])");
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named.value().tonic_name, "Eb");
  EXPECT_TRUE(tsr::json::from_json_text<Key>(R"({"tonicPc": 0, "mode": "major", "tonicName": null})").ok());

  const auto h = tsr::json::from_json_text<Harmony>(R"({"tones": [0, 4, 7], "start": 1, "end": 2.5, "root": 0})");
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h.value(), (Harmony{{0, 4, 7}, 1.0, 2.5, 0}));
  // The array form lists start, end, root and then tones, unlike the aggregate, which begins with
  // the tones.
  EXPECT_EQ(tsr::json::from_json_text<Harmony>("[0, 1, 2, [2]]").value(), (Harmony{{2}, 0.0, 1.0, 2}));

  const std::pair<const char*, const char*> refusals[] = {
      {R"({"mode": "major"})", "missing field `tonicPc`"},
      {R"({"tonicPc": 0, "tonicPc": 1, "mode": "major"})", "duplicate field `tonicPc`"},
      {R"({"tonicPc": 0, "mode": "dorian"})", "unknown variant `dorian`, expected `major` or `minor`"},
      {R"({"tonicPc": 0, "mode": 1})", "invalid type: integer `1`, expected enum Mode"},
      {R"("C")", "invalid type: string \"C\", expected struct Key"},
  };
  // Messages are compared in full, so any change of wording in the JSON reader shows up here.
  for (const auto& [text, message] : refusals) {
    const auto r = tsr::json::from_json_text<Key>(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), message) << text;
  }
  const auto bad_chord = tsr::json::from_json_text<Harmony>(R"({"tones": [0], "start": 0, "end": 1})");
  ASSERT_FALSE(bad_chord.ok());
  EXPECT_EQ(bad_chord.error(), "missing field `root`");
  const auto short_chord = tsr::json::from_json_text<Harmony>("[0, 1, 2]");
  ASSERT_FALSE(short_chord.ok());
  EXPECT_EQ(short_chord.error(), "invalid length 3, expected struct Harmony with 4 elements");

  // Members are written in reading order, pitch class first, although the aggregate starts with
  // the name.
  EXPECT_EQ(tsr::json::to_json_text(Key{"F#", 6, Mode::Major}), R"({"tonicPc":6,"mode":"major","tonicName":"F#"})");
}

}  // namespace
