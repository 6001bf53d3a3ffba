#include "stage/guarantees.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace gu = vls::guarantees;
namespace vm = vls::model;
using stage_test::part;
using stage_test::tune;

namespace {

gu::Plan plan(std::optional<double> root, std::vector<double> pcs, std::optional<std::string> quality = std::nullopt) {
  return gu::Plan{root, std::move(pcs), std::move(quality)};
}

std::vector<vm::Part> at_once(std::initializer_list<double> pitches) {
  std::vector<vm::Part> parts;
  for (const double p : pitches) parts.push_back(part({p}));
  return parts;
}

}  // namespace

TEST(StageGuarantees, ClassesOfACell) {
  struct Case {
    std::string_view preset;
    std::size_t voices;
    std::optional<std::string_view> placement;
    bool above_count;
    std::uint8_t set;
  };
  for (const Case& k : {Case{"basic-triads", 1, "below", false, 0xE0}, Case{"basic-triads", 3, "above", false, 0xF3},
                        Case{"basic-triads", 2, std::nullopt, false, 0xE1},
                        Case{"quartal-voicings", 3, "above", true, 0x00},
                        Case{"quartal-voicings", 3, "above", false, 0x04},
                        Case{"quartal-voicings", 3, "both", false, 0x08}, Case{"four-part-satb", 4, "below", false, 0x01},
                        Case{"counterpoint", 3, "below", false, 0x00}}) {
    EXPECT_EQ(gu::classes_in_cell(k.preset, k.voices, k.placement, k.above_count), k.set) << k.preset << k.voices;
  }
  const auto plans = gu::plans_of(std::vector<std::vector<double>>{{0, 4, 7}}, std::nullopt,
                                  std::vector<std::string>{"major", "minor"}, 2);
  EXPECT_EQ(plans[0], plan(std::nullopt, {0, 4, 7}, "major"));
  EXPECT_EQ(plans[1], plan(std::nullopt, {}, "minor"));
}

TEST(StageGuarantees, BassGuard) {
  const auto t = tune({72});
  const std::vector<gu::Plan> c7 = {plan(0, {0, 4, 7, 10})};
  const std::vector<gu::Plan> c = {plan(0, {0, 4, 7})};
  EXPECT_EQ(gu::bass_guard_at(t, at_once({64, 48}), c, 0), gu::Bass::Fine);
  EXPECT_EQ(gu::bass_guard_at(t, at_once({64, 46}), c7, 0), gu::Bass::ChordMember);
  EXPECT_EQ(gu::bass_guard_at(t, at_once({64, 46}), c, 0), gu::Bass::Foreign);
  EXPECT_EQ(gu::bass_guard_at(t, at_once({80, 73}), c, 0), gu::Bass::Fine);  // not below the tune
  EXPECT_EQ(gu::bass_guard_at(t, at_once({46}), c, 0), gu::Bass::Fine);      // one part
  // The diminished fifth through the quality; without it the chord is major.
  const std::vector<gu::Plan> dim = {plan(11, {11, 2, 5}, "diminished")};
  const std::vector<gu::Plan> bare = {plan(11, {11, 2}, std::nullopt)};
  EXPECT_EQ(gu::bass_guard_at(t, at_once({62, 53}), dim, 0), gu::Bass::Fine);
  EXPECT_EQ(gu::bass_guard_at(t, at_once({62, 53}), bare, 0), gu::Bass::Foreign);
}

TEST(StageGuarantees, CrowdingQuartalAndTransparency) {
  const auto t = tune({60});
  const std::vector<gu::Plan> c = {plan(0, {0, 4, 7})};
  EXPECT_TRUE(gu::crowding_at(t, at_once({63, 67}), c, 0));
  EXPECT_FALSE(gu::crowding_at(t, at_once({63, 55}), c, 0));  // one part above
  EXPECT_FALSE(gu::crowding_at(t, at_once({65, 67}), c, 0));
  const auto q = tune({55});
  EXPECT_FALSE(gu::quartal_above_at(q, at_once({60, 65, 70}), 0));
  EXPECT_TRUE(gu::quartal_above_at(q, at_once({57, 62, 67}), 0));
  EXPECT_FALSE(gu::quartal_above_at(q, at_once({57, 62}), 0));
  const auto high = tune({72});
  EXPECT_TRUE(gu::quartal_both_at(high, at_once({77, 70, 60}), c, 0));   // part 1 within 4 below
  EXPECT_FALSE(gu::quartal_both_at(high, at_once({77, 67, 62}), c, 0));
  EXPECT_TRUE(gu::quartal_both_at(high, at_once({77, 66, 62}), c, 0));   // exactly 6 below
  EXPECT_TRUE(gu::quartal_both_at(high, at_once({77, 52, 50}), c, 0));   // low and close
  EXPECT_EQ(gu::transparency_at(t[0], at_once({64, 68})), gu::Transparency::Broken);
  EXPECT_EQ(gu::transparency_at(t[0], at_once({64, 72})), gu::Transparency::Octave);
  EXPECT_EQ(gu::transparency_at(t[0], at_once({65, 68})), gu::Transparency::Fine);
  EXPECT_EQ(gu::transparency_at(t[0], at_once({64})), gu::Transparency::Fine);
}

TEST(StageGuarantees, CoverageAndStructuralBass) {
  const auto t = tune({72});
  const std::vector<gu::Plan> c = {plan(0, {0, 4, 7})};
  EXPECT_EQ(gu::coverage_at(t, at_once({67, 60}), c, 0), (std::vector<gu::Role>{gu::Role::Third}));
  EXPECT_TRUE(gu::coverage_at(t, at_once({67}), c, 0).empty());  // nothing doubled
  EXPECT_TRUE(gu::coverage_at(t, at_once({67, 64}), c, 0).empty());
  const auto three = tune({72, 74, 72});
  const std::vector<gu::Plan> plans(3, plan(0, {0, 4, 7}));
  const std::vector<vm::Part> fifth = {part({64, 62, 64}), part({55, 55, 55})};
  EXPECT_EQ(gu::structural_bass_at(three, fifth, plans, 2), gu::Structural::SixFour);
  EXPECT_EQ(gu::structural_bass_at(three, fifth, plans, 1), gu::Structural::Fine);  // inner onset
  const auto low_tune = tune({55});
  EXPECT_EQ(gu::structural_bass_at(low_tune, at_once({64, 60}), c, 0), gu::Structural::Fine);  // the tune is the bass
  EXPECT_EQ(gu::structural_bass_at(tune({72}), at_once({55}), c, 0), gu::Structural::Fine);    // one part
  // The broken set holds only kept guarantees.
  const std::uint8_t kept = gu::classes_in_cell("basic-triads", 1, "below", false);
  EXPECT_EQ(kept, gu::kRootCoverage | gu::kThirdCoverage | gu::kStructuralBass);
  EXPECT_EQ(gu::classes_at(three, fifth, plans, kept, 2), gu::kStructuralBass);
  EXPECT_EQ(gu::classes_at(t, at_once({67, 60}), c, kept, 0), gu::kThirdCoverage);
  EXPECT_EQ(gu::classes_at(t, at_once({67, 60}), c, gu::kBassGuard, 0), 0);
}

TEST(StageGuarantees, AlignmentScopeAnswersAsTheStartsDo) {
  const std::vector<vm::TuneNote> t = tune({60, 62, 64, 65});
  // Aligned note for note; one note per two tune notes; aligned in count
  // but with a start off by more than 1e-6.
  std::vector<vm::Part> parts = {part({48, 50, 52, 53}), part({43, 45}, 2), part({40, 41, 42, 43})};
  parts[2][2].start += 1e-5;
  const std::vector<vm::Part> copy = parts;
  std::vector<bool> scanned;
  for (const vm::Part& p : parts) scanned.push_back(gu::AlignmentScope::aligned(t, p));
  EXPECT_EQ(scanned, (std::vector<bool>{true, false, false}));
  {
    const gu::AlignmentScope scope(t, parts);
    EXPECT_TRUE(gu::AlignmentScope::serves(t, parts));
    EXPECT_FALSE(gu::AlignmentScope::serves(t, copy));
    for (std::size_t p = 0; p < parts.size(); ++p) EXPECT_EQ(gu::AlignmentScope::aligned(t, parts[p]), scanned[p]);
    // A part that is not one of the scope's own is compared start by start.
    vm::Part moved = copy[0];
    moved[1].start = 0.5;
    EXPECT_FALSE(gu::AlignmentScope::aligned(t, moved));
    // The checks read the same pitches through the scope as through the scan.
    const std::vector<gu::Plan> plans(t.size(), plan(0, {0, 4, 7}, "major"));
    for (std::size_t a = 0; a < t.size(); ++a)
      EXPECT_EQ(gu::classes_at(t, parts, plans, 0xFF, a), gu::classes_at(t, copy, plans, 0xFF, a)) << a;
  }
  EXPECT_FALSE(gu::AlignmentScope::serves(t, parts));
}
