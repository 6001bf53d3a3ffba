#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "planning/melody_analysis.hpp"
#include "planning/tier1_orchestrator.hpp"

namespace ma = harmony_core::engine::melody_analysis;
namespace t1 = harmony_core::engine::tier1_orchestrator;
using harmony_core::engine::tier1_types::MelodyRangeAnalysis;
using harmony_core::engine::tier1_types::RegisterZone;
using harmony_core::types::Note;

namespace {

// Notes one beat long, one after the other.
std::vector<Note> melody_of(const std::vector<double>& pitches) {
  std::vector<Note> notes;
  for (std::size_t i = 0; i < pitches.size(); ++i) notes.push_back({pitches[i], static_cast<double>(i), 1, {}, {}});
  return notes;
}

}  // namespace

TEST(MelodyRange, RangeMedianAndCentreOctave) {
  struct Case {
    std::vector<double> pitches;
    MelodyRangeAnalysis range;
  };
  const Case cases[] = {
      {{}, {60, 72, 66, 12, 4}},                // fixed answer for no melody
      {{60, 61}, {60, 61, 60, 1, 4}},           // even count: floor of the mean
      {{71, 55, 62}, {55, 71, 62, 16, 4}},      // odd count: the middle pitch, sorted
      {{60.5}, {60.5, 60.5, 60.5, 0, 4}},       // an odd median is not rounded
      {{48, 60, 61}, {48, 61, 60, 13, 4}},      // two notes in octave 4 against one in 3
      {{48, 60}, {48, 60, 54, 12, 3}},          // a tie: the octave seen first
      {{84, 40, 41, 86}, {40, 86, 62, 46, 6}},  // tie again, octave 6 came first
      {{59, 60, 11}, {11, 60, 59, 49, 3}},      // 59 is octave 3, 11 octave -1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t1::analyze_melody_range(melody_of(c.pitches)), c.range) << ::testing::PrintToString(c.pitches);
  }
}

TEST(MelodyAnalysis, MedianIsTheMeanOfTheMiddlePairUnrounded) {
  struct Case {
    std::vector<double> values;
    double median;
  };
  const Case cases[] = {{{}, 0}, {{60, 61}, 60.5}, {{3, 1, 2}, 2}, {{4, 1, 3, 2}, 2.5}, {{-7}, -7}};
  for (const auto& c : cases) EXPECT_EQ(ma::compute_median(c.values), c.median);
}

TEST(MelodyAnalysis, RegisterZonesAreRunsOfEqualBands) {
  // Each band edge from both sides, in order: five runs.
  const auto zones = ma::compute_register_zones(melody_of({47, 48, 54, 55, 71, 72, 78, 79}));
  const std::vector<RegisterZone> expected = {
      {0, 1, "veryLow", 47}, {1, 3, "low", 51}, {3, 5, "middle", 63}, {5, 7, "high", 75}, {7, 8, "veryHigh", 79}};
  EXPECT_EQ(zones, expected);

  // A band can come back; the run ends at the last note's end, gaps included.
  std::vector<Note> melody = {{60, 0, 1, {}, {}}, {40, 2, 0.5, {}, {}}, {62, 3, 1, {}, {}}, {67, 6, 2, {}, {}}};
  const std::vector<RegisterZone> three = {{0, 1, "middle", 60}, {2, 2.5, "veryLow", 40}, {3, 8, "middle", 64.5}};
  EXPECT_EQ(ma::compute_register_zones(melody), three);

  EXPECT_TRUE(ma::compute_register_zones({}).empty());
  const auto nan_zone = ma::compute_register_zones(melody_of({std::numeric_limits<double>::quiet_NaN()}));
  ASSERT_EQ(nan_zone.size(), 1u);
  EXPECT_EQ(nan_zone[0].zone, "veryHigh");
}

TEST(MelodyAnalysis, ChromaticRatioCountsNotesOutsideTheScale) {
  const std::vector<double> c_major = {0, 2, 4, 5, 7, 9, 11};
  struct Case {
    std::vector<double> pitches;
    std::vector<double> scale;
    double ratio;
  };
  const Case cases[] = {
      {{60, 61, 64, 66}, c_major, 0.5},
      {{60, 62, 64}, c_major, 0},
      {{}, c_major, 0},
      {{60, 62}, {}, 1},           // an empty scale makes every note chromatic
      {{60.5, 72}, c_major, 0.5},  // a fractional pitch matches nothing
      {{-1, 11}, c_major, 0.5},    // the remainder keeps the pitch's sign: -1 is not 11
      {{61, 73}, {1}, 0},          // the scale is matched as given
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ma::compute_chromatic_ratio(melody_of(c.pitches), c.scale), c.ratio)
        << ::testing::PrintToString(c.pitches);
  }
}
