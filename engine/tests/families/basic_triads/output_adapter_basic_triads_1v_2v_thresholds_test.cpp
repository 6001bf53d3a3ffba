// Adoption margins of the one- and two-voice cleanups, just under and at each margin.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "families/basic_triads/output_adapter_basic_triads_1v_above_transition_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_1v_below_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_2v_above_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_2v_below_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_2v_both_cleanup.hpp"

namespace one_below = harmony_core::engine::output_adapter_basic_triads_1v_below_cleanup;
namespace one_above = harmony_core::engine::output_adapter_basic_triads_1v_above_transition_cleanup;
namespace two_above = harmony_core::engine::output_adapter_basic_triads_2v_above_cleanup;
namespace two_below = harmony_core::engine::output_adapter_basic_triads_2v_below_cleanup;
namespace two_both = harmony_core::engine::output_adapter_basic_triads_2v_both_cleanup;

namespace {

// NaN makes every ordered comparison false, so a rule written as "improvement >= margin" refuses
// it. The tables that include it expect a refusal, even where a flag loosens the margin.
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Gives the largest double below a positive margin, which catches a comparison with a tolerance
// that a case such as 11.9 would miss. Upper limits need the opposite direction and call nextafter
// towards 1e9 instead.
double just_under(double margin) { return std::nextafter(margin, 0.0); }

// The saving is current minus best and must reach 12: 112 - 100 passes, 111.9 - 100 does not. The
// tightest case uses a best of 0, so the subtraction hands the value on unchanged.
TEST(OneTwoVoiceMargins, OneVoiceBelowLine) {
  struct Case {
    double current;
    double best;
    bool accepted;
  };
  const Case cases[] = {
      {112, 100, true}, {111.9, 100, false}, {just_under(12), 0, false}, {12, 0, true}, {100, 100, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(one_below::line_saving_accepts(c.current, c.best), c.accepted) << c.current << " vs " << c.best;
}

// Fewer octave leaps lower the required improvement from 14 to 8. The value 8 appears with both
// flag settings to show that the flag alone decides it.
TEST(OneTwoVoiceMargins, OneVoiceAboveTransitionPath) {
  struct Case {
    double improvement;
    bool fewer_octave_leaps;
    bool accepted;
  };
  const Case cases[] = {
      {14, false, true}, {13.9, false, false}, {just_under(14), false, false}, {8, true, true},
      {7.9, true, false}, {just_under(8), true, false}, {8, false, false},      {kNan, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(one_above::transition_path_accepts(c.improvement, c.fewer_octave_leaps), c.accepted)
        << c.improvement << " fewer " << c.fewer_octave_leaps;
}

// One inclusive margin of 24, with no flag to relax it.
TEST(OneTwoVoiceMargins, TwoVoicesAboveSequenceStep) {
  const std::pair<double, bool> cases[] = {{24, true}, {23.9, false}, {just_under(24), false}, {0, false}, {kNan, false}};
  for (const auto& [improvement, accepted] : cases)
    EXPECT_EQ(two_above::sequence_path_accepts(improvement), accepted) << improvement;
}

// The high flag lowers the required saving from 16 to 12, so a saving of 12 is accepted with it
// and refused without it.
TEST(OneTwoVoiceMargins, TwoVoicesAboveLocalRepair) {
  struct Case {
    double saving;
    bool high;
    bool accepted;
  };
  const Case cases[] = {
      {16, false, true}, {15.9, false, false}, {just_under(16), false, false},
      {12, true, true},  {11.9, true, false},  {just_under(12), true, false},
      {12, false, false}, {kNan, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(two_above::local_pair_accepts(c.saving, c.high), c.accepted) << c.saving << " high " << c.high;
}

// An unforced repair needs a gain of at least 10. A forced one needs a gain strictly above zero:
// 1e-9 is enough, while 0 and -1 are refused, so forcing never adopts an equal or worse position
// in these cases.
TEST(OneTwoVoiceMargins, TwoVoicesBelowPositionRepair) {
  struct Case {
    double gain;
    bool forced;
    bool accepted;
  };
  const Case cases[] = {
      {10, false, true},    {9.9, false, false}, {just_under(10), false, false}, {1e-9, true, true},
      {0, true, false},     {-1, true, false},   {kNan, true, false},            {kNan, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(two_below::local_pair_accepts(c.gain, c.forced), c.accepted) << c.gain << " forced " << c.forced;
}

// The inclusive margin is 12 here, half of the 24 that the sequence step above the melody asks
// for.
TEST(OneTwoVoiceMargins, TwoVoicesBelowSequenceStep) {
  const std::pair<double, bool> cases[] = {{12, true}, {11.9, false}, {just_under(12), false}, {0, false}, {kNan, false}};
  for (const auto& [improvement, accepted] : cases)
    EXPECT_EQ(two_below::sequence_path_accepts(improvement), accepted) << improvement;
}

// Without by_stage the best pair must be cheaper by at least 10, as in 110 against 100. With
// by_stage the cost does not block it: an equal pair (100 against 100) and one dearer by 10 (90
// against 100) are both accepted.
TEST(OneTwoVoiceMargins, TwoVoicesBothSidesLocalRepair) {
  struct Case {
    double current;
    double best;
    bool by_stage;
    bool accepted;
  };
  const Case cases[] = {
      {110, 100, false, true}, {109.9, 100, false, false}, {just_under(10), 0, false, false},
      {100, 100, true, true},  {90, 100, true, true},      {kNan, 100, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(two_both::local_pair_accepts(c.current, c.best, c.by_stage), c.accepted)
        << c.current << " vs " << c.best << " stage " << c.by_stage;
}

// The inclusive margin for voices on both sides is 14, between the 12 used below and the 24 used
// above.
TEST(OneTwoVoiceMargins, TwoVoicesBothSidesSequenceStep) {
  const std::pair<double, bool> cases[] = {{14, true}, {13.9, false}, {just_under(14), false}, {0, false}, {kNan, false}};
  for (const auto& [improvement, accepted] : cases)
    EXPECT_EQ(two_both::sequence_path_accepts(improvement), accepted) << improvement;
}

// This rule takes an absolute score with an upper limit, not an improvement, so lower is better: 0
// and 976 pass, and the next double above 976 fails.
TEST(OneTwoVoiceMargins, TwoVoicesAboveTriadCompletion) {
  const std::pair<double, bool> cases[] = {{976, true}, {976.1, false}, {std::nextafter(976.0, 1e9), false}, {0, true}};
  for (const auto& [score, accepted] : cases) EXPECT_EQ(two_above::triad_completion_accepts(score), accepted) << score;
}

// Cost and distance are alternatives, so one of them is enough. At 118.1 the cost is over its
// limit and a move of 4 rescues it but 4.1 does not; at 99 the cost passes alone despite a move of
// 12. The NaN case fails on cost, and its move of 7 is too long to help.
TEST(OneTwoVoiceMargins, TwoVoicesAboveChordToneStep) {
  struct Case {
    double best_cost;
    double move;
    bool accepted;
  };
  // Against a current cost of 100: dearer by up to 18 or a move of up to 4 still moves.
  const Case cases[] = {
      {118, 7, true}, {118.1, 7, false}, {118.1, 4, true}, {118.1, 4.1, false}, {99, 12, true}, {kNan, 7, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(two_above::chord_tone_move_accepts(100, c.best_cost, c.move), c.accepted) << c.best_cost << " " << c.move;
}

// Compared with 500, the value must be lower by at least 24: 500 - 476 = 24 passes, 500 - 476.1 =
// 23.9 does not.
TEST(OneTwoVoiceMargins, TwoVoicesAboveRepeatedUpper) {
  const std::pair<double, bool> cases[] = {{476, true}, {476.1, false}, {std::nextafter(476.0, 1e9), false}};
  for (const auto& [value, accepted] : cases)
    EXPECT_EQ(two_above::repeated_upper_accepts(value, 500), accepted) << value;
}

// Has the same either-or form as the chord-tone step above the melody, but with a cost allowance
// of 24 instead of 18, so the limit against 100 is 124.
TEST(OneTwoVoiceMargins, TwoVoicesBelowChordToneSnap) {
  struct Case {
    double best_cost;
    double move;
    bool accepted;
  };
  // Against an arrival cost of 100: dearer by up to 24 or a move of up to 4 still moves.
  const Case cases[] = {
      {124, 7, true}, {124.1, 7, false}, {124.1, 4, true}, {124.1, 4.1, false}, {99, 12, true}, {kNan, 7, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(two_below::chord_tone_snap_accepts(100, c.best_cost, c.move), c.accepted) << c.best_cost << " " << c.move;
}

}  // namespace
