/*
 * Runs the spacing, voice-crossing and parallel-perfect checks over tables of verticals, then the
 * combined check that sorts their results into hard and soft lists. A vertical is a list of
 * pitches indexed by voice, with the top voice at index 0. Each result goes through one helper
 * that tests the position and reduces the violation to a comparable record, so a row lists only
 * type, voice pair and severity. The order of findings matters, because whole vectors are
 * compared.
 */
#include "voicing/constraint_satisfaction.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tessiro/json/record.hpp"

namespace cs = harmony_core::engine::constraint_satisfaction;
using harmony_core::engine::tier2_types::Violation;
using harmony_core::engine::tier2_types::ViolationType;

namespace {

// A finding without its position: type, voices, severity.
struct Finding {
  ViolationType type;
  double upper;
  double lower;
  std::string severity;
  friend bool operator==(const Finding&, const Finding&) = default;
};

// The position is tested here against the beat the caller passed in, which is why the record can
// leave it out. EXPECT lets the loop go on after a wrong voice count, so at() is used: it throws
// and fails the test instead of reading past the end.
std::vector<Finding> findings(const std::vector<Violation>& violations, double position) {
  std::vector<Finding> out;
  for (const auto& v : violations) {
    EXPECT_EQ(v.position, position);
    EXPECT_EQ(v.voices.size(), 2u);
    out.push_back({v.type, v.voices.at(0), v.voices.at(1), v.severity});
  }
  return out;
}

struct VerticalCase {
  std::vector<double> vertical;
  std::vector<Finding> expected;
};

}  // namespace

TEST(ConstraintSatisfaction, SpacingLimitsAndSeverity) {
  const auto S = ViolationType::Spacing;
  const double nan = std::nan("");
  // The rows put the limit at 12 semitones for an upper pair and 19 for the lowest pair, both
  // inclusive. Breaking the first is hard and the second soft. In {90, 76, 62, 40} the distances
  // are 14, 14 and 22, which gives two hard findings and then a soft one.
  const std::vector<VerticalCase> cases = {
      {{72, 60, 48}, {}},                                  // exactly an octave each
      {{73, 60, 48}, {{S, 0, 1, "hard"}}},                 // 13 between upper voices
      {{72, 60, 41}, {}},                                  // 19 in the lowest pair
      {{72, 60, 40}, {{S, 1, 2, "soft"}}},                 // 20 in the lowest pair
      {{80, 60}, {{S, 0, 1, "soft"}}},                     // two voices: their pair is the lowest
      {{79, 60}, {}},
      {{48, 62, 50}, {{S, 0, 1, "hard"}}},                 // distance, not direction
      {{90, 76, 62, 40}, {{S, 0, 1, "hard"}, {S, 1, 2, "hard"}, {S, 2, 3, "soft"}}},
      {{nan, 60, 40}, {{S, 1, 2, "soft"}}},                // a NaN distance adds nothing
      {{60}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    // A fractional beat shows that the position comes back unchanged, not rounded to a whole beat.
    EXPECT_EQ(findings(cs::check_spacing(c.vertical, 3.5), 3.5), c.expected) << ::testing::PrintToString(c.vertical);
  }
}

TEST(ConstraintSatisfaction, VoiceCrossing) {
  const auto X = ViolationType::VoiceCrossing;
  // A crossing is a voice with a strictly lower pitch than the voice one index after it. In {60,
  // 64, 67} both neighbouring pairs are inverted, so each is reported.
  const std::vector<VerticalCase> cases = {
      {{67, 64, 60}, {}},
      {{60, 60, 55}, {}},  // equal pitches do not cross
      {{60, 64, 55}, {{X, 0, 1, "hard"}}},
      {{60, 64, 67}, {{X, 0, 1, "hard"}, {X, 1, 2, "hard"}}},
      {{60}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findings(cs::detect_voice_crossing(c.vertical, 1), 1), c.expected)
        << ::testing::PrintToString(c.vertical);
  }
}

TEST(ConstraintSatisfaction, ParallelPerfects) {
  const auto F = ViolationType::ParallelFifth;
  const auto O = ViolationType::ParallelOctave;
  struct Case {
    std::vector<double> previous;
    std::vector<double> current;
    std::vector<Finding> expected;
  };
  // Intervals are compared by class, so 86 over 67 (19 semitones) followed by 72 over 65 (7) is
  // still a pair of fifths. Pairs that are not neighbours count too: in the three-voice row,
  // voices 0 and 2 go from 12 to 12, while voices 1 and 2 stay a fourth apart and add nothing.
  const std::vector<Case> cases = {
      {{67, 60}, {69, 62}, {{F, 0, 1, "hard"}}},
      {{67, 60}, {67, 62}, {}},                   // only one voice moves
      {{67, 60}, {69, 62 - 7}, {}},               // opposite directions
      {{60, 60}, {74, 62}, {{O, 0, 1, "hard"}}},  // unison to octave, both up
      {{72, 60}, {70, 58}, {{O, 0, 1, "hard"}}},  // both down
      {{86, 67}, {72, 65}, {{F, 0, 1, "hard"}}},  // twelfth to fifth
      {{72, 65, 60}, {74, 67}, {{F, 0, 1, "hard"}}},  // compared over the shorter vertical
      {{72, 65, 60}, {74, 67, 62}, {{F, 0, 1, "hard"}, {O, 0, 2, "hard"}}},
      {{72, 65}, {72, 65}, {}},
      {{67}, {69}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findings(cs::detect_parallel_perfects(c.previous, c.current, 2), 2), c.expected)
        << ::testing::PrintToString(c.previous) << " -> " << ::testing::PrintToString(c.current);
  }
}

TEST(ConstraintSatisfaction, CheckConstraintsSplitsBySeverityInOrderFound) {
  const std::vector<double> previous{72, 65, 60, 48};
  // Voices 0 and 1 both rise by 2 and stay 7 apart, a parallel fifth. Voice 1 at 67 lies under
  // voice 2 at 68, a crossing. The lowest pair is 68 - 45 = 23 apart, over 19, hence the one soft
  // finding.
  const std::vector<double> current{74, 67, 68, 45};
  const auto result = cs::check_constraints(previous, current, 2.5);
  EXPECT_EQ(findings(result.hardViolations, 2.5),
            (std::vector<Finding>{{ViolationType::ParallelFifth, 0, 1, "hard"},
                                  {ViolationType::VoiceCrossing, 1, 2, "hard"}}));
  EXPECT_EQ(findings(result.softViolations, 2.5),
            (std::vector<Finding>{{ViolationType::Spacing, 2, 3, "soft"}}));

  // The first vertical of a piece: crossings and spacing only.
  const auto first = cs::check_constraints({}, std::vector<double>{60, 64, 40}, 0);
  // With an empty previous vertical there is no motion to judge. 60 under 64 is the crossing, and
  // 64 - 40 = 24 is too wide for the lowest pair.
  EXPECT_EQ(findings(first.hardViolations, 0), (std::vector<Finding>{{ViolationType::VoiceCrossing, 0, 1, "hard"}}));
  EXPECT_EQ(findings(first.softViolations, 0), (std::vector<Finding>{{ViolationType::Spacing, 1, 2, "soft"}}));

  const auto written = cs::check_constraints(std::vector<double>{67, 60}, std::vector<double>{69, 62}, 4);
  // Fixes the written form: key order, the type as snake-case text, whole numbers without a
  // decimal point, and an empty list written as [] instead of being dropped.
  EXPECT_EQ(tsr::json::to_json_text(written),
            R"({"hardViolations":[{"type":"parallel_fifth","voices":[0,1],"position":4,"severity":"hard"}],)"
            R"("softViolations":[]})");
}
