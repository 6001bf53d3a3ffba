#include "stage/kept_rules.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "stage/moves.hpp"
#include "stage/scope.hpp"
#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace rules = vls::rules;
namespace search = vls::search;
namespace vm = vls::model;
using stage_test::part;
using stage_test::tune;

TEST(StageKeptRules, RespreadFloors) {
  struct Case {
    double low, high;
    std::size_t interval;
    std::uint16_t counted;
  };
  for (const Case& k : {Case{44, 48, 4, 1}, Case{45, 49, 4, 0}, Case{63, 64, 1, 1}, Case{64, 65, 1, 0},
                        Case{59, 61, 2, 1}, Case{47, 50, 3, 1}, Case{42, 47, 5, 1}, Case{45, 51, 6, 1},
                        Case{46, 52, 6, 0}}) {
    const std::vector<vm::Part> parts = {part({k.high}), part({k.low})};
    EXPECT_EQ(rules::respread_counts_at(parts, 0)[k.interval], k.counted) << k.low << " " << k.high;
  }
  const std::vector<vm::Part> quarter = {part({48.5}), part({44})};
  EXPECT_EQ(rules::respread_counts_at(quarter, 0), rules::RespreadCounts{});
  // One low minor second at the start: replacing it by another passes, a
  // second one at the same index is refused.
  const std::vector<vm::Part> start = {part({61, 60}), part({60, 55}), part({40, 48})};
  const auto floors = rules::respread_caps(start);
  EXPECT_EQ(floors[0][1], 1u);
  const std::vector<vm::NoteMove> swap = {{0, 0, 63}, {1, 0, 62}};
  EXPECT_FALSE(rules::respread_refused(floors, search::with_moves(start, swap), swap));
  const std::vector<vm::NoteMove> two = {{2, 0, 59}};  // 59 under 60: a second minor second
  EXPECT_TRUE(rules::respread_refused(floors, search::with_moves(start, two), two));
  EXPECT_TRUE(rules::respread_cell("basic-triads", "both"));
  EXPECT_TRUE(rules::respread_cell("basic-triads", "below"));
  EXPECT_FALSE(rules::respread_cell("basic-triads", "above"));
  EXPECT_FALSE(rules::respread_cell("four-part-satb", "below"));
}

TEST(StageKeptRules, FinalChordTones) {
  const auto t = tune({72, 72});
  const std::vector<std::int64_t> tones = {0, 4, 7};
  // Part 1's last note starts 1e-8 late: not a cell; part 2 sits on a
  // non-tone at the start: free.
  const std::vector<vm::Part> parts = {part({64, 64}), {{60, 0, 1}, {60, 1 + 1e-8, 1}}, part({62, 62})};
  const auto caps = rules::final_caps(t, tones, parts);
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->cells, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}}));
  EXPECT_TRUE(rules::final_refused(*caps, std::vector<vm::NoteMove>{{0, 1, 65}}));
  EXPECT_FALSE(rules::final_refused(*caps, std::vector<vm::NoteMove>{{0, 1, 67}}));
  EXPECT_FALSE(rules::final_refused(*caps, std::vector<vm::NoteMove>{{1, 1, 61}, {2, 1, 61}}));
  EXPECT_FALSE(rules::final_caps({}, tones, parts));
  EXPECT_TRUE(rules::final_caps(t, {}, parts)->cells.empty());
}

TEST(StageKeptRules, EngineSplit) {
  const vm::Song s = stage_test::song(tune({72, 72, 72}), std::vector<vm::PlannedChord>(3, stage_test::chord({0}, 0)));
  // One part above, one below; at onset 2 the upper part doubles the tune.
  const std::vector<vm::Part> parts = {part({76, 76, 72}), part({60, 60, 60})};
  const rules::SplitCaps caps = rules::split_caps(s.tune, parts, 2, 1);
  EXPECT_EQ(caps.matches, (std::vector<bool>{true, true, false}));
  EXPECT_TRUE(rules::split_refused(caps, s.view(), search::with_moves(parts, std::vector<vm::NoteMove>{{0, 1, 70}}),
                                   std::vector<vm::NoteMove>{{0, 1, 70}}));
  EXPECT_FALSE(rules::split_refused(caps, s.view(), search::with_moves(parts, std::vector<vm::NoteMove>{{0, 1, 79}}),
                                    std::vector<vm::NoteMove>{{0, 1, 79}}));
  // Not examined where the start did not honour the split.
  EXPECT_FALSE(rules::split_refused(caps, s.view(), search::with_moves(parts, std::vector<vm::NoteMove>{{0, 2, 60}}),
                                    std::vector<vm::NoteMove>{{0, 2, 60}}));
  EXPECT_EQ(stage_test::panic_text([&] { (void)rules::split_caps(s.tune, parts, 3, 1); }),
            "the engine split: the geometry's parts are the stage input's");
}

TEST(StageKeptRules, GuaranteesAgainstTheStart) {
  const auto t = tune({72, 72});
  const std::vector<vls::guarantees::Plan> plans(2, vls::guarantees::Plan{0, {0, 4, 7}, "major"});
  const std::uint8_t kept = vls::guarantees::kRootCoverage | vls::guarantees::kThirdCoverage;
  // Onset 0 already lacks the third; onset 1 has it.
  const std::vector<vm::Part> parts = {part({67, 64}), part({60, 60})};
  const auto caps = rules::guarantee_caps(t, parts, kept, plans);
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->at_input, (std::vector<std::uint8_t>{vls::guarantees::kThirdCoverage, 0}));
  const std::vector<vm::NoteMove> lose = {{0, 1, 67}};
  EXPECT_TRUE(rules::guarantees_refused(*caps, t, search::with_moves(parts, lose), lose));
  const std::vector<vm::NoteMove> same = {{0, 0, 55}};
  EXPECT_FALSE(rules::guarantees_refused(*caps, t, search::with_moves(parts, same), same));
  EXPECT_FALSE(rules::guarantee_caps(t, parts, 0, plans));
  EXPECT_FALSE(rules::guarantees_refused(*caps, t, parts, {}));
}

TEST(StageKeptRules, RankException) {
  vls::context::Scope s;
  vls::faults::Faults a;
  vls::faults::Faults b;
  EXPECT_FALSE(rules::rank_exception(a, b, s));
}
