#include "stage/relabel.hpp"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "stage/kept_rules.hpp"
#include "stage/rules.hpp"
#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace search = vls::search;
namespace rules = vls::rules;
namespace vm = vls::model;
using stage_test::chord;
using stage_test::part;
using stage_test::tune;
using vls::context::Scope;

namespace {

vm::Song song_of(std::vector<vm::TuneNote> t) {
  const std::size_t n = t.size();
  return stage_test::song(std::move(t), std::vector<vm::PlannedChord>(n, chord({0, 4, 7}, 0)));
}

Scope scope() {
  Scope s;
  s.voice_count = 2;
  return s;
}

}  // namespace

TEST(StageRelabel, PartsInRegisterOrderStayAsTheyAre) {
  const vm::Song s = song_of(tune({76, 76, 76}));
  std::vector<vm::Part> parts = {part({67, 67, 67}), part({60, 60, 60})};
  EXPECT_EQ(search::engine_relabel(parts), parts);
  search::StageReport report;
  search::range_safe_relabel(s.view(), parts, scope(), report);
  search::run_relabel(s.view(), parts, scope(), report);
  EXPECT_TRUE(report.relabel_verdicts.empty());
  EXPECT_TRUE(report.run_relabel_verdicts.empty());
}

TEST(StageRelabel, RangeSafeVerdicts) {
  const vm::Song s = song_of(tune({76, 76, 76}));
  // Crossed at onset 1: handing the pitches back in register order is kept.
  std::vector<vm::Part> crossed = {part({67, 60, 67}), part({60, 67, 60})};
  search::StageReport kept;
  search::range_safe_relabel(s.view(), crossed, scope(), kept);
  ASSERT_EQ(kept.relabel_verdicts.size(), 1u);
  EXPECT_EQ(kept.relabel_verdicts[0], (std::pair<std::size_t, std::optional<std::string>>{1, std::nullopt}));
  EXPECT_EQ(crossed, (std::vector<vm::Part>{part({67, 67, 67}), part({60, 60, 60})}));
  // Here the upper part would climb 60, 65, 71: two leaps one way
  // outlining a major seventh.
  std::vector<vm::Part> outline = {part({60, 55, 71}), part({50, 65, 50})};
  const std::vector<vm::Part> before = outline;
  search::StageReport refused;
  search::range_safe_relabel(s.view(), outline, scope(), refused);
  ASSERT_EQ(refused.relabel_verdicts.size(), 1u);
  EXPECT_EQ(refused.relabel_verdicts[0].second, "a dissonant outline (two leaps one way)");
  EXPECT_EQ(outline, before);
}

TEST(StageRelabel, RunsAreJudgedTogether) {
  const vm::Song s = song_of(tune({76, 76, 76, 76, 76, 76}));
  // Crossed at onsets 1 and 2: one run, judged together, and it lowers the
  // crossed onsets from two to none.
  std::vector<vm::Part> parts = {part({67, 60, 60, 67, 67, 67}), part({60, 67, 67, 60, 60, 60})};
  EXPECT_EQ(search::census_crossed_onsets(s.tune, parts)[1], (search::CrossedOnset{true, 0, 1}));
  search::StageReport report;
  search::run_relabel(s.view(), parts, scope(), report);
  ASSERT_EQ(report.run_relabel_verdicts.size(), 1u);
  const auto& [first, last, reason] = report.run_relabel_verdicts[0];
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(last, 2u);
  EXPECT_EQ(reason, std::nullopt);
  EXPECT_EQ(parts[0], part({67, 67, 67, 67, 67, 67}));
  EXPECT_EQ(search::dissonant_outlines(std::vector<vm::Part>{part({60, 65, 71})}), 1u);
  EXPECT_EQ(search::dissonant_outlines(std::vector<vm::Part>{part({60, 65, 72})}), 0u);
  EXPECT_EQ(search::dissonant_outlines(std::vector<vm::Part>{part({60, 62, 71})}), 0u);
}

TEST(StageRelabel, CrossedOnsets) {
  const auto t = tune({72, 72, 72});
  // Part 1 mostly below part 0 but above it at onset 1.
  const std::vector<vm::Part> parts = {part({64, 60, 64}), part({60, 62, 60}), {}};
  const auto census = search::census_crossed_onsets(t, parts);
  EXPECT_EQ(census[0], search::CrossedOnset{});
  EXPECT_EQ(census[1], (search::CrossedOnset{true, 0, 1}));
  // A part usually below the tune that rises above it.
  const std::vector<vm::Part> over = {part({60, 76, 60})};
  EXPECT_EQ(search::census_crossed_onsets(t, over)[1], search::CrossedOnset{});  // its median stays below
  const std::vector<vm::Part> high = {part({76, 70, 76})};
  EXPECT_EQ(search::census_crossed_onsets(t, high)[0], search::CrossedOnset{});  // above the tune at most onsets
  const std::vector<vm::Part> mid = {part({76, 60, 76, 60, 76}), };
  EXPECT_EQ(search::census_crossed_onsets(tune({72, 72, 72, 72, 72}), mid)[0], search::CrossedOnset{});
  const std::vector<vm::Part> split = {part({76, 60, 76, 60})};
  EXPECT_EQ(search::census_crossed_onsets(tune({72, 72, 72, 72}), split)[0], (search::CrossedOnset{true, 0, 0}));
}

TEST(StageRelabel, RunVerdictsOfTheCrossingChecks) {
  // Onsets 1 to 3 stand out of register order. Alone, the relabellings at
  // onsets 1 and 3 outline a seventh in one part and are refused; onset 2
  // passes and forms a run by itself. Relabelled alone it flips the pair on
  // both sides of it.
  const vm::Song s = song_of(tune({76, 76, 76, 76, 76, 76, 76}));
  std::vector<vm::Part> flip = {part({72, 59, 61, 59, 72, 72, 72}), part({54, 66, 64, 66, 54, 54, 54})};
  const std::vector<vm::Part> before = flip;
  Scope full = scope();
  full.full_lines = true;
  full.part_crossings = 1;
  search::StageReport flipped;
  search::run_relabel(s.view(), flip, full, flipped);
  ASSERT_EQ(flipped.run_relabel_verdicts.size(), 1u);
  EXPECT_EQ(flipped.run_relabel_verdicts[0],
            (std::tuple<std::size_t, std::size_t, std::optional<std::string>>{2, 2, "partCrossings (a boundary flip)"}));
  EXPECT_EQ(flip, before);
  // Part 0 crosses the tune at onset 0 whether or not the two parts are
  // relabelled there: the crossed onsets do not fall.
  const vm::Song over = song_of(tune({72, 72, 72, 72}));
  std::vector<vm::Part> high = {part({76, 60, 76, 60}), part({77, 55, 55, 55})};
  const std::vector<vm::Part> kept = high;
  ASSERT_EQ(search::census_crossed_onsets(over.tune, high)[0], (search::CrossedOnset{true, 0, 0}));
  search::StageReport steady;
  search::run_relabel(over.view(), high, scope(), steady);
  ASSERT_EQ(steady.run_relabel_verdicts.size(), 1u);
  EXPECT_EQ(steady.run_relabel_verdicts[0],
            (std::tuple<std::size_t, std::size_t, std::optional<std::string>>{0, 0, "census crossings do not fall"}));
  EXPECT_EQ(high, kept);
}

TEST(StageRelabel, AKeptRuleNamesItsRefusal) {
  // At the last onset part 1 holds the chord's third; relabelling would hand
  // it part 0's D, which the final chord-tone rule refuses.
  vm::Song s = song_of(tune({76, 76, 76}));
  std::vector<vm::Part> parts = {part({67, 67, 62}), part({60, 60, 64})};
  const std::vector<vm::Part> before = parts;
  rules::RunRules kept;
  kept.final_caps = rules::final_caps(s.tune, std::vector<std::int64_t>{0, 4, 7}, parts);
  vm::SongView view = s.view();
  view.rules = &kept;
  search::StageReport report;
  search::range_safe_relabel(view, parts, scope(), report);
  ASSERT_EQ(report.relabel_verdicts.size(), 1u);
  EXPECT_EQ(report.relabel_verdicts[0],
            (std::pair<std::size_t, std::optional<std::string>>{2, "final chord tones (kept rule)"}));
  EXPECT_EQ(parts, before);
  search::StageReport runs;
  search::run_relabel(view, parts, scope(), runs);
  EXPECT_TRUE(runs.run_relabel_verdicts.empty());  // the one onset with moves does not pass alone
  // Without the rule the relabelling stays.
  search::range_safe_relabel(s.view(), parts, scope(), report);
  EXPECT_EQ(report.relabel_verdicts.back(), (std::pair<std::size_t, std::optional<std::string>>{2, std::nullopt}));
  EXPECT_EQ(parts[0], part({67, 67, 64}));
}
