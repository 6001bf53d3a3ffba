/*
 * Pins what each chord symbol yields: its tones, harmonic function, seventh form and rank, with
 * kVocabulary as the reference table for those lookups. Later tests build on the same tones to
 * check transposition, scale fit, seventh upgrades and the choice of a replacement chord. Pitches
 * are doubles in semitones with C as 0, and scales hold absolute pitches, so a tonic shifts the
 * chord and leaves the scale alone. Text outside the vocabulary is refused by the checked lookups,
 * while the unchecked ones fall back to the tonic triad. The tests share only constants, so they
 * can run in any order.
 */
#include "planning/chord_function_library.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessiro/panic.hpp"

namespace cfl = harmony_core::engine::chord_function_library;

namespace {

using Pcs = std::vector<double>;

const Pcs kCMajor = {0, 2, 4, 5, 7, 9, 11};
// Natural minor: it holds 10 but not 11, so the major dominant {7, 11, 2} does not fit it. Several
// cases below depend on that gap.
const Pcs kCMinor = {0, 2, 3, 5, 7, 8, 10};

// Copies the views into owned strings, because vector equality needs the same element type on both
// sides and the expected lists hold std::string.
std::vector<std::string> strings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

struct VocabularyCase {
  std::string_view symbol;
  // Semitones above the tonic, root first and reduced below 12, so "iv" is {5, 8, 0} and not {5,
  // 8, 12}. The comparison is exact, so order counts as well as content.
  Pcs intervals;
  // The function belongs to the exact symbol, not to its triad: "V" is dominant while "V7" is
  // tonic. Adding a seventh before asking for the function therefore changes the answer.
  std::string_view function;
  std::string_view seventh;  // the symbol itself when it has none
  // Ranks 0 to 13 are unique to the first fourteen rows, with "i" before "I". The other rows share
  // 14, which is also what unknown text gets, so rank 14 does not show that a symbol is known.
  int rank;
};

// In spellings such as "\xC3\xB8" "7" the literal is split on purpose: a hex escape takes in every
// hex digit that follows, so an unsplit 7 would become part of the escape.
const VocabularyCase kVocabulary[] = {
    {"I", {0, 4, 7}, "tonic", "IMaj7", 1},
    {"i", {0, 3, 7}, "tonic", "iMaj7", 0},
    {"ii", {2, 5, 9}, "predominant", "ii7", 2},
    {"ii\xC2\xB0", {2, 5, 8}, "predominant", "ii\xC3\xB8" "7", 3},
    {"iii", {4, 7, 11}, "tonic", "iii7", 4},
    {"III", {3, 7, 10}, "tonic", "IIIMaj7", 5},
    {"iv", {5, 8, 0}, "predominant", "ivMaj7", 6},
    {"IV", {5, 9, 0}, "predominant", "IVMaj7", 7},
    {"v", {7, 10, 2}, "tonic", "v", 8},
    {"V", {7, 11, 2}, "dominant", "V7", 9},
    {"vi", {9, 0, 4}, "tonic", "vi7", 10},
    {"VI", {8, 0, 3}, "tonic", "VI7", 11},
    {"VII", {10, 2, 5}, "dominant", "VIIMaj7", 12},
    {"vii\xC2\xB0", {11, 2, 5}, "dominant", "vii\xC3\xB8" "7", 13},
    {"I\xC2\xB0", {0, 3, 6}, "predominant", "I\xC2\xB0", 14},
    {"IVdor", {5, 9, 0}, "predominant", "IVdor", 14},
    {"IMaj7", {0, 4, 7, 11}, "tonic", "IMaj7", 14},
    {"iMaj7", {0, 3, 7, 11}, "tonic", "iMaj7", 14},
    {"ii7", {2, 5, 9, 0}, "tonic", "ii7", 14},
    {"ii\xC3\xB8" "7", {2, 5, 8, 0}, "tonic", "ii\xC3\xB8" "7", 14},
    {"iii7", {4, 7, 11, 2}, "tonic", "iii7", 14},
    {"IIIMaj7", {3, 7, 10, 2}, "tonic", "IIIMaj7", 14},
    {"ivMaj7", {5, 8, 0, 4}, "tonic", "ivMaj7", 14},
    {"IVMaj7", {5, 9, 0, 4}, "tonic", "IVMaj7", 14},
    {"V7", {7, 11, 2, 5}, "tonic", "V7", 14},
    {"vi7", {9, 0, 4, 7}, "tonic", "vi7", 14},
    {"VI7", {8, 0, 3, 6}, "tonic", "VI7", 14},
    {"VIIMaj7", {10, 2, 5, 9}, "tonic", "VIIMaj7", 14},
    {"vii\xC3\xB8" "7", {11, 2, 5, 9}, "tonic", "vii\xC3\xB8" "7", 14},
    {"V/V", {2, 6, 9}, "predominant", "V/V", 14},
    {"V/ii", {9, 1, 4}, "predominant", "V/ii", 14},
    {"V/iv", {0, 4, 7}, "predominant", "V/iv", 14},
    {"V/vi", {4, 8, 11}, "predominant", "V/vi", 14},
    {"V7/V", {2, 6, 9, 0}, "predominant", "V7/V", 14},
    {"V7/ii", {9, 1, 4, 7}, "predominant", "V7/ii", 14},
};

}  // namespace

TEST(ChordVocabulary, EverySymbolHasItsIntervalsFunctionSeventhFormAndRank) {
  // Catches a row dropped or added by an edit to the table; the loop alone would pass with fewer
  // rows.
  static_assert(std::size(kVocabulary) == 35);
  for (const auto& c : kVocabulary) {
    SCOPED_TRACE(std::string(c.symbol));
    const auto intervals = cfl::chord_intervals_checked(c.symbol);
    // Must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(intervals.has_value());
    EXPECT_EQ(Pcs(intervals->begin(), intervals->end()), c.intervals);
    EXPECT_TRUE(cfl::is_known_chord_symbol(c.symbol));
    EXPECT_TRUE(cfl::validate_pinned_chord_symbol(c.symbol).ok());
    EXPECT_EQ(cfl::get_harmonic_function(c.symbol), c.function);
    EXPECT_EQ(cfl::get_seventh_chord(c.symbol), c.seventh);
    EXPECT_EQ(cfl::locale_rank(c.symbol), c.rank);
    // The tones in the key of C are the intervals themselves.
    EXPECT_EQ(cfl::get_chord_tones(c.symbol, 0), c.intervals);
  }
}

TEST(ChordVocabulary, TextsOutsideTheVocabularyCountAsTheTonicTriad) {
  // Other tables' spellings, near misses in case, spacing and encoding (the
  // masculine ordinal "º" and the degree sign in Latin-1 instead of UTF-8).
  const std::string_view outside[] = {
      "bVII", "bVI", "bII7", "", "i ", " I", "Iv", "VIIMAJ7", "ii\xC2\xBA", "ii\xB0", "V7/IV", "viiø7x", "IVdor7",
      std::string_view("I\0", 2),
  };
  // The last entry is built with an explicit length of 2, so its NUL byte is part of the symbol.
  // Built from a plain C string it would end at the NUL and become the known symbol "I".
  for (std::string_view s : outside) {
    SCOPED_TRACE(std::string(s));
    EXPECT_FALSE(cfl::chord_intervals_checked(s).has_value());
    EXPECT_FALSE(cfl::is_known_chord_symbol(s));
    EXPECT_FALSE(cfl::validate_pinned_chord_symbol(s).ok());
    // A tonic of 2 moves the fallback triad {0, 4, 7} to {2, 6, 9}, which shows that the fallback
    // is transposed like a known chord.
    EXPECT_EQ(cfl::get_chord_tones(s, 2), (Pcs{2, 6, 9}));
    EXPECT_EQ(cfl::get_harmonic_function(s), "tonic");
    // Here the fallback is the text itself and not "IMaj7", so an unknown symbol passes through
    // unchanged.
    EXPECT_EQ(cfl::get_seventh_chord(s), s);
    EXPECT_EQ(cfl::locale_rank(s), 14);
  }
}

TEST(ChordVocabulary, PinnedChordErrorQuotesTheSymbol) {
  struct Case {
    std::string symbol;
    std::string quoted;
  };
  const Case cases[] = {
      {"bVII", R"("bVII")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"I\n\t\r", R"("I\n\t\r")"},
      {std::string("I\0V", 3), R"("I\0V")"},
      {"x\x01\x7F", R"("x\u{1}\u{7f}")"},
      {"bii\xC3\xB8", "\"bii\xC3\xB8\""},    // printable non-ASCII stays as it is
      {"I\xC2\x85", R"("I\u{85}")"},         // C1 control (NEL)
      {"I\xE2\x80\x8B", R"("I\u{200b}")"},   // zero-width space
      {"I\xFF\xC3", R"("I\xff\xc3")"},       // bytes that are not UTF-8
  };
  for (const auto& c : cases) {
    const auto status = cfl::validate_pinned_chord_symbol(c.symbol);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "pinned chord " + c.quoted + " is not in the engine's vocabulary; it cannot be voiced");
  }
}

// A symbol of any length is quoted short: what passes 120 bytes of its quoted
// form is cut at the next whole character, with "…" before the closing quote.
TEST(ChordVocabulary, PinnedChordErrorCutsALongSymbol) {
  // The limit counts the bytes between the quotes, so 120 plain letters still fit and the quotes
  // come on top.
  const std::string x120(120, 'x');
  struct Case {
    std::string symbol;
    std::string quoted;
  };
  const Case cases[] = {
      {x120, "\"" + x120 + "\""},                                   // at the length: whole
      {x120 + "y", "\"" + x120 + "\u2026\""},                       // one past it: cut
      {std::string(1000000, 'x'), "\"" + x120 + "\u2026\""},        // a million characters
      {std::string(1000000, '\n'), "\"" + [] {                      // escapes count as they are written
         // Each newline is written as two bytes, so 60 of them fill the 120 bytes although the
         // symbol holds a million.
         std::string s;
         for (int i = 0; i < 60; ++i) s += "\\n";
         return s;
       }() + "\u2026\""},
      {[] {                                                          // never inside a character
         // Each of these characters takes two bytes in UTF-8. The symbol is 200 bytes long and 60
         // characters of it are kept, so the limit is in bytes, not in characters.
         std::string s;
         for (int i = 0; i < 100; ++i) s += "\xC3\xA9";
         return s;
       }(),
       "\"" + [] {
         std::string s;
         for (int i = 0; i < 60; ++i) s += "\xC3\xA9";
         return s;
       }() + "\u2026\""},
  };
  for (const auto& c : cases) {
    const auto status = cfl::validate_pinned_chord_symbol(c.symbol);
    ASSERT_FALSE(status.ok());
    // A failure prints the size rather than the symbol, which can be a million characters long.
    EXPECT_EQ(status.error(), "pinned chord " + c.quoted + " is not in the engine's vocabulary; it cannot be voiced")
        << c.symbol.size();
  }
}

TEST(ChordVocabulary, ChordTonesFollowTheTonicWithTheTruncatedRemainder) {
  // V is {7, 11, 2}; adding 2 gives 9, 13 and 4, and the remainder by 12 turns 13 into 1. The
  // chord order is kept, so the root stays first even when it is not the lowest number.
  EXPECT_EQ(cfl::get_chord_tones("V", 2), (Pcs{9, 1, 4}));
  EXPECT_EQ(cfl::get_chord_tones("V7/ii", 5), (Pcs{2, 6, 9, 0}));
  EXPECT_EQ(cfl::get_chord_tones("V/iv", 7), cfl::get_chord_tones("I", 7));
  EXPECT_EQ(cfl::get_chord_tones("IVdor", 7), cfl::get_chord_tones("IV", 7));
  // The remainder keeps the dividend's sign; tones are not normalised.
  EXPECT_EQ(cfl::get_chord_tones("I", -1), (Pcs{-1, 3, 6}));
  // The tones 9, 0 and 4 less 10 give -1, -10 and -6. None reaches -12, so the remainder leaves
  // them negative; code that needs a value from 0 up to 12 has to normalise them first.
  EXPECT_EQ(cfl::get_chord_tones("vi", -10), (Pcs{-1, -10, -6}));
  EXPECT_EQ(cfl::get_chord_tones("I", 14.5), (Pcs{2.5, 6.5, 9.5}));
}

TEST(ChordVocabulary, NormalisedPitchClassesAndDistinctValues) {
  // Results lie from 0 up to but not including 12, fractions kept: 25.5 gives 1.5 and -0.5 gives
  // 11.5.
  const std::pair<double, double> pcs[] = {{0, 0}, {-1, 11}, {12, 0}, {-12, 0}, {25.5, 1.5}, {-0.5, 11.5},
                                           {-0.0, 0}, {131, 11}};
  for (const auto& [x, pc] : pcs) {
    EXPECT_EQ(cfl::normalize_pitch_class(x), pc) << x;
    // The equality above cannot tell -0.0 from 0.0, so the sign is checked separately. Inputs such
    // as -12 and -0.0 are the ones that could leave a negative zero.
    EXPECT_FALSE(std::signbit(cfl::normalize_pitch_class(x))) << x;
  }
  // Values are normalised before duplicates are dropped, and the first occurrence sets the order.
  // 12 becomes 0, so the later 0 and 72 vanish; 23.5 becomes 11.5, so -0.5 vanishes; the final 2
  // stays last, unsorted.
  EXPECT_EQ(cfl::distinct_normalized(Pcs{12, 0, -1, 11, 23.5, -0.5, 72, 2}), (Pcs{0, 11, 11.5, 2}));
  EXPECT_TRUE(cfl::distinct_normalized(Pcs{}).empty());
}

TEST(ChordVocabulary, SeventhDetectionLooksForTheDigitSeven) {
  // The test is on the text alone: "bII7" and a bare "7" pass although neither names a chord of
  // the vocabulary.
  for (std::string_view s : {"V7", "V7/V", "IMaj7", "ii\xC3\xB8" "7", "bII7", "7"}) EXPECT_TRUE(cfl::is_seventh_chord(s)) << s;
  for (std::string_view s : {"V", "V/V", "", "vii\xC2\xB0"}) EXPECT_FALSE(cfl::is_seventh_chord(s)) << s;
}

TEST(ChordVocabulary, ChordToneRoles) {
  struct Case {
    Pcs tones;
    double pitch;
    std::string_view role;
  };
  // The role is the position of the pitch class in the tone list, not its interval. Pitch 59
  // leaves 11 by 12, which is at index 1 of {7, 11, 2}, hence "third". Matching is exact, so 60.5
  // finds 0.5 but not 0.
  const Case cases[] = {
      {{7, 11, 2}, 67, "root"},
      {{7, 11, 2}, 59, "third"},
      {{7, 11, 2}, 74, "fifth"},
      {{7, 11, 2, 5}, 65, "seventh"},
      {{7, 11, 2}, 65, "nonChord"},
      {{}, 60, "nonChord"},
      {{0, 4, 7, 11, 2}, 62, "nonChord"},  // only the first four tones have roles
      {{0, 4, 7}, 60.5, "nonChord"},
      {{0.5, 4, 7}, 60.5, "root"},
  };
  for (const auto& c : cases) EXPECT_EQ(cfl::get_chord_tone_role(c.tones, c.pitch), c.role) << c.pitch;
}

TEST(ChordVocabulary, DegreeLabelsMapOntoVocabularySymbols) {
  // The input is a degree label, not a vocabulary symbol, and the mapping must not be applied
  // twice: "II" gives "ii°", while "ii°" as a label is unknown and gives "I". Likewise "v" gives
  // "V", although "v" is itself a symbol.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"I", "I"},       {"i", "i"},     {"II", "ii\xC2\xB0"}, {"ii", "ii"},    {"iii", "iii"},
      {"III", "III"},   {"bIII", "III"}, {"IV", "IV"},        {"iv", "iv"},    {"V", "V"},
      {"v", "V"},       {"vi", "vi"},   {"VI", "VI"},         {"bVI", "VI"},   {"VII", "VII"},
      {"bVII", "VII"},  {"vii\xC2\xB0", "vii\xC2\xB0"},      {"ii\xC2\xB0", "I"}, {"bII", "I"},
      {"V7", "I"},      {"", "I"},      {"vii", "I"},         {"iV", "I"},
  };
  for (const auto& [label, symbol] : cases) EXPECT_EQ(cfl::chord_degree_to_extended(label), symbol) << label;
}

TEST(ChordVocabulary, ScaleCompatibility) {
  struct Case {
    std::string_view symbol;
    Pcs scale;
    double tonic;
    bool compatible;
  };
  Pcs chromatic_shifted;
  // Spreads the twelve pitch classes over three octaves: 0, 13, 26, 3, 16 and so on. A comparison
  // without normalising would miss most of them.
  for (int i = 0; i < 12; ++i) chromatic_shifted.push_back(12.0 * (i % 3) + i);
  const Case cases[] = {
      {"III", kCMajor, 0, false},
      {"iii", kCMajor, 0, true},
      {"V7", kCMajor, 0, true},
      {"V", kCMinor, 0, false},
      {"V", Pcs{}, 0, true},                          // empty scale
      {"V/ii", chromatic_shifted, 0, true},           // all twelve, in other octaves
      {"V", Pcs{62, 67, 71, 50}, 0, true},            // octaves and duplicates
      {"V", Pcs{7, 11, 2}, 2, false},                 // D major's V is 9, 1, 4
      {"I", Pcs{-1, 3, 6}, -1, true},                 // negative pitches normalise
      {"bVII", Pcs{0, 4, 7}, 0, true},                // unknown counts as I
      {"bVII", Pcs{10, 2, 5}, 0, false},
      {"I", Pcs{0.5, 4, 7}, 0, false},
  };
  // A chord fits when each of its tones, moved to the tonic, has its pitch class in the scale. For
  // "V" with tonic 2 the tones are 9, 1 and 4, and none of them is in {7, 11, 2}.
  for (const auto& c : cases) {
    EXPECT_EQ(cfl::is_chord_compatible_with_scale(c.symbol, c.scale, c.tonic), c.compatible) << c.symbol;
  }
}

TEST(ChordVocabulary, AvailableChordsOfAKey) {
  using L = std::vector<std::string>;
  const L major = {"I", "ii", "iii", "IV", "V", "vi", "vii\xC2\xB0"};
  const L minor = {"i", "ii\xC2\xB0", "III", "iv", "V", "VI", "VII"};
  const Pcs pentatonic = {0, 2, 4, 7, 9};
  EXPECT_EQ(strings(cfl::get_available_chords(false, false, kCMinor, false, 0)), major);
  EXPECT_EQ(strings(cfl::get_available_chords(true, true, std::nullopt, false, 0)), minor);
  // Natural minor: the major dominant does not fit.
  EXPECT_EQ(strings(cfl::get_available_chords(true, true, kCMinor, false, 0)),
            (L{"i", "ii\xC2\xB0", "III", "iv", "VI", "VII"}));
  EXPECT_EQ(strings(cfl::get_available_chords_for_scale(false, pentatonic, false, 0)), (L{"I", "vi"}));
  // The scale is not moved with the tonic. With tonic 7, ii becomes {9, 0, 4} and IV becomes {0,
  // 4, 7}, the only two triads of the list that lie inside the pentatonic.
  EXPECT_EQ(strings(cfl::get_available_chords_for_scale(false, pentatonic, false, 7)), (L{"ii", "IV"}));
  EXPECT_EQ(strings(cfl::get_available_chords_for_scale(false, pentatonic, true, 0)), major);
  EXPECT_EQ(strings(cfl::get_available_chords_for_scale(true, Pcs{}, false, 0)), minor);
  // No chord of the key fits: the whole list, unfiltered.
  EXPECT_EQ(strings(cfl::get_available_chords_for_scale(false, Pcs{1, 6}, false, 0)), major);
  EXPECT_EQ(strings(cfl::get_available_chords_for_scale(true, Pcs{1, 6}, false, 0)), minor);
}

TEST(ChordVocabulary, ChordComplexityAddsTheSeventhWhereTheScaleAllows) {
  struct Case {
    std::string_view symbol;
    bool use_sevenths;
    bool check_scale;
    std::optional<Pcs> scale;
    bool allow_chromatic;
    std::string_view expected;
  };
  // C major without 5, the seventh of V7 {7, 11, 2, 5}. The plain triad still fits, so only the
  // added tone decides these cases.
  const Pcs no_fa = {0, 2, 4, 7, 9, 11};
  const Case cases[] = {
      {"V", false, true, kCMajor, false, "V"},
      {"V", true, false, no_fa, false, "V7"},   // check off
      {"V", true, true, kCMajor, false, "V7"},
      {"V", true, true, no_fa, false, "V"},     // the seventh F is outside the scale
      {"V", true, true, no_fa, true, "V7"},     // chromatic allowed
      {"V", true, true, std::nullopt, false, "V7"},
      {"V", true, true, Pcs{}, false, "V7"},    // an empty scale fits everything
      {"V7/V", true, true, kCMajor, false, "V7/V"},
      {"bII7", true, true, kCMajor, false, "bII7"},
      {"v", true, true, kCMajor, false, "v"},   // no seventh form
      {"bVII", true, true, kCMajor, false, "bVII"},
      {"ii\xC2\xB0", true, true, kCMinor, false, "ii\xC3\xB8" "7"},
  };
  for (const auto& c : cases) {
    std::optional<cfl::Scale> scale;
    // Wraps the tones only when the case has a scale, so that no scale and an empty scale reach
    // the function as different inputs. Both let the seventh through.
    if (c.scale) scale = cfl::Scale(*c.scale);
    EXPECT_EQ(cfl::apply_chord_complexity(c.symbol, c.use_sevenths, c.check_scale, scale, 0, c.allow_chromatic),
              c.expected)
        << c.symbol << " " << c.use_sevenths << c.check_scale << c.allow_chromatic;
  }
}

TEST(ChordVocabulary, ReplacementOfAChordThatDoesNotFitTheScale) {
  struct Case {
    std::string_view symbol;
    bool minor_key;
    Pcs scale;
    bool allow_chromatic;
    double tonic;
    std::string_view expected;
  };
  Pcs all12;
  for (int i = 0; i < 12; ++i) all12.push_back(i);
  // C major without 11, which rules out both V and vii° and so leaves no dominant candidate.
  const Pcs no_ti = {0, 2, 4, 5, 7, 9};
  const Case cases[] = {
      // Same function first, then shared tones, then root distance.
      {"III", false, kCMajor, false, 0, "iii"},
      {"VII", false, kCMajor, false, 0, "vii\xC2\xB0"},
      {"V/V", false, kCMajor, false, 0, "ii"},
      {"VI", false, kCMajor, false, 0, "vi"},
      {"vi", true, kCMinor, false, 0, "VI"},
      {"ii", true, kCMinor, false, 0, "ii\xC2\xB0"},
      {"V", true, kCMinor, false, 0, "VII"},
      // In D major (tonic 2) the same chord is found a tone higher.
      {"III", false, Pcs{2, 4, 6, 7, 9, 11, 1}, false, 2, "iii"},
      // No candidate is dominant: every candidate is ranked.
      {"VII", false, no_ti, false, 0, "ii"},
      // An unknown symbol counts as the tonic triad.
      {"bVII", true, kCMinor, false, 0, "i"},
      {"bVII", false, kCMajor, false, 0, "bVII"},
      // Nothing to replace.
      {"III", false, kCMajor, true, 0, "III"},
      {"III", false, Pcs{}, false, 0, "III"},
      {"III", false, all12, false, 0, "III"},
      {"V7/ii", false, all12, false, 0, "V7/ii"},
      {"iii", false, kCMajor, false, 0, "iii"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cfl::resolve_scale_compatible_chord(c.symbol, c.minor_key, c.scale, c.allow_chromatic, c.tonic),
              c.expected)
        << c.symbol;
  }
}

TEST(ChordVocabulary, ReplacementWithANonFiniteTonicIsABrokenInvariant) {
  // A NaN tonic makes the transposed roots NaN too, and NaN has no order, so candidates cannot be
  // ranked by distance.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  try {
    static_cast<void>(cfl::resolve_scale_compatible_chord("V", false, kCMajor, false, nan));
    // Reached only if nothing was thrown. The exact panic text is checked below, so a panic from
    // another cause does not pass.
    FAIL() << "expected a panic";
  } catch (const tsr::Panic& p) {
    EXPECT_STREQ(p.what(), "distances are finite");
  }
}
