/*
 * Pins down two pair shapes that are accepted although their voices are close: a minor third that
 * completes the chord with the melody, and a whole tone over a very high melody. Both depend on
 * exact distances and on pitch classes, whose folding is tested last.
 */
#include <gtest/gtest.h>

#include <vector>

#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_shared.hpp"

namespace shared = harmony_core::engine::output_adapter_smooth_pop_pair_above_shared;

namespace {

struct ShapeCase {
  const char* what;
  std::vector<double> chord;
  double melody, lower, upper;
  bool shell, rescue;
};

}  // namespace

TEST(SmoothPopPairAboveShapes, CompactShellAndTopRescue) {
  // The shell is melody, +3, +3 from melody 74 up: 74, 77, 80 give classes 2, 5, 8. The rescue is
  // melody, +3, +2 from 105 up: 105, 108, 110 give 9, 0, 2, and the 2 may be missing from the
  // chord.
  const std::vector<ShapeCase> cases = {
      {"melody not a chord tone of a triad", {5, 8, 0}, 74, 77, 80, false, false},
      {"melody completes the triad", {2, 5, 8}, 74, 77, 80, true, false},
      {"two-note chord: the voices suffice", {5, 8}, 74, 77, 80, true, false},
      {"melody just under the floor", {2, 5, 8}, 73.9, 76.9, 79.9, false, false},
      {"a major third apart", {2, 5, 9}, 74, 77, 81, false, false},
      {"not exactly a minor third", {2, 5, 8}, 74, 77, 80.0000001, false, false},
      {"empty chord", {}, 74, 77, 80, false, false},
      {"top rescue with one voice off the chord", {9, 0, 4}, 105, 108, 110, false, true},
      {"top rescue without the melody in the chord", {0, 4, 7}, 105, 108, 110, false, false},
      {"melody below the rescue floor", {8, 0, 3}, 104, 107, 109, false, false},
      {"not exactly a whole tone", {9, 0, 4}, 105, 108, 110.0000001, false, false},
      {"empty chord at the top", {}, 105, 108, 110, false, false},
      {"voices too close to the melody", {2, 5, 8}, 74, 76, 79, false, false},
  };
  // Both predicates run on each row, so neither shape may be taken for the other.
  for (const auto& c : cases) {
    EXPECT_EQ(shared::is_smooth_pop_compact_minor_third_upper_shell(c.chord, c.melody, c.lower, c.upper), c.shell)
        << c.what;
    EXPECT_EQ(shared::is_smooth_pop_extreme_top_tight_upper_rescue_pair(c.chord, c.melody, c.lower, c.upper), c.rescue)
        << c.what;
  }
}

TEST(SmoothPopPairAboveShapes, PitchClassOfNegativeAndFractionalPitches) {
  EXPECT_EQ(shared::pitch_class(-1), 11);
  EXPECT_EQ(shared::pitch_class(-12), 0);
  EXPECT_EQ(shared::pitch_class(61.5), 1.5);
}
