#include "stage/risers.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "stage/scope.hpp"
#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace risers = vls::risers;
namespace vm = vls::model;
using stage_test::part;
using stage_test::tune;
using vls::context::Scope;

TEST(StageRisers, ContraryPerfects) {
  // The tune holds its pitch, so only the two parts can move together.
  const auto t = tune({84, 84});
  struct Case {
    std::vector<vm::Part> parts;
    std::uint64_t count;
  };
  const std::vector<Case> cases = {
      {{part({67, 69}), part({60, 62})}, 0},  // a fifth to a fifth, the same way
      {{part({67, 74}), part({60, 55})}, 1},  // a fifth to a twelfth, opposite ways
      {{part({72, 67}), part({60, 67})}, 1},  // an octave to a unison
      {{part({72, 72}), part({60, 48})}, 0},  // one voice holds its pitch
  };
  for (const Case& k : cases) EXPECT_EQ(risers::contrary_count(t, k.parts), k.count);
}

TEST(StageRisers, VerdictsAndTheRuleSwitch) {
  Scope s;
  s.voice_count = 2;
  vls::faults::Faults now;
  vls::faults::Faults then;
  EXPECT_EQ(risers::verdict({true, true, false}, now, then, s), "contraryPerfects");
  EXPECT_EQ(risers::verdict({false, true, true}, now, then, s), "plannedVsSoundingMismatch");
  EXPECT_EQ(risers::verdict({false, false, true}, now, then, s), "severePair");
  EXPECT_FALSE(risers::verdict({false, false, false}, now, then, s));
  // Off unless the rule and the full lines are on.
  risers::RisersRun run;
  const auto t = tune({84, 84});
  const std::vector<vm::Part> current = {part({67, 69}), part({60, 62})};
  const std::vector<vm::Part> candidate = {part({67, 74}), part({60, 55})};
  EXPECT_FALSE(risers::refuses(t, run, current, candidate, s, now, then));
  s.risers = 1;
  EXPECT_FALSE(risers::refuses(t, run, current, candidate, s, now, then));
  s.full_lines = true;
  EXPECT_TRUE(risers::refuses(t, run, current, candidate, s, now, then));
  EXPECT_EQ(run.counters[0], 1u);
  // The current count is kept with the parts it came from.
  ASSERT_TRUE(run.cache);
  EXPECT_EQ(run.cache->second, 0u);
  EXPECT_FALSE(risers::refuses(t, run, candidate, candidate, s, now, then));
  EXPECT_EQ(run.cache->second, 1u);
}

TEST(StageRisers, WindowOfTheChangedNotes) {
  const std::vector<harmony_core::types::Note> melody = {{72, 0, 1, {}, {}}, {74, 1, 1, {}, {}}, {76, 2, 1, {}, {}}};
  harmony_core::engine::output_adapter_types::OutputHarmonyVoice v;
  v.notes = {{60, 0, 1, {}, {}}, {62, 1, 1, {}, {}}, {64, 2, 1, {}, {}}};
  const std::vector<vm::Part> current = {part({60, 62, 64})};
  EXPECT_FALSE(risers::window_of(melody, std::vector{v}, current, current));
  const std::vector<vm::Part> moved = {part({60, 65, 64})};
  EXPECT_EQ(risers::window_of(melody, std::vector{v}, current, moved), (std::pair<std::size_t, std::size_t>{1, 1}));
}
