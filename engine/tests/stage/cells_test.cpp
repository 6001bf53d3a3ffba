/*
 * Checks the tables that decide which voice-leading rules apply to a request, looked up by a cell
 * of preset, placement, voice count and pace. Some tests sweep a grid of requests and compare row
 * totals, others probe the edges of rounding, missing fields and thresholds. The last one follows
 * a request through the step that combines the stage's general switches with its cell, giving the
 * switches that hold for that request.
 */
#include "stage/cells.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "stage/idiom.hpp"
#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
using stage_test::request;

namespace {

// The sweep covers just the presets listed here, so a table row for another preset would not
// change the totals below.
const std::vector<std::string> kPresets = {"counterpoint",      "basic-triads",     "four-part-satb",
                                           "close-harmony",     "gospel-voicings",  "quartal-voicings",
                                           "smooth-pop-chords", "simple-harmony-3rds", "pedal-bass"};
const std::vector<std::string> kPlacements = {"above", "below", "both"};
const std::vector<std::string> kPaces = {"busy", "moderate", "held"};

// Tries 9 presets, 3 placements, 4 voice counts and 3 paces, 324 requests in all, and counts the
// matches. A row that holds at any pace therefore adds three. The predicate is a template
// parameter so that both functions and lambdas fit.
template <class Test>
int count_cells(Test test) {
  int n = 0;
  for (const auto& preset : kPresets)
    for (const auto& placement : kPlacements)
      for (double voices = 1; voices <= 4; ++voices)
        for (const auto& pace : kPaces) n += test(request(preset, voices, placement, pace)) ? 1 : 0;
  return n;
}

}  // namespace

// The totals reveal a row added or lost, but not one row swapped for another; the tests further
// down check chosen cells by name.
TEST(StageCells, TablesHoldTheirRowCounts) {
  EXPECT_EQ(count_cells(vls::hop_off_cell), 9);
  EXPECT_EQ(count_cells(vls::frozen_sweep_cell), 22);
  EXPECT_EQ(count_cells(vls::fifths_scoped_cell), 69);
  EXPECT_EQ(count_cells(vls::collapse_scoped_cell), 43);
  // The static table has no pace: 16 rows, each matched at three paces.
  EXPECT_EQ(count_cells([](const auto& r) { return vls::static_scoped_cell(r, false); }), 48);
}

TEST(StageCells, RequestCellValues) {
  auto r = request("basic-triads", 2.5, "above");
  r.heldChordRhythm = true;
  // The voice count is rounded to the nearest whole number before lookup: 2.5 becomes 3 and 2.4
  // becomes 2. When no pace is given, the held-chord flag decides it, and both false and unset
  // mean busy.
  EXPECT_EQ(vls::cell_of(r).voices, 3);
  EXPECT_EQ(vls::cell_of(r).pace, "held");
  EXPECT_TRUE(vls::frozen_sweep_cell(r));  // basic-triads above 3, every pace
  r.heldChordRhythm = false;
  EXPECT_EQ(vls::cell_of(r).pace, "busy");
  r.heldChordRhythm.reset();
  EXPECT_EQ(vls::cell_of(r).pace, "busy");
  EXPECT_EQ(vls::cell_of(request("x", 2.4)).voices, 2);

  // NaN cannot be rounded to a count, so it becomes 0 and finds no row here.
  const auto nan_voices = request("basic-triads", std::nan(""), "above", "busy");
  EXPECT_EQ(vls::cell_of(nan_voices).voices, 0);
  EXPECT_FALSE(vls::fifths_scoped_cell(nan_voices));
  EXPECT_FALSE(vls::fifths_scoped_cell(request("Basic-Triads", 2, "above", "busy")));
  EXPECT_EQ(vls::idiom::declaration("Basic-Triads"), vls::idiom::kUnknown);
  // A request without a placement matches no row, even though its other fields do.
  EXPECT_FALSE(vls::fifths_scoped_cell(request("basic-triads", 2, std::nullopt, "busy")));
}

TEST(StageCells, IdiomDeclarations) {
  // "above" declares at most three voices above and "both" declares one. An explicit count
  // overrides that but is cut to the voices present, so 5 of 3 becomes 3; with "below" it is
  // ignored.
  EXPECT_EQ(vls::idiom::declared_above("above", 4, std::nullopt), 3u);
  EXPECT_EQ(vls::idiom::declared_above("above", 2, std::nullopt), 2u);
  EXPECT_EQ(vls::idiom::declared_above("both", 3, std::nullopt), 1u);
  EXPECT_EQ(vls::idiom::declared_above("both", 0, std::nullopt), 0u);
  EXPECT_EQ(vls::idiom::declared_above("both", 3, 5), 3u);
  EXPECT_EQ(vls::idiom::declared_above("below", 3, 2), 0u);
  EXPECT_EQ(vls::idiom::chordal_setting("basic-triads"), 1);
  EXPECT_EQ(vls::idiom::doubling_contract("counterpoint"), 0);
  EXPECT_EQ(vls::idiom::chordal_setting("pedal-bass"), 2);
  EXPECT_TRUE(vls::stage_applies_to(request("smooth-pop-chords", 3)));
  EXPECT_FALSE(vls::stage_applies_to(request("simple-harmony-3rds", 3)));
}

TEST(StageCells, SmallPredicates) {
  // The same request matches or not depending on the second argument alone, so callers must pass
  // the switch that belongs to their run.
  EXPECT_TRUE(vls::static_scoped_cell(request("basic-triads", 3, "above"), true));
  EXPECT_FALSE(vls::static_scoped_cell(request("basic-triads", 3, "above"), false));
  EXPECT_TRUE(vls::cm_below_cell(request("counterpoint", 1, "below")));
  EXPECT_FALSE(vls::cm_above_cell(request("counterpoint", 2, "above")));
  EXPECT_TRUE(vls::cross_wide_scoped_cell(request("quartal-voicings", 3, "below")));
  EXPECT_FALSE(vls::cross_wide_scoped_cell(request("close-harmony", 3, "above")));
  EXPECT_TRUE(vls::pop_parallel_avoid_cell("close-harmony", 2));
  EXPECT_FALSE(vls::pop_parallel_avoid_cell("close-harmony", 4));
  EXPECT_TRUE(vls::no_new_cross_applies("gospel-voicings", 0, 0, 0));
  EXPECT_FALSE(vls::no_new_cross_applies("gospel-voicings", 1, 0, 0));
  EXPECT_FALSE(vls::no_new_cross_applies_wide("close-harmony", 0, 0, 0, false));
  EXPECT_TRUE(vls::no_new_cross_applies_wide("close-harmony", 0, 0, 0, true));

  auto minor = request("basic-triads", 3, "above", "moderate");
  // Minor mode alone is not enough: the same request stops qualifying once its pace is busy.
  minor.isMinor = true;
  EXPECT_TRUE(vls::cross_relation_applies(minor));
  minor.harmonicPace = "busy";
  EXPECT_FALSE(vls::cross_relation_applies(minor));
}

TEST(StageCells, ClosenessDirection) {
  auto r = request("basic-triads", 3, "above");
  EXPECT_EQ(vls::closeness_dir(r), 0);
  r.advancedShaping.emplace();
  // 0.35 and 0.65 are themselves inside the outer zones, giving 1 and 2, while 0.5 between them
  // gives 0.
  for (const auto& [x, dir] : std::vector<std::pair<double, int>>{{0.35, 1}, {0.2, 1}, {0.5, 0}, {0.65, 2}}) {
    r.advancedShaping->shared.other["closeness"] = x;
    EXPECT_EQ(vls::closeness_dir(r), dir) << x;
  }
  // The closeness of 0.65 from the last round is still set, so the 0 comes from the preset.
  r.preset = "close-harmony";
  EXPECT_EQ(vls::closeness_dir(r), 0);
}

TEST(StageCells, ResolvedSwitchSetCombinesSwitchAndCell) {
  const vls::VlStage production = vls::VlStage::production();
  // basic-triads 3 above busy: a fifths cell, not a collapse cell, a guarded cell, not a hop-off cell.
  const vls::VlStage s = vls::resolve_for_cell(request("basic-triads", 3, "above", "busy"), production);
  EXPECT_TRUE(s.fifths_rule);
  EXPECT_FALSE(s.collapse_rule);
  EXPECT_TRUE(s.frozen_sweep);
  EXPECT_TRUE(s.hop_guard);
  EXPECT_FALSE(s.leap_guard);
  EXPECT_FALSE(s.sev7_guard);
  EXPECT_FALSE(s.fp_overlap);
  // The mask is passed through unchanged; only the individual rules are narrowed to the cell.
  EXPECT_EQ(s.guard_mask, production.guard_mask);
  // Moderate pace makes it a hop-off cell.
  EXPECT_FALSE(vls::resolve_for_cell(request("basic-triads", 3, "above", "moderate"), production).hop_guard);

  const vls::VlStage q = vls::resolve_for_cell(request("quartal-voicings", 2, "below", "busy"), production);
  EXPECT_TRUE(q.leap_guard);
  EXPECT_TRUE(q.sev7_guard);
  EXPECT_TRUE(q.static_rule);
  EXPECT_FALSE(q.frozen_sweep);  // not a guarded cell

  // The same request is resolved twice. Under the production switches the fifths rule holds, so
  // its cell is in the table and the false result comes from the exemption alone.
  vls::VlStage exempt = production;
  exempt.fp_fifths_exempt = true;
  EXPECT_FALSE(vls::resolve_for_cell(request("four-part-satb", 3, "above", "busy"), exempt).fifths_rule);
  EXPECT_TRUE(vls::resolve_for_cell(request("four-part-satb", 3, "above", "busy"), production).fifths_rule);
}
