#include <gtest/gtest.h>

#include <vector>

#include "engrave/split.hpp"

namespace {

using namespace notation_core::engrave;

SourceNote note(double pitch, double onset, double duration) {
  SourceNote n;
  n.pitch = pitch;
  n.onset = onset;
  n.duration = duration;
  return n;
}

using Voices = std::vector<std::vector<SourceNote>>;

TEST(EngraveSplit, SharedMeasures) {
  EXPECT_DOUBLE_EQ(split::range_cost(86, false), 0.3);
  EXPECT_DOUBLE_EQ(split::range_cost(34, true), 3.9);
  EXPECT_EQ(split::span_penalty({60, 72}), 0);
  EXPECT_EQ(split::span_penalty({60, 73}), 20);
  EXPECT_EQ(split::span_penalty({60, 75}), 100);
  EXPECT_FALSE(split::over_reaches({60}, {40}));
  EXPECT_TRUE(split::over_reaches({60, 75}, {}));
}

TEST(EngraveSplit, CostSearchWorkedExample) {
  const Voices voices = {{note(64, 0, 1), note(62, 1, 1)}, {note(48, 0, 2)}};
  split::SplitWork work;
  const StaffSplit s = split::assign_staves(voices, 1.0, &work);
  EXPECT_EQ(s.bass, (std::vector<std::vector<bool>>{{false, false}, {true}}));
  EXPECT_EQ(s.over_reach_rate, 0);
  EXPECT_FALSE(work.by_role);
  EXPECT_EQ(work.state_costs, 2u * 4u);
}

TEST(EngraveSplit, CostSearchRangesAndTies) {
  EXPECT_EQ(split::assign_staves({{note(50, 0, 1), note(55, 1, 1)}}, 1.0).bass[0], (std::vector<bool>{true, true}));
  EXPECT_EQ(split::assign_staves({{note(60, 0, 1)}}, 1.0).bass[0], (std::vector<bool>{false}));
  // A legato inner note is not moved for a saving below the cost of two changes.
  EXPECT_EQ(split::assign_staves({{note(64, 0, 1), note(57, 1, 1), note(64, 2, 1)}}, 1.0).bass[0],
            (std::vector<bool>{false, false, false}));
  // Two notes at one instant: the second is no slice member and stays on the treble staff.
  EXPECT_EQ(split::assign_staves({{note(45, 0, 1), note(45, 0, 1)}}, 1.0).bass[0], (std::vector<bool>{true, false}));
  EXPECT_EQ(split::assign_staves({}, 1.0).bass.size(), 0u);
  EXPECT_EQ(split::assign_staves({{}, {}}, 1.0).bass, (std::vector<std::vector<bool>>{{}, {}}));
}

TEST(EngraveSplit, ManyVoicesTakeTheRoleSplit) {
  Voices voices;
  for (int v = 0; v < 12; ++v) voices.push_back({note(40 + 3 * v, 0, 1), note(41 + 3 * v, 1, 1)});
  split::SplitWork work;
  const StaffSplit s = split::assign_staves(voices, 1.0, &work);
  EXPECT_TRUE(work.by_role);
  EXPECT_EQ(work.state_costs, 0u);
  EXPECT_EQ(s, split::assign_by_role(voices, false, 0, 1.0));
  // Eight voices still run the search: 2^8 states at each of the two slices.
  voices.resize(8);
  split::SplitWork eight;
  split::assign_staves(voices, 1.0, &eight);
  EXPECT_FALSE(eight.by_role);
  EXPECT_EQ(eight.state_costs, 2u * 256u);
}

TEST(EngraveSplit, RoleSplitWorkedExample) {
  const Voices voices = {{note(72, 0, 1), note(74, 1, 1)},
                         {note(67, 0, 1), note(65, 1, 1)},
                         {note(60, 0, 1), note(59, 1, 1)},
                         {note(48, 0, 1), note(43, 1, 1)}};
  const StaffSplit s = split::assign_by_role(voices, false, 0, 1.0);
  EXPECT_EQ(s.bass, (std::vector<std::vector<bool>>{{false, false}, {false, false}, {true, true}, {true, true}}));
  EXPECT_DOUBLE_EQ(s.over_reach_rate, 0.5);
}

TEST(EngraveSplit, RoleSplitKeepsAHighMelodyUp) {
  // A melody at 58 alone with a higher voice: the cheapest split would put it on the bass staff.
  const Voices voices = {{note(58, 0, 1)}, {note(72, 0, 1)}};
  EXPECT_EQ(split::assign_by_role(voices, false, 0, 1.0).bass[0], (std::vector<bool>{true}));
  EXPECT_EQ(split::assign_by_role(voices, true, 0, 1.0).bass[0], (std::vector<bool>{false}));
  EXPECT_EQ(split::page_rank(voices, true, 0), (std::vector<double>{1000, 72}));
  EXPECT_EQ(split::page_rank({{}, {note(60, 0, 1)}}, false, 0), (std::vector<double>{0, 60}));
}

TEST(EngraveSplit, FarPhrasesMove) {
  // One voice alone: a phrase far above the bass staff moves up after a rest of a beat.
  const Voices voices = {{note(45, 0, 1), note(43, 1, 1)}, {note(40, 0, 1), note(38, 1, 1), note(70, 3, 1)}};
  const StaffSplit s = split::assign_by_role(voices, false, 0, 1.0);
  EXPECT_EQ(s.bass[1], (std::vector<bool>{true, true, false}));
}

}  // namespace
