/*
 * Checks how a position in a phrase becomes a role and how that role yields five scoring
 * modifiers. The tests follow the layering: classification by position, the modifier row for a
 * position, scaling of that row around the neutral values, then a creativity change that depends
 * on the role. Exact equality is used where the result must carry no rounding, and a tolerant
 * comparison where arithmetic has touched it. The last test pins the JSON text of modifiers and
 * roles.
 */
#include "voicing/phrase_arc_scoring.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tessiro/json/record.hpp"

namespace pa = harmony_core::engine::phrase_arc_scoring;
using pa::PhraseArcModifiers;
using pa::PhraseRole;

namespace {

// EXPECT_DOUBLE_EQ allows four units in the last place, and a NaN never passes it, so NaN results
// need their own check. A field added to the modifiers must be added here too, or a difference in
// it goes unnoticed.
void expect_near_modifiers(const PhraseArcModifiers& got, const PhraseArcModifiers& want, const std::string& what) {
  EXPECT_DOUBLE_EQ(got.dissonanceTolerance, want.dissonanceTolerance) << what;
  EXPECT_DOUBLE_EQ(got.motionEncouragement, want.motionEncouragement) << what;
  EXPECT_DOUBLE_EQ(got.resolutionPressure, want.resolutionPressure) << what;
  EXPECT_DOUBLE_EQ(got.consonanceBonus, want.consonanceBonus) << what;
  EXPECT_DOUBLE_EQ(got.leapPenaltyMultiplier, want.leapPenaltyMultiplier) << what;
}

}  // namespace

TEST(PhraseArcScoring, RoleBoundaries) {
  struct Case {
    double position;
    PhraseRole expected;
  };
  // Lower bounds are inclusive: 0.149 is still Onset while 0.15 is Building. Positions outside 0
  // to 1 take the nearest end role, and NaN is expected to land in Resolution.
  const std::vector<Case> cases = {
      {-0.5, PhraseRole::Onset},       {0, PhraseRole::Onset},
      {0.149, PhraseRole::Onset},      {0.15, PhraseRole::Building},
      {0.5499, PhraseRole::Building},  {0.55, PhraseRole::Climax},
      {0.75, PhraseRole::PreResolution}, {0.9, PhraseRole::Resolution},
      {1.3, PhraseRole::Resolution},   {std::nan(""), PhraseRole::Resolution},
  };
  for (const auto& c : cases) EXPECT_EQ(pa::classify_phrase_role(c.position), c.expected) << c.position;
}

TEST(PhraseArcScoring, ScaledModifiers) {
  const std::vector<std::pair<double, PhraseArcModifiers>> rows = {
      {0.0, {0.2, 0.4, 0.3, 1.2, 1.0}}, {0.3, {0.5, 0.8, 0.2, 0.8, 0.8}}, {0.6, {0.8, 0.6, 0.1, 0.6, 0.6}},
      {0.8, {0.4, 0.4, 0.6, 1.0, 1.2}}, {1.0, {0.1, 0.2, 0.9, 1.5, 1.5}},
  };
  for (const auto& [position, row] : rows) {
    EXPECT_EQ(pa::get_interpolated_modifiers(position), row) << position;
    // Scaling by 1 rounds through the offset from neutral: equal up to an ulp.
    expect_near_modifiers(pa::get_scaled_modifiers(position, 1), row, "sensitivity 1");
    // Sensitivity 0 multiplies the offset away and leaves the neutral value itself, so exact
    // equality holds.
    EXPECT_EQ(pa::get_scaled_modifiers(position, 0), pa::kNeutralModifiers) << position;
  }
  // Resolution has a consonance bonus of 1.5 against a neutral 1.0, so (1.5 - 1.0) * 0.7 + 1.0 =
  // 1.35. Tolerance starts below its neutral 0.5: (0.1 - 0.5) * 0.7 + 0.5 = 0.22.
  EXPECT_DOUBLE_EQ(pa::get_scaled_modifiers(1, 0.7).consonanceBonus, 1.35);
  EXPECT_DOUBLE_EQ(pa::get_scaled_modifiers(1, 0.7).dissonanceTolerance, 0.22);
  // The offset is taken first: (1.2 - 1.0) * 0.5 + 1.0, not 1.2 * 0.5 + 0.5.
  EXPECT_EQ(pa::get_scaled_modifiers(0, 0.5).consonanceBonus, (1.2 - 1.0) * 0.5 + 1.0);
  EXPECT_DOUBLE_EQ(pa::get_scaled_modifiers(0.6, 2).leapPenaltyMultiplier, 0.2);  // sensitivity beyond 1 extrapolates
}

TEST(PhraseArcScoring, CreativityAdjustment) {
  struct Case {
    const char* name;
    double position;
    double creativity;
    PhraseArcModifiers expected;
  };
  // Climax at creativity 1 moves tolerance from 0.8 to 0.95 and the leap multiplier from 0.6 to
  // 0.4; at 3 they stop at 1 and 0.3. The resolution bonus grows by 0.2 per unit without such a
  // stop, reaching 1.5 + 4 * 0.2 = 2.3.
  const std::vector<Case> cases = {
      {"onset unchanged", 0, 1, {0.2, 0.4, 0.3, 1.2, 1.0}},
      {"building", 0.3, 1, {0.5, 0.9, 0.2, 0.8, 0.8}},
      {"building capped", 0.3, 5, {0.5, 1, 0.2, 0.8, 0.8}},
      {"climax", 0.6, 1, {0.95, 0.6, 0.1, 0.6, 0.4}},
      {"climax held", 0.6, 3, {1, 0.6, 0.1, 0.6, 0.3}},
      {"pre-resolution", 0.8, 2, {0.4, 0.4, 0.7, 1.0, 1.2}},
      {"resolution", 1, 1, {0.1, 0.2, 1, 1.7, 1.5}},
      {"resolution, consonance unlimited", 1, 4, {0.1, 0.2, 1, 2.3, 1.5}},
      {"NaN position counts as resolution", std::nan(""), 1, {0.1, 0.2, 1, 1.7, 1.5}},
      {"no creativity", 0.6, 0, {0.8, 0.6, 0.1, 0.6, 0.6}},
      {"negative creativity", 0.6, -1, {0.8, 0.6, 0.1, 0.6, 0.6}},
  };
  for (const auto& c : cases) {
    expect_near_modifiers(pa::get_creativity_adjusted_modifiers(c.position, 1, c.creativity), c.expected, c.name);
  }
  const auto unknown = pa::get_creativity_adjusted_modifiers(0.6, 1, std::nan(""));
  // NaN must survive the limits at 1 and 0.3 instead of being turned into a bound, while a field
  // that the climax leaves alone keeps its exact value.
  EXPECT_TRUE(std::isnan(unknown.dissonanceTolerance));
  EXPECT_TRUE(std::isnan(unknown.leapPenaltyMultiplier));
  EXPECT_EQ(unknown.consonanceBonus, 0.6);
}

TEST(PhraseArcScoring, Records) {
  EXPECT_EQ(tsr::json::to_json_text(pa::kNeutralModifiers),
            R"({"dissonanceTolerance":0.5,"motionEncouragement":0.5,"resolutionPressure":0.5,)"
            R"("consonanceBonus":1,"leapPenaltyMultiplier":1})");
  auto role = tsr::json::from_json_text<PhraseRole>(R"("pre-resolution")");
  ASSERT_TRUE(role.ok()) << role.error();
  EXPECT_EQ(*role, PhraseRole::PreResolution);
  EXPECT_EQ(tsr::json::Codec<PhraseRole>::write(PhraseRole::Climax).as_string(), "climax");
  auto bad = tsr::json::from_json_text<PhraseRole>(R"("coda")");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(),
            "unknown variant `coda`, expected one of `onset`, `building`, `climax`, `pre-resolution`, `resolution`");
}
