/*
 * Pins the tables and choices that decide which gaps, in semitones from the melody, harmony voices
 * in thirds and sixths should take. The first group reads fixed tables by placement and voice
 * count. The later groups resolve a preferred truth from scale, chord and melody, a variant naming
 * the shape and its gaps or the reason for a fallback, and then check the gaps that each voice
 * role draws from it. Most tests are tables of rows, so a new rule usually means a new row, and
 * the row's inputs are printed on failure.
 */
#include "families/intervals/output_adapter_classic_harmony_3rds_contract.hpp"
#include "families/intervals/output_adapter_classic_harmony_3rds_truth_contract.hpp"
#include "families/intervals/output_adapter_wide_harmony_sixths_truth_contract.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace c3 = harmony_core::engine::output_adapter_classic_harmony_3rds_contract;
namespace t3 = harmony_core::engine::output_adapter_classic_harmony_3rds_truth_contract;
namespace s6 = harmony_core::engine::output_adapter_wide_harmony_sixths_truth_contract;

namespace {

using List = std::optional<std::vector<double>>;
// Fills the index where a row does not need one. NaN equals no number, so code that did compare it
// with 0 or 1 would match neither voice.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Copies the contract's list into a vector so that it can be compared and printed. A missing list
// stays distinct from an empty one.
List list(c3::GapList l) {
  if (!l) return std::nullopt;
  return std::vector<double>(l->begin(), l->end());
}

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};
// With every class in the scale both thirds fit, so the scale cannot single one out.
const std::vector<double> kChromatic = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

}  // namespace

TEST(ClassicThirdsContract, ClassTables) {
  // The two lookups differ on odd input. Role classes give {3, 4} for one voice under any
  // placement shown, even an unknown one, and {3, 4, 5} for "both" with other counts. Allowed
  // classes need a known placement, in exact lower case, and a count of exactly 1 or 2.
  struct Case {
    const char* placement;
    double count;
    List role, allowed;
  };
  const Case cases[] = {
      {"above", 1, List{{3, 4}}, List{{3, 4}}},
      {"both", 1, List{{3, 4}}, List{{3, 4}}},
      {"sideways", 1, List{{3, 4}}, std::nullopt},
      {"both", 2, List{{3, 4, 5}}, List{{3, 4, 5}}},
      {"above", 2, std::nullopt, List{{3, 4, 7, 8, 9}}},
      {"Below", 2, std::nullopt, std::nullopt},
      {"both", 3, List{{3, 4, 5}}, std::nullopt},
      {"both", 1.5, List{{3, 4, 5}}, std::nullopt},
      {"above", kNaN, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list(c3::resolve_classic_harmony_3rds_role_classes(c.placement, c.count)), c.role)
        << c.placement << " " << c.count;
    EXPECT_EQ(list(c3::resolve_classic_harmony_3rds_allowed_classes(c.placement, c.count)), c.allowed)
        << c.placement << " " << c.count;
  }
}

TEST(ClassicThirdsContract, RoleGapTable) {
  struct Case {
    const char* placement;
    const char* side;
    bool pair;
    double count, index;
    List gaps;
  };
  // A single voice gets octave copies of its thirds only when side and placement agree. Above they
  // run to 28, while below they stop at 15, without 16. Two voices on one side need the pair flag
  // and an index: 0 is the inner voice with {3, 4}, 1 the outer with {7, 8, 9}, and anything else
  // has no list.
  const Case cases[] = {
      {"above", "above", false, 1, kNaN, List{{3, 4, 15, 16, 27, 28}}},
      {"below", "below", false, 1, kNaN, List{{3, 4, 15}}},
      {"above", "below", false, 1, kNaN, List{{3, 4}}},
      {"both", "above", false, 1, kNaN, List{{3, 4}}},
      {"nowhere", "above", false, 1, kNaN, List{{3, 4}}},
      {"both", "below", false, 2, kNaN, List{{3, 4, 5, 15, 16, 17, 27, 28, 29}}},
      {"above", "above", false, 2, 0, std::nullopt},
      {"above", "above", true, 2, 0, List{{3, 4}}},
      {"below", "below", true, 2, 1, List{{7, 8, 9}}},
      {"above", "above", true, 2, 2, std::nullopt},
      {"above", "below", true, 2, 0, std::nullopt},
      {"both", "above", true, 3, 0, std::nullopt},
      {"above", "above", true, 1.5, 0, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(list(c3::resolve_classic_harmony_3rds_role_absolute_gaps(c.placement, c.side, c.pair, c.count, c.index)),
              c.gaps)
        << c.placement << " " << c.side << " " << c.pair << " " << c.count << " " << c.index;
}

TEST(ClassicThirdsTruth, SplitCostsWithoutSets) {
  struct Case {
    double up, low, cost;
  };
  // These rows fit 0.35 for each semitone of both gaps together, plus 2 when one gap is a fourth:
  // (3, 4) gives 7 * 0.35 = 2.45 and (3, 5) gives 2.8 + 2 = 4.8. Such decimals are not exact in
  // binary, hence the tolerance.
  const Case cases[] = {{3, 4, 2.45}, {4, 3, 2.45}, {4, 4, 2.8}, {3, 5, 4.8},
                        {5, 3, 4.8},  {4, 5, 5.15}, {5, 4, 5.15}};
  for (const Case& c : cases)
    EXPECT_NEAR(t3::compact_split_cost(std::nullopt, std::nullopt, 60, c.up, c.low), c.cost, 1e-12) << c.up << c.low;
  const auto truth = t3::resolve_classic_harmony_3rds_preferred_truth("both", std::nullopt, std::nullopt, 2, 60);
  // A fatal check, because the reads below dereference the optional and would throw on another
  // kind.
  ASSERT_TRUE(truth && std::holds_alternative<t3::CompactSplit>(*truth));
  // (3, 4) and (4, 3) both cost 2.45; the tie goes to the smaller upper gap.
  EXPECT_EQ(std::get<t3::CompactSplit>(*truth).upperGap, 3);
  EXPECT_EQ(std::get<t3::CompactSplit>(*truth).lowerGap, 4);
  // Melody C over the C major chord: E above and G below hold all three
  // chord tones, which outweighs the fourth's extra cost.
  const std::vector<double> c_chord = {0, 4, 7};
  // 48 less than the 5.15 that the same gaps cost without sets.
  EXPECT_NEAR(t3::compact_split_cost(t3::to_pc_set(kCMajor), t3::to_pc_set(c_chord), 60, 4, 5), -42.85, 1e-12);
  // The lower voice is A (57), in the scale but not in the chord, so this costs 20 more than its
  // bare 2.45.
  EXPECT_NEAR(t3::compact_split_cost(t3::to_pc_set(kCMajor), t3::to_pc_set(c_chord), 60, 4, 3), 22.45, 1e-12);
  const auto chordal = t3::resolve_classic_harmony_3rds_preferred_truth("both", kCMajor, c_chord, 2, 60);
  ASSERT_TRUE(chordal && std::holds_alternative<t3::CompactSplit>(*chordal));
  EXPECT_EQ(std::get<t3::CompactSplit>(*chordal).upperGap, 4);
  EXPECT_EQ(std::get<t3::CompactSplit>(*chordal).lowerGap, 5);
}

TEST(ClassicThirdsTruth, Kinds) {
  struct Case {
    const char* placement;
    std::optional<std::vector<double>> scale, chord;
    double count, melody;
    std::string name;
    // The meaning depends on the name: one gap for an exact third, inner then outer gap for a
    // close triad, and the reason number for a fallback.
    std::vector<double> fields;  // gaps, or {reason}
  };
  const std::vector<double> d_minor = {2, 5, 9};
  const std::vector<double> g7 = {7, 11, 2, 5};
  // The fallback reasons seen here are 0 for one voice placed on both sides, 1 when the scale does
  // not single out a third, and 2 when no outer chord tone is found. For example, over D the gaps
  // 7, 8 and 9 give A, B flat and B, none of them in the C major chord. An unsupported count or
  // placement gives no truth at all, which is not the same as a fallback.
  const Case cases[] = {
      {"above", kCMajor, std::nullopt, 1, 60, "exact-third", {4}},
      {"below", kCMajor, std::nullopt, 1, 60, "exact-third", {3}},
      {"above", kChromatic, std::nullopt, 1, 60, "bounded-fallback", {1}},
      {"above", std::nullopt, std::nullopt, 1, 60, "bounded-fallback", {1}},
      {"both", kCMajor, std::nullopt, 1, 60, "bounded-fallback", {0}},
      // Melody -1 is B: D above is the only scale third.
      {"above", kCMajor, std::nullopt, 1, -1, "exact-third", {3}},
      {"above", kCMajor, std::nullopt, 2, 62, "bounded-fallback", {2}},
      {"above", kCMajor, std::vector<double>{0, 4, 7}, 2, 62, "bounded-fallback", {2}},
      // D with F (3) and the chord's A (7).
      {"above", kCMajor, d_minor, 2, 62, "close-triad", {3, 7}},
      // Melody B: D inside; F# (7) is no chord tone, G (8) is.
      {"above", kCMajor, g7, 2, 59, "close-triad", {3, 8}},
      // Below A (69): F# is no scale tone, F (4) and the chord's D (7).
      {"below", kCMajor, d_minor, 2, 69, "close-triad", {4, 7}},
      {"above", kCMajor, d_minor, 3, 62, "none", {}},
      {"around", kCMajor, d_minor, 2, 62, "none", {}},
  };
  for (const Case& c : cases) {
    const auto truth = t3::resolve_classic_harmony_3rds_preferred_truth(c.placement, c.scale, c.chord, c.count, c.melody);
    const std::string at = std::string(c.placement) + " " + std::to_string(c.count) + " " + std::to_string(c.melody);
    // Rows without a truth must leave here, since the code below dereferences it.
    if (c.name == "none") {
      EXPECT_FALSE(truth) << at;
      continue;
    }
    ASSERT_TRUE(truth) << at;
    // The name check is what catches a wrong kind: each block below is simply skipped when the
    // variant holds something else.
    EXPECT_EQ(t3::classic_harmony_3rds_truth_name(*truth), c.name) << at;
    if (const auto* t = std::get_if<t3::ExactThird>(&*truth)) {
      EXPECT_EQ(std::vector<double>{t->gap}, c.fields) << at;
    }
    if (const auto* t = std::get_if<t3::CloseTriad>(&*truth)) {
      EXPECT_EQ((std::vector<double>{t->innerGap, t->outerGap}), c.fields) << at;
    }
    if (const auto* t = std::get_if<t3::BoundedFallback>(&*truth)) {
      EXPECT_EQ(std::vector<double>{static_cast<double>(t->reason)}, c.fields) << at;
      // The fallback also records whether it stands in for a two-voice shape.
      EXPECT_EQ(t->pair, c.count == 2) << at;
    }
  }
}

// Inner third 3 and first chord tone at 9: a tritone between the voices,
// which the fourth above escapes only when it is a scale and chord tone.
TEST(ClassicThirdsTruth, HarshInnerIntervalEscape) {
  // Melody E (64): G (3) above; chord G, B, D, F... F# is out, so take the
  // chord {7, 1, 9}: outer C# (9) with G, the fourth A (5) in the chord.
  const std::vector<double> scale = {0, 1, 2, 4, 6, 7, 9, 11};  // unique third above E: G
  // The two chords differ only in class 9, the A a fourth above E, so that tone alone decides
  // between the two results below.
  const std::vector<double> with_fourth = {7, 1, 9};
  const std::vector<double> without_fourth = {7, 1};
  auto t = t3::resolve_classic_harmony_3rds_preferred_truth("above", scale, with_fourth, 2, 64);
  ASSERT_TRUE(t && std::holds_alternative<t3::BoundedFallback>(*t));
  // Reason 3 marks the harsh pair that had a way out.
  EXPECT_EQ(std::get<t3::BoundedFallback>(*t).reason, 3);
  // With no fourth to escape to, the tritone pair (3, 9) is kept as a close triad.
  t = t3::resolve_classic_harmony_3rds_preferred_truth("above", scale, without_fourth, 2, 64);
  ASSERT_TRUE(t && std::holds_alternative<t3::CloseTriad>(*t));
  EXPECT_EQ(std::get<t3::CloseTriad>(*t).innerGap, 3);
  EXPECT_EQ(std::get<t3::CloseTriad>(*t).outerGap, 9);
  // The escape's own tests: the fourth must be a scale tone too, and the
  // outer voice must stand more than a whole tone beyond it.
  const auto s = t3::to_pc_set(scale);
  EXPECT_TRUE(t3::resolve_same_side_harshness_escape_gap(s, t3::to_pc_set(with_fourth), true, 64, 9));
  // The fourth is at 5 and the outer voice at 7, exactly a whole tone beyond, which is not enough.
  EXPECT_FALSE(t3::resolve_same_side_harshness_escape_gap(s, t3::to_pc_set(with_fourth), true, 64, 7));
  // Here the fourth is a chord and scale tone and 11 lies well beyond it, yet there is no escape,
  // so those two tests alone do not settle the answer.
  EXPECT_FALSE(t3::resolve_same_side_harshness_escape_gap(s, t3::to_pc_set(std::vector<double>{9}), true, 64, 11));
  // The fourth above 63 is 68, class 8, which neither C major nor the chord holds.
  EXPECT_FALSE(t3::resolve_same_side_harshness_escape_gap(t3::to_pc_set(kCMajor), t3::to_pc_set(with_fourth), true,
                                                          63, 9));
  EXPECT_FALSE(t3::resolve_same_side_harshness_escape_gap(s, std::nullopt, true, 64, 9));
}

TEST(ClassicThirdsTruth, PreferredRoleGaps) {
  const std::vector<double> d_minor = {2, 5, 9};
  struct Case {
    const char* placement;
    double count, melody, index;
    bool above, pair;
    List gaps;
  };
  // Turns the truth into the gap of one voice. For one voice the side must match the placement.
  // For two on the same side the pair flag and an index of 0 or 1 are needed as well: over D in D
  // minor they give 3 (F) and 7 (A). A split pair goes by side alone, with F 3 above and A 5
  // below, so its index may be NaN.
  const Case cases[] = {
      {"above", 1, 60, kNaN, true, false, List{{4}}},
      {"below", 1, 60, kNaN, true, false, std::nullopt},
      {"below", 1, 60, kNaN, false, false, List{{3}}},
      {"above", 2, 62, 0, true, true, List{{3}}},
      {"above", 2, 62, 1, true, true, List{{7}}},
      {"above", 2, 62, 0, true, false, std::nullopt},
      {"above", 2, 62, 1, true, false, std::nullopt},
      {"above", 2, 62, 2, true, true, std::nullopt},
      {"above", 2, 62, 0, false, true, std::nullopt},
      {"both", 2, 62, kNaN, true, false, List{{3}}},
      {"both", 2, 62, kNaN, false, false, List{{5}}},
      {"both", 1, 62, kNaN, true, false, std::nullopt},
      {"above", 3, 62, 0, true, true, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(t3::resolve_classic_harmony_3rds_preferred_role_absolute_gaps(c.placement, kCMajor, d_minor, c.count,
                                                                           c.melody, c.index, c.above, c.pair),
              c.gaps)
        << c.placement << " " << c.count << " " << c.index << " " << c.above << c.pair;
}

TEST(IntervalPitchClassSet, OrderAndRepeats) {
  // Classes keep the order of first appearance and are not sorted: 60 and 72 are both class 0,
  // which is listed once.
  EXPECT_EQ(t3::to_pc_set(std::vector<double>{60, 72, 64}), (std::vector<double>{0, 4}));
  // Negative pitches wrap upwards, so -1 is class 11.
  EXPECT_EQ(t3::to_pc_set(std::vector<double>{-1, 13}), (std::vector<double>{11, 1}));
  // An empty list gives no set, so callers treat it just like a missing scale or chord.
  EXPECT_FALSE(t3::to_pc_set(std::vector<double>{}));
  EXPECT_FALSE(t3::to_pc_set(std::nullopt));
}

namespace {

// Flattens a truth into one line, its name followed by its fields, so that the table below can
// compare whole shapes as text. A changed field order here would break those expected strings.
std::string describe(const std::optional<s6::WideHarmonySixthsPreferredTruth>& truth) {
  if (!truth) return "none";
  // Gaps are cut to whole numbers for printing, so a fractional gap would not show up in these
  // comparisons.
  auto num = [](double v) { return std::to_string(static_cast<int>(v)); };
  std::string out(s6::wide_harmony_sixths_truth_name(*truth));
  if (const auto* t = std::get_if<s6::ExactSixth>(&*truth)) out += " " + t->side + " " + num(t->gap);
  if (const auto* t = std::get_if<s6::SixthAnchoredTriad>(&*truth))
    out += " " + t->side + " " + num(t->supportGap) + " " + num(t->sixthGap);
  // A rescue for one voice has no support gap and prints "-" in its place, as in
  // "above-support-rescue - above 7".
  if (const auto* t = std::get_if<s6::AboveSupportRescue>(&*truth))
    out += " " + (t->supportGap ? num(*t->supportGap) : "-") + " " + t->side + " " + num(t->rescueGap);
  if (const auto* t = std::get_if<s6::SplitSixthSupport>(&*truth))
    out += " " + t->anchorSide + " " + num(t->aboveGap) + " " + num(t->belowGap);
  if (const auto* t = std::get_if<s6::SixthsBoundedFallback>(&*truth)) out += " " + t->truthName + " " + t->reason;
  return out;
}

}  // namespace

TEST(WideSixthsTruth, Shapes) {
  const std::vector<double> d_minor = {2, 5, 9};
  const std::vector<double> a_minor = {9, 0, 4};
  const std::vector<double> c_major = {0, 4, 7};
  struct Case {
    const char* placement;
    std::optional<std::vector<double>> scale, chord;
    double count, melody;
    bool rescue;
    std::string truth;
  };
  // The rescue flag decides the one-voice case: D over D minor gives the chord's A (7) with it and
  // the scale sixth B (9) without it. When the sixth is itself a chord tone, as A over C in A
  // minor, it stays even with the flag on. The two-voice row over D ends in a rescue with the flag
  // off, because support F (3) and sixth B (9) are a tritone apart.
  const Case cases[] = {
      {"both", kCMajor, d_minor, 1, 62, true, "bounded-fallback exact-sixth ui-disabled-placement"},
      {"both", std::nullopt, std::nullopt, 1, 62, false, "bounded-fallback exact-sixth ui-disabled-placement"},
      {"above", kCMajor, d_minor, 3, 62, false, "none"},
      {"Above", kCMajor, d_minor, 1, 62, false, "none"},
      {"above", kChromatic, d_minor, 1, 62, false, "bounded-fallback exact-sixth missing-scale-truth"},
      {"above", std::nullopt, d_minor, 1, 62, false, "bounded-fallback exact-sixth missing-scale-truth"},
      {"above", kCMajor, d_minor, 1, 62, true, "above-support-rescue - above 7"},
      {"above", kCMajor, d_minor, 1, 62, false, "exact-sixth above 9"},
      {"above", kCMajor, a_minor, 1, 60, true, "exact-sixth above 9"},
      {"below", kCMajor, d_minor, 1, 62, true, "exact-sixth below 9"},
      {"above", kCMajor, d_minor, 2, 62, false, "above-support-rescue 3 above 7"},
      {"above", kChromatic, d_minor, 2, 62, false, "bounded-fallback sixth-anchored-triad missing-scale-truth"},
      {"above", kCMajor, std::nullopt, 2, 62, false, "bounded-fallback sixth-anchored-triad missing-triad-support"},
      // Below F (65): A (8) is the sixth, D (3) the support; (3, 8) is safe.
      {"below", kCMajor, d_minor, 2, 65, false, "sixth-anchored-triad below 3 8"},
      {"both", kCMajor, c_major, 2, 60, false, "split-sixth-support below 7 8"},
      {"both", std::nullopt, c_major, 2, 60, false, "bounded-fallback split-sixth-support missing-scale-truth"},
      {"both", std::vector<double>{0, 2}, c_major, 2, 60, false,
       "bounded-fallback split-sixth-support split-support-blocked"},
      // Four scale pairs of equal cost: the first stays.
      {"both", kChromatic, std::nullopt, 2, 60, false, "split-sixth-support above 8 8"},
      // Without a chord only the scale pairs remain.
      {"both", kCMajor, std::nullopt, 2, 60, false, "split-sixth-support above 9 8"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(describe(s6::resolve_wide_harmony_sixths_preferred_truth_impl(c.placement, c.scale, c.chord, c.count,
                                                                           c.melody, c.rescue)),
              c.truth)
        << c.placement << " " << c.count << " " << c.melody << " " << c.rescue;
}

// The two-voice rescue below the melody needs a low sixth plus octave.
TEST(WideSixthsTruth, RescueBelowNeedsLowRegister) {
  // Melody D over G major: F (9) is the sixth below, B (3) the support, a
  // tritone apart, and G (7) a chord tone.
  const std::vector<double> g_major = {7, 11, 2};
  // The sixth plus an octave lies 21 under the melody, at 29 for melody 50 and at 41 for melody
  // 62. Chord, scale and gaps are the same in both calls, so the register alone decides.
  EXPECT_EQ(describe(s6::resolve_wide_harmony_sixths_preferred_truth_impl("below", kCMajor, g_major, 2, 50, false)),
            "above-support-rescue 3 below 7");
  // In the higher register the tritone pair 3 and 9 is kept, not rescued.
  EXPECT_EQ(describe(s6::resolve_wide_harmony_sixths_preferred_truth_impl("below", kCMajor, g_major, 2, 62, false)),
            "sixth-anchored-triad below 3 9");
}

TEST(WideSixthsTruth, RoleGaps) {
  const std::vector<double> d_minor = {2, 5, 9};
  const std::vector<double> c_major = {0, 4, 7};
  struct Case {
    const char* placement;
    std::optional<std::vector<double>> chord;
    double count, melody;
    std::optional<double> index;
    const char* side;
    bool rescue;
    List gaps;
  };
  // Two voices on one side need an index, or there is no list. Below F the order is turned round:
  // index 0 takes the sixth (8), and index 1 takes the support or the sixth an octave lower, 3 +
  // 12 = 15 or 8 + 12 = 20. For a split pair, a side other than "above" is read as below, so
  // "sideways" gives 8.
  const Case cases[] = {
      {"above", d_minor, 1, 62, std::nullopt, "above", true, List{{7}}},
      {"above", d_minor, 1, 62, std::nullopt, "above", false, List{{9}}},
      {"above", d_minor, 1, 62, std::nullopt, "below", false, std::nullopt},
      {"above", d_minor, 2, 62, 0, "above", false, List{{3}}},
      {"above", d_minor, 2, 62, 1, "above", false, List{{7}}},
      {"above", d_minor, 2, 62, std::nullopt, "above", false, std::nullopt},
      {"below", d_minor, 2, 65, 0, "below", false, List{{8}}},
      {"below", d_minor, 2, 65, 1, "below", false, List{{15, 20}}},
      {"below", d_minor, 2, 65, std::nullopt, "below", false, std::nullopt},
      {"both", c_major, 2, 60, std::nullopt, "above", false, List{{7}}},
      {"both", c_major, 2, 60, 1, "below", false, List{{8}}},
      {"both", c_major, 2, 60, std::nullopt, "sideways", false, List{{8}}},
      {"both", c_major, 1, 60, std::nullopt, "above", true, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s6::resolve_wide_harmony_sixths_preferred_role_absolute_gaps_with_seam(c.placement, kCMajor, c.chord,
                                                                                     c.count, c.melody, c.index,
                                                                                     c.side, c.rescue),
              c.gaps)
        << c.placement << " " << c.count << " " << c.melody << " " << c.side;
  // The historical form always rescues; the plain form follows the process
  // switch, which the test process leaves unset.
  EXPECT_EQ(s6::resolve_wide_harmony_sixths_preferred_role_absolute_gaps_historical_sanction(
                "above", kCMajor, d_minor, 1, 62, std::nullopt, "above"),
            List{{7}});
  // The expected list is chosen from the switch at run time, so this check holds whichever way the
  // process is set.
  EXPECT_EQ(s6::resolve_wide_harmony_sixths_preferred_role_absolute_gaps("above", kCMajor, d_minor, 1, 62,
                                                                         std::nullopt, "above"),
            s6::wide_harmony_sixths_fifth_rescue_active() ? List{{7}} : List{{9}});
}

TEST(WideSixthsTruth, Helpers) {
  struct Pair {
    double a, b;
    bool safe;
  };
  // The distance between the two gaps decides: 2 and 6 are refused, while 3, 4 and 5 pass. An
  // octave passes (3, 15) but a unison does not (8, 8), so the distance must not simply be reduced
  // to its class.
  const Pair pairs[] = {{3, 5, false}, {3, 7, true}, {3, 9, false}, {4, 9, true},
                        {3, 8, true},  {5, 8, true}, {8, 8, false}, {3, 15, true}};
  for (const Pair& p : pairs) EXPECT_EQ(s6::is_safe_same_side_pair(p.a, p.b), p.safe) << p.a << "," << p.b;
  const auto scale = s6::to_pc_set(kCMajor);
  const auto c_major = s6::to_pc_set(std::vector<double>{0, 4, 7});
  // Above C: E (4) is the first chord tone that is neither C nor the sixth.
  EXPECT_EQ(s6::resolve_triad_support_gap_from_chord_set(scale, c_major, "above", 60, 9), 4);
  // Below C with the sixth E: A and G# are out, G (5) is in.
  EXPECT_EQ(s6::resolve_triad_support_gap_from_chord_set(scale, c_major, "below", 60, 8), 5);
  // Support is picked from chord tones, so without a chord there is none, even though the scale is
  // known.
  EXPECT_EQ(s6::resolve_triad_support_gap_from_chord_set(scale, std::nullopt, "above", 60, 9), std::nullopt);
  // Without a scale the scale test is skipped: E flat above C counts.
  EXPECT_EQ(s6::resolve_triad_support_gap_from_chord_set(std::nullopt, s6::to_pc_set(std::vector<double>{3, 7}),
                                                         "above", 60, 9),
            3);
}
