/*
 * Pins the two symbol lookups, quality and root interval, against hand-written values, then
 * against the intervals that the chord function library gives for the same symbols. The second
 * comparison keeps the two tables in step, so a symbol changed in one alone fails here. Both
 * lookups must know the same symbols, since each text is tried on both.
 */
#include "adapter/chord_metadata.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "planning/chord_function_library.hpp"

namespace cm = harmony_core::engine::chord_metadata;
namespace cfl = harmony_core::engine::chord_function_library;

TEST(ChordMetadata, QualityAndRootOfSymbols) {
  struct Case {
    std::string_view symbol;
    std::string_view quality;
    double root;
  };
  // Roots count semitones above the tonic, folded into 0 to 11: "V/iv" is 5 + 7 = 12, so 0. The
  // literals are split before "7" because a hex escape would otherwise take the digit in.
  const Case cases[] = {
      {"I", "major", 0},          {"i", "minor", 0},         {"I\xC2\xB0", "diminished", 0},
      {"iii7", "minor", 4},       {"V/vi", "major", 4},      {"V/V", "major", 2},
      {"V7/V", "major", 2},       {"V/iv", "major", 0},      {"V7", "major", 7},
      {"ii\xC3\xB8" "7", "diminished", 2}, {"vii\xC3\xB8" "7", "diminished", 11},
      {"iMaj7", "minor", 0},      {"ivMaj7", "minor", 5},    {"VIIMaj7", "major", 10},
      {"VI7", "major", 8},        {"V7/ii", "major", 9},     {"III", "major", 3},
      // The two symbols the other lookups know only through the vocabulary.
      {"v", "minor", 7},          {"IVdor", "major", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.symbol));
    EXPECT_EQ(cm::chord_quality(c.symbol), std::optional<std::string_view>(c.quality));
    EXPECT_EQ(cm::chord_root_interval(c.symbol), std::optional<double>(c.root));
  }
}

TEST(ChordMetadata, TextsOutsideTheTableHaveNeitherQualityNorRoot) {
  // Matching is exact: a trailing space, other letter case ("V/IV" against "V/iv") or a look-alike
  // for the degree sign finds nothing.
  for (std::string_view s : {"bVII", "bIII", "", "i ", "VII7", "Vdor", "ii\xC2\xBA", "V/IV", "v7"}) {
    EXPECT_FALSE(cm::chord_quality(s).has_value()) << s;
    EXPECT_FALSE(cm::chord_root_interval(s).has_value()) << s;
  }
}

// Every vocabulary symbol is described by its own first three intervals.
TEST(ChordMetadata, AgreesWithTheVocabularyIntervals) {
  const std::string_view symbols[] = {
      "I", "i", "ii", "ii\xC2\xB0", "iii", "III", "iv", "IV", "v", "V", "vi", "VI", "VII", "vii\xC2\xB0",
      "I\xC2\xB0", "IVdor", "IMaj7", "iMaj7", "ii7", "ii\xC3\xB8" "7", "iii7", "IIIMaj7", "ivMaj7", "IVMaj7",
      "V7", "vi7", "VI7", "VIIMaj7", "vii\xC3\xB8" "7", "V/V", "V/ii", "V/iv", "V/vi", "V7/V", "V7/ii",
  };
  for (std::string_view s : symbols) {
    SCOPED_TRACE(std::string(s));
    const auto iv = cfl::chord_intervals_checked(s);
    ASSERT_TRUE(iv.has_value());
    // Measured from the root and folded, since a chord tone can wrap past the octave: root 11 with
    // third 2 gives -9, which must read as 3.
    const double third = cfl::normalize_pitch_class((*iv)[1] - (*iv)[0]);
    const double fifth = cfl::normalize_pitch_class((*iv)[2] - (*iv)[0]);
    const std::string_view quality = third == 4 && fifth == 7   ? "major"
                                     : third == 3 && fifth == 7 ? "minor"
                                     : third == 3 && fifth == 6 ? "diminished"
                                                                : "?";
    EXPECT_EQ(cm::chord_root_interval(s), std::optional<double>((*iv)[0]));
    EXPECT_EQ(cm::chord_quality(s), std::optional<std::string_view>(quality));
  }
}
