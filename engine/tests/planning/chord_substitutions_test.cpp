#include "planning/chord_substitutions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace cs = harmony_core::engine::chord_substitutions;

namespace {

using L = std::vector<std::string>;
using Pcs = std::vector<double>;

L substitutions(std::string_view chord, bool minor, std::string_view intensity) {
  const auto v = cs::get_substitutions(chord, minor, intensity);
  return {v.begin(), v.end()};
}

}  // namespace

TEST(ChordSubstitutions, SubstitutesByIntensity) {
  struct Case {
    std::string_view chord;
    L conservative;
    L moderate;
    L full;
  };
  const Case cases[] = {
      {"I", {"vi"}, {"vi", "i"}, {"vi", "i", "III", "bIII", "bVI"}},
      {"i", {"III"}, {"III", "I"}, {"III", "I"}},
      {"ii", {"IV"}, {"IV"}, {"IV"}},
      {"iii", {"V"}, {"V"}, {"V"}},
      {"III", {"i"}, {"i"}, {"i"}},
      {"IV", {"ii"}, {"ii", "iv"}, {"ii", "iv"}},
      {"iv", {"VI"}, {"VI", "IV"}, {"VI", "IV"}},
      {"V", {"iii"}, {"iii"}, {"iii"}},
      {"V7", {}, {}, {"bII7"}},
      {"vi", {"I"}, {"I"}, {"I"}},
      {"VI", {"iv"}, {"iv"}, {"iv"}},
      {"vii\xC2\xB0", {}, {}, {}},
      {"bVII", {}, {}, {}},
      {"i ", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.chord));
    for (const bool minor : {false, true}) {
      EXPECT_EQ(substitutions(c.chord, minor, "conservative"), c.conservative);
      EXPECT_EQ(substitutions(c.chord, minor, "moderate"), c.moderate);
      // Only the exact lower-case words limit the result.
      for (std::string_view other : {"adventurous", "Conservative", "", "moderate ", "MODERATE"}) {
        EXPECT_EQ(substitutions(c.chord, minor, other), c.full) << other;
      }
    }
  }
}

TEST(ChordSubstitutions, PitchClassesOfSubstitutes) {
  struct Case {
    std::string_view chord;
    bool minor;
    double tonic;
    Pcs pcs;
  };
  const Case cases[] = {
      {"vi", false, 0, {9, 0, 4}},
      {"III", false, 0, {4, 8, 11}},     // chromatic mediant in major
      {"III", true, 0, {3, 7, 10}},      // lowered third degree in minor
      {"bIII", false, 0, {3, 7, 10}},
      {"bVI", false, 0, {8, 0, 3}},
      {"bII7", false, 0, {1, 5, 8, 11}},
      {"iv", false, 0, {5, 8, 0}},
      {"VI", false, 0, {8, 0, 3}},       // through the minor degrees
      {"IV", true, 0, {5, 9, 0}},
      {"VII", true, 0, {10, 2, 5}},
      {"vi", true, 0, {9, 0, 4}},        // through the major degrees
      {"V7", false, 7, {7, 11, 2, 5}},   // no degree table knows it: built on the tonic
      {"ii\xC2\xB0", false, 0, {2, 5, 8}},
      {"vii\xC2\xB0", true, 0, {11, 2, 5}},
      {"V/ii", true, 0, {9, 1, 4}},
      {"V", false, 9, {4, 8, 11}},       // A major
      {"bII7", true, 11, {0, 4, 7, 10}},
      {"i", true, 5, {5, 8, 0}},
      {"Xyz", false, 3, {3, 7, 10}},     // unknown: major triad on the tonic
      {"ii7", true, 0, {0, 4, 7}},       // no table knows it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cs::get_substitution_pitch_classes(c.chord, c.minor, c.tonic), c.pcs)
        << c.chord << (c.minor ? " minor" : " major") << " tonic " << c.tonic;
  }
}

TEST(ChordSubstitutions, ShapeDegreeAndChromaticTables) {
  const auto shape = [](std::string_view s) {
    const auto v = cs::chord_intervals(s);
    return Pcs(v.begin(), v.end());
  };
  EXPECT_EQ(shape("iii"), (Pcs{0, 3, 7}));
  EXPECT_EQ(shape("vii\xC2\xB0"), (Pcs{0, 3, 6}));
  EXPECT_EQ(shape("V7"), (Pcs{0, 4, 7, 10}));
  EXPECT_EQ(shape("bII7"), (Pcs{0, 4, 7}));
  EXPECT_EQ(shape("v"), (Pcs{0, 4, 7}));

  const auto bii7 = cs::chromatic_chord("bII7");
  ASSERT_TRUE(bii7.has_value());
  EXPECT_EQ(bii7->first, 1);
  EXPECT_EQ(Pcs(bii7->second.begin(), bii7->second.end()), (Pcs{0, 4, 7, 10}));
  EXPECT_EQ(cs::chromatic_chord("V/vi")->first, 4);
  EXPECT_FALSE(cs::chromatic_chord("bVII").has_value());

  EXPECT_EQ(cs::major_scale_degree("vii\xC2\xB0"), 11);
  EXPECT_FALSE(cs::major_scale_degree("III").has_value());
  EXPECT_EQ(cs::minor_scale_degree("III"), 3);
  EXPECT_FALSE(cs::minor_scale_degree("ii").has_value());
  EXPECT_EQ(cs::minor_scale_degree("I"), 0);
}
