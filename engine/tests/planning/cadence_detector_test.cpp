#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "planning/cadence_detector.hpp"

namespace cd = harmony_core::engine::cadence_detector;
using harmony_core::types::Note;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::string kDimSupertonic = "ii\xC2\xB0";

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};
const std::vector<double> kAMinor = {9, 11, 0, 2, 4, 5, 7};

std::vector<Note> melody_of(const std::vector<double>& pitches) {
  std::vector<Note> notes;
  for (std::size_t i = 0; i < pitches.size(); ++i) notes.push_back({pitches[i], static_cast<double>(i), 1, {}, {}});
  return notes;
}

}  // namespace

TEST(CadenceDetector, ScaleModeTonicAndDegrees) {
  EXPECT_FALSE(cd::is_minor_scale(kCMajor));
  EXPECT_TRUE(cd::is_minor_scale(kAMinor));
  // Only the first element counts as tonic: A minor's notes listed from C are major.
  EXPECT_FALSE(cd::is_minor_scale(std::vector<double>{0, 2, 4, 5, 7, 9, 11}));
  EXPECT_FALSE(cd::is_minor_scale({}));
  // The minor third is taken with the sign-keeping remainder: 10 + 3 is 1.
  EXPECT_TRUE(cd::is_minor_scale(std::vector<double>{10, 1}));

  struct Case {
    const std::vector<double>* scale;
    double pitch;
    double degree;
  };
  const std::vector<double> empty;
  const Case cases[] = {
      {&kCMajor, 60, 1},  {&kCMajor, 64, 3},  {&kCMajor, 71, 7}, {&kCMajor, 61, 0},
      {&kCMajor, 0, 1},   {&kCMajor, -1, 7},  {&kCMajor, 60.5, 0}, {&kCMajor, kNaN, 0},
      {&kAMinor, 69, 1},  {&kAMinor, 77, 6},  {&kAMinor, 71, 2}, {&kAMinor, 68, 0},
      {&empty, 60, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(cd::get_scale_degree(*c.scale, c.pitch), c.degree) << c.pitch;
}

TEST(CadenceDetector, TypeFollowsTheDegreeExceptAtTheLastBoundary) {
  struct Case {
    const char* boundary;
    std::size_t index;
    std::size_t count;
    double pitch;  // in C major
    const char* type;
  };
  const Case cases[] = {
      {"weak", 2, 3, 67, "PAC"},    // last cadence boundary, whatever the degree
      {"strong", 0, 1, 65, "PAC"},  //
      {"strong", 0, 3, 60, "PAC"},  // degree 1
      {"strong", 0, 3, 64, "PAC"},  // degree 3
      {"strong", 0, 3, 62, "HC"},   // degree 2
      {"strong", 0, 3, 67, "HC"},   // degree 5
      {"strong", 0, 3, 71, "HC"},   // degree 7
      {"strong", 0, 3, 69, "DC"},   // degree 6
      {"strong", 0, 3, 65, "PC"},   // degree 4 at a strong boundary
      {"weak", 0, 3, 65, "HC"},     // degree 4 at a weaker one
      {"Strong", 0, 3, 65, "HC"},   // boundary texts compare exactly
      {"strong", 0, 3, 61, "HC"},   // not in the scale
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cd::select_cadence_type(c.boundary, c.index, c.count, kCMajor, c.pitch), c.type)
        << c.boundary << ' ' << c.index << '/' << c.count << ' ' << c.pitch;
  }
  // An empty scale gives degree 0.
  EXPECT_EQ(cd::select_cadence_type("strong", 0, 2, {}, 60), "HC");
}

TEST(CadenceDetector, RequiredChordsPerTypeAndMode) {
  using V = std::vector<std::string>;
  EXPECT_EQ(cd::get_cadence_chords("PAC", false), (V{"ii", "V", "I"}));
  EXPECT_EQ(cd::get_cadence_chords("PAC", true), (V{kDimSupertonic, "V", "i"}));
  EXPECT_EQ(cd::get_cadence_chords("HC", false), (V{"IV", "V"}));
  EXPECT_EQ(cd::get_cadence_chords("HC", true), (V{"iv", "V"}));
  EXPECT_EQ(cd::get_cadence_chords("DC", false), (V{"ii", "V", "vi"}));
  EXPECT_EQ(cd::get_cadence_chords("DC", true), (V{kDimSupertonic, "V", "VI"}));
  EXPECT_EQ(cd::get_cadence_chords("PC", false), (V{"ii", "IV", "I"}));
  EXPECT_EQ(cd::get_cadence_chords("PC", true), (V{kDimSupertonic, "iv", "i"}));
  EXPECT_TRUE(cd::get_cadence_chords("pac", false).empty());
  EXPECT_TRUE(cd::get_cadence_chords("", true).empty());
}

TEST(CadenceDetector, PreparationStartsOneStepPerChordEarlierButNotBeforeZero) {
  struct Case {
    const char* type;
    double position;
    double beats_per_chord;
    double start;
  };
  const Case cases[] = {
      {"PAC", 1.0, 2, 0},   {"PAC", 10.0, 2, 6}, {"HC", 10.0, 2, 8},  {"DC", 10.0, 1.5, 7},
      {"PC", 3.0, 2, 0},    {"HC", 2.0, 2, 0},   {"other", 5, 2, 7},  // no chords: one step later
      {"PAC", 10.0, 0, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cd::calculate_preparation_start(c.type, c.position, c.beats_per_chord), c.start)
        << c.type << ' ' << c.position;
  }
  EXPECT_TRUE(std::isnan(cd::calculate_preparation_start("PAC", kNaN, 2)));
  EXPECT_TRUE(std::isnan(cd::calculate_preparation_start("HC", 4, kNaN)));
  // A negative zero comes out as positive zero.
  EXPECT_FALSE(std::signbit(cd::calculate_preparation_start("PAC", -0.0, 0)));
}

TEST(CadenceDetector, PlansStrongBoundariesAndTheLastOne) {
  // C major; note 3 ends on F (degree 4) at a strong boundary.
  const auto melody = melody_of({60, 62, 64, 65, 67, 60});
  const std::vector<cd::PhraseBoundary> boundaries = {
      {1, 4, "weak"}, {3, 8, "strong"}, {5, 12.5, "weak"}};
  const cd::CadencePlanResult plan = cd::plan_cadences(melody, boundaries, kCMajor);
  const cd::CadencePlanResult expected{
      {{8, "PC", 4, {"ii", "IV", "I"}}, {12.5, "PAC", 8.5, {"ii", "V", "I"}}}, false, 0.0};
  EXPECT_EQ(plan, expected);

  // A weak boundary on degree 4 that is not last gets no cadence at all.
  const std::vector<cd::PhraseBoundary> weak_first = {{3, 8, "weak"}, {5, 12, "weak"}};
  const auto only_last = cd::plan_cadences(melody, weak_first, kCMajor);
  ASSERT_EQ(only_last.cadences.size(), 1u);
  EXPECT_EQ(only_last.cadences[0].position, 12);
  EXPECT_EQ(only_last.cadences[0].type, "PAC");

  // The given step spaces the preparation.
  const auto slow = cd::plan_cadences(melody, weak_first, kCMajor, 4.0);
  EXPECT_EQ(slow.cadences.at(0).preparationStart, 4);
}

TEST(CadenceDetector, MinorPlansAndDegenerateInputs) {
  // A minor, F (degree 6) at a strong boundary: deceptive.
  const auto melody = melody_of({69, 77, 69});
  const std::vector<cd::PhraseBoundary> boundaries = {{1, 4, "strong"}, {2, 8, "strong"}};
  const auto minor = cd::plan_cadences(melody, boundaries, kAMinor);
  EXPECT_TRUE(minor.isMinor);
  EXPECT_EQ(minor.tonic, 9.0);
  ASSERT_EQ(minor.cadences.size(), 2u);
  EXPECT_EQ(minor.cadences[0].type, "DC");
  EXPECT_EQ(minor.cadences[0].requiredChords, (std::vector<std::string>{kDimSupertonic, "V", "VI"}));
  EXPECT_EQ(minor.cadences[1].requiredChords, (std::vector<std::string>{kDimSupertonic, "V", "i"}));

  // A single boundary of any type is the final "PAC".
  const std::vector<cd::PhraseBoundary> single = {{0, 3, "whatever"}};
  const auto one = cd::plan_cadences(melody, single, kCMajor);
  ASSERT_EQ(one.cadences.size(), 1u);
  EXPECT_EQ(one.cadences[0].type, "PAC");
  EXPECT_EQ(one.cadences[0].preparationStart, 0);

  // No boundaries: no cadences, but mode and tonic are still given.
  const auto none = cd::plan_cadences(melody, {}, kAMinor);
  EXPECT_TRUE(none.cadences.empty());
  EXPECT_TRUE(none.isMinor);
  EXPECT_EQ(none.tonic, 9.0);

  // An empty scale: major, no tonic, every cadence but the last a half cadence.
  const auto no_scale = cd::plan_cadences(melody, boundaries, {});
  EXPECT_FALSE(no_scale.isMinor);
  EXPECT_FALSE(no_scale.tonic.has_value());
  EXPECT_EQ(no_scale.cadences.at(0).type, "HC");
  EXPECT_EQ(no_scale.cadences.at(1).type, "PAC");
}

TEST(CadenceDetector, UnusableNoteIndexReadsPitchZero) {
  // Every note is G (degree 5, a half cadence); pitch 0 is C (degree 1, authentic).
  const auto melody = melody_of({67, 67, 67});
  struct Case {
    double note_index;
    const char* type;
  };
  const Case cases[] = {{0, "HC"}, {2, "HC"}, {2.5, "PAC"}, {-1, "PAC"}, {3, "PAC"},
                        {kNaN, "PAC"}, {std::numeric_limits<double>::infinity(), "PAC"}, {-0.0, "HC"}};
  for (const auto& c : cases) {
    const std::vector<cd::PhraseBoundary> boundaries = {{c.note_index, 2, "strong"}, {2, 3, "weak"}};
    EXPECT_EQ(cd::plan_cadences(melody, boundaries, kCMajor).cadences.at(0).type, c.type) << c.note_index;
  }
}
