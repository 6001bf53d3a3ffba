/*
 * Checks the work budgets of the voice-leading stage: parsing the limit tables, turning a ceiling
 * into a budget for one song, raising that budget for further rounds, and the gates that refuse a
 * level as too heavy. A budget starts from a ceiling that grows with the note count, then loses a
 * fixed allowance and a cost per counted unit of work. Later rounds may raise it, but time already
 * spent is deducted. Expected values are written as the arithmetic that gives them, in
 * nanoseconds.
 */
#include "stage/budgets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stage/crossing_guard.hpp"
#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace bg = vls::budgets;
namespace vm = vls::model;
using stage_test::panic_text;
using stage_test::request;

namespace {

// Nanoseconds in a millisecond; the tables state their ceilings in milliseconds.
constexpr std::uint64_t kMs = 1'000'000;

}  // namespace

TEST(StageBudgets, BuiltInTablesParse) {
  const bg::StageLimits s = bg::parse_stage_limits(bg::stage_limits_text());
  EXPECT_EQ(s.ceiling_ns, (std::array<std::uint64_t, 3>{815 * kMs, 1350 * kMs, 1460 * kMs}));
  EXPECT_EQ(s.terms.size(), 11u);
  EXPECT_EQ(s.terms.back(), (std::pair<std::string, std::uint64_t>{"onsetsTimesParts", 133409}));
  EXPECT_EQ(s.allowance_ns, 186 * kMs);
  EXPECT_EQ(s.max_notes, 512u);
  EXPECT_EQ(s.rate_pct.size(), 4u);
  const bg::LineLimits l = bg::parse_line_limits(bg::line_limits_text());
  // The line budget is the level's stage ceiling less 137 ms, which ties the two tables together:
  // changing one ceiling means changing both.
  EXPECT_EQ(l.budget_ns[0], (815 - 137) * kMs);
  EXPECT_EQ(l.ns_per_line, 2093u);
  EXPECT_EQ(bg::parse_work_limits(bg::leaps_limits_text(), "leaps_work_limits.json").size(), 12u);
  EXPECT_EQ(bg::parse_work_limits(bg::strict_limits_text(), "strict_work_limits.json").size(), 5u);
  EXPECT_EQ(bg::fallback_pass_budget(), (std::pair<std::uint64_t, std::uint64_t>{200 * kMs, 689}));
}

// A malformed table stops the program instead of yielding defaults, and the text names the table
// or the key that could not be read. In the second case "strict" is absent under ceilingMs; in the
// third, the row has no "voices".
TEST(StageBudgets, BrokenTablesStopWithTheirNames) {
  EXPECT_EQ(panic_text([] { bg::parse_stage_limits("{"); }), "stage_work_limits.json");
  EXPECT_EQ(panic_text([] { bg::parse_line_limits(R"({"ceilingMs": {"standard": 1, "relaxed": 1}})"); }),
            "ceilingMs");
  EXPECT_EQ(panic_text([] { bg::parse_work_limits(R"({"limits": [{"preset": "x"}]})", "strict_work_limits.json"); }),
            "voices");
  // A single allowance object serves as its own term.
  const bg::StageLimits single = bg::parse_stage_limits(
      R"({"ceilingMs": {"standard": 1, "relaxed": 1, "strict": 1}, "nsPerNoLineCandidate": 0, "nsPerLineCandidate": 5,
          "allowance": {"allowanceMs": 0, "unit": "nope", "nsPerUnit": 3}, "fallbackPassMs": 1})");
  // A cost of 0 per candidate without a line is raised to 1, while an absent fallback cost per
  // candidate reads as 0.
  EXPECT_EQ(single.ns_per_no_line, 1u);
  EXPECT_EQ(single.fallback_ns_per_candidate, 0u);
  // An unknown unit gets through parsing and stops only when a budget is computed from it.
  EXPECT_EQ(panic_text([&] { bg::stage_budget_from(single, 0, 1, 1, 1, {}); }),
            "stage_work_limits.json: unknown unit nope");
}

TEST(StageBudgets, CeilingsAndStageBudget) {
  const bg::StageLimits& l = bg::stage_limits();
  // The ceiling grows in proportion to the notes beyond 52 and is then capped: 104 notes double
  // 815 to 1630 ms, and 1000 notes would give over 15000 ms but stop at 3000.
  EXPECT_EQ(bg::grown_ceiling(815 * kMs, 52, 52, 3000 * kMs), 815 * kMs);
  EXPECT_EQ(bg::grown_ceiling(815 * kMs, 104, 52, 3000 * kMs), 1630 * kMs);
  EXPECT_EQ(bg::grown_ceiling(815 * kMs, 1000, 52, 3000 * kMs), 3000 * kMs);
  // 600 notes exceed the table's maximum of 512, so the budget is 0.
  EXPECT_EQ(bg::stage_budget_counts(0, 600, 3, 10, {}).budget_ns, 0u);
  // 104 notes, one part: 1630 - 186 ms - 104 x 133409 ns.
  EXPECT_EQ(bg::stage_budget_counts(0, 104, 1, 1, {}).budget_ns, 1630 * kMs - 186 * kMs - 104 * 133409);
  EXPECT_EQ(bg::stage_budget_counts(0, 104, 1, 1, {}).ns_per_line, 460u);
  // An allowance over the ceiling leaves nothing, and nothing to raise.
  harmony_core::engine::work_count::Counts heavy{};
  heavy[9] = 1'000'000;
  EXPECT_EQ(bg::stage_budget_counts(0, 10, 3, 1, heavy).budget_ns, 0u);
  EXPECT_EQ(bg::headroom_budget(0, 10, 0, 125), 0u);
  EXPECT_EQ(bg::rerun_budget(0, 10, 0, 0, 0), 0u);
  EXPECT_EQ(bg::top_rate_budget(0, 10, 0, 0, 0, 130), 0u);
  // The rule level indexes min(level, 2).
  EXPECT_EQ(bg::stage_budget_counts(7, 1, 0, 1, {}).budget_ns, l.ceiling_ns[2] - l.allowance_ns);
}

TEST(StageBudgets, Raisings) {
  // b = 400 ms at the standard level with 10 notes: A' = 415 ms.
  EXPECT_EQ(bg::headroom_budget(0, 10, 400 * kMs, 125), 500 * kMs);
  EXPECT_EQ(bg::headroom_budget(0, 10, 400 * kMs, 100), 400 * kMs);
  // T = 3000 ms: rerun cap min(cap, 2585 ms - spent).
  EXPECT_EQ(bg::rerun_budget(0, 10, 400 * kMs, 500 * kMs, 0), 500 * kMs);
  // 2585 - 2500 leaves 85 ms, less than the 500 ms cap, so the remainder decides.
  EXPECT_EQ(bg::rerun_budget(0, 10, 400 * kMs, 500 * kMs, 2500 * kMs), 85 * kMs);
  EXPECT_EQ(bg::top_rate_budget(0, 10, 400 * kMs, 500 * kMs, 0, 100), 500 * kMs);
  // The cap of 3000 ms is first cut to the 2585 ms available, then divided by the rate: 200 %
  // halves it.
  EXPECT_EQ(bg::top_rate_budget(0, 10, 400 * kMs, 3000 * kMs, 0, 200), 2585 * kMs / 2);
  // The cap is a number of lines, rounded down: 678 ms at 2093 ns each gives 323936.
  EXPECT_EQ(bg::line_work_cap(0, 0), (815 - 137) * kMs / 2093);
  // 1000 ms spent is more than the 678 ms budget. The result must stop at 0, as an unsigned
  // subtraction would wrap to a huge cap.
  EXPECT_EQ(bg::line_work_cap(0, 1'000'000'000), 0u);
}

TEST(StageBudgets, RoundBudget) {
  auto r = request("close-harmony", 1, "above");
  vm::Song song = stage_test::song(stage_test::tune({60, 62}), {stage_test::chord({0}, 0), stage_test::chord({0}, 0)});
  song.voice_count = 1;
  const vls::VlStage production = vls::VlStage::production();
  const bg::StageBudget plain = bg::stage_budget_ns(0, song);
  // Spent time is kept outside the request and the song, so it is zeroed before the first
  // comparison and again at the end; otherwise a value set here would reach later tests.
  vls::crossing_guard::set_spent(0);
  // Not a headroom style and not priced: the plain budget.
  EXPECT_EQ(bg::round_budget(r, song, production), plain);
  // basic-triads gets headroom and its 130 % rate cap.
  r.preset = "basic-triads";
  const std::uint64_t b = plain.budget_ns;
  const std::uint64_t o = bg::headroom_budget(0, 2, b, 125);
  const std::uint64_t capped = std::min(o, bg::top_rate_budget(0, 2, b, o, 0, 130));
  EXPECT_EQ(bg::round_budget(r, song, production).budget_ns, capped);
  // With 2800 of the 3000 ms total spent, the remainder is smaller than the capped raise and takes
  // over.
  vls::crossing_guard::set_spent(2800 * kMs);
  EXPECT_LT(bg::round_budget(r, song, production).budget_ns, capped);
  vls::crossing_guard::set_spent(0);
}

TEST(LevelGates, PoliciesAndLimits) {
  const vls::VlStage production = vls::VlStage::production();
  vm::Song three;
  three.voice_count = 3;
  three.tune.resize(50);
  vm::Song four = three;
  four.voice_count = 4;
  auto r = request("close-harmony", 3, "above");
  // With no policy set, the voice count decides: three voices are allowed and four are not. Policy
  // 1 refuses and policy 2 allows, whatever that default says.
  EXPECT_TRUE(bg::parallel_allow(r, three, production));
  EXPECT_FALSE(bg::parallel_allow(r, four, production));
  r.parallelPolicy = 1;
  EXPECT_FALSE(bg::parallel_allow(r, three, production));
  r.parallelPolicy = 2;
  EXPECT_TRUE(bg::parallel_allow(r, three, production));

  // The cap is twice the argument but at least 20: 9 would give 18 and is lifted, 11 gives 22.
  EXPECT_EQ(bg::follow_up_effort_cap(9), 20u);
  EXPECT_EQ(bg::follow_up_effort_cap(11), 22u);
  EXPECT_EQ(bg::leaps_work_max("basic-triads", 3, "above"), 66u);
  EXPECT_FALSE(bg::leaps_work_max("basic-triads", 3, ""));
  EXPECT_EQ(bg::strict_work_max("four-part-satb", 3, "both"), 61u);
  // The weight is the sum of notes and effort, and the limit itself still passes: 50 + 16 = 66 is
  // accepted, 50 + 17 = 67 is not. Without a limit nothing is too heavy.
  EXPECT_FALSE(bg::too_heavy(66, 50, 16));
  EXPECT_TRUE(bg::too_heavy(66, 50, 17));
  EXPECT_FALSE(bg::too_heavy(std::nullopt, 50, 1000));

  auto strict = request("basic-triads", 3, "above");
  strict.rulesLevel = 2;
  EXPECT_TRUE(bg::strict_effort_cap_applies(strict, three, production));
  EXPECT_TRUE(bg::strict_level_too_heavy(strict, three, production, 15));
  EXPECT_FALSE(bg::strict_level_too_heavy(strict, three, production, 14));
  EXPECT_TRUE(bg::leap_level_too_heavy(strict, three, 3, 17));
  strict.rulesLevel = 1;
  EXPECT_FALSE(bg::strict_effort_cap_applies(strict, three, production));

  EXPECT_TRUE(bg::rules_setting_cell("basic-triads"));
  // Preset names must match in full; a longer name with the same beginning does not count.
  EXPECT_FALSE(bg::rules_setting_cell("basic-triads-extra"));
  EXPECT_EQ(bg::leaps_factor("four-part-satb", production), 120u);
  EXPECT_EQ(bg::leaps_factor("close-harmony", production), 100u);
}
