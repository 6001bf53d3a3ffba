// The values two groups of four-part position repairs are built on: the
// weights of the local hard-issue score, and the triggers and targets of the
// two repairs of the part next to the melody. Each table would fail on a
// changed weight, threshold or target.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "families/four_part_satb/four_part_satb_test_support.hpp"

using namespace four_part_satb_test;

namespace {

TEST(SatbPositionRepairValues, LocalHardIssueScoreWeighsEachFault) {
  // A soprano melody at 72 over C major; the part map is soprano, alto,
  // tenor, bass.
  Chorale c({72});
  c.voice({67}).voice({64}).voice({48});
  auto ctx = c.ctx("below", std::nullopt, std::string_view("soprano"));
  const std::vector<double> triad = ctx.resolve_triad_pitch_classes_at_position(0);
  const auto third = ctx.third_pitch_class(0);
  struct Case {
    const char* what;
    satb::PartMap map;
    double score;
  };
  const Case cases[] = {
      {"clean", {72, 67, 64, 48}, 0},
      {"alto and tenor in unison", {72, 64, 64, 55}, 4500},
      {"the third missing", {72, 67, 60, 48}, 600},
      {"a bass a major seventh under the melody", {72, 67, 64, 49}, 500},
      {"alto and tenor more than an octave apart", {72, 67, 52, 48}, 400},
      {"both upper pairs more than an octave apart", {72, 55, 40, 36}, 800},
      {"an alto an octave under the soprano melody", {72, 60, 55, 52}, 450},
      {"unison, missing fifth and clash together", {72, 64, 64, 49}, 4500 + 600 + 500},
  };
  for (const Case& k : cases) EXPECT_EQ(ctx.local_hard_issue_score(k.map, triad, 72, third), k.score) << k.what;
}

enum class Repair { OuterRole, RoleAware };

// One position in C major unless the row names another chord; the support
// part is voice 0 for a soprano or bass melody and voice 1 for an alto one.
struct SupportCase {
  const char* what;
  const char* role;
  double m;
  std::vector<double> voices;
  Repair repair;
  std::vector<double> after;
  double root = 0;
  const char* quality = "major";
};

std::vector<double> run_support(const SupportCase& k) {
  Chorale c({k.m});
  c.chord(k.root, k.quality);
  for (const double p : k.voices) c.voice({p});
  const std::string_view role(k.role);
  auto ctx = role == "soprano" ? c.ctx("below", std::nullopt, role)
             : role == "bass"  ? c.ctx("above", std::nullopt, role)
                               : c.ctx("both", 1.0, role);
  const std::vector<double> triad = ctx.resolve_triad_pitch_classes_at_position(0);
  if (k.repair == Repair::OuterRole) ctx.repair_outer_role_adjacent_imperfect_support_at_position(0, triad, k.m);
  else ctx.repair_role_aware_adjacent_support_at_position(0, triad, k.m);
  std::vector<double> out;
  for (std::size_t v = 0; v < k.voices.size(); ++v) out.push_back(c.pitch(v, 0));
  return out;
}

TEST(SatbPositionRepairValues, SupportRepairsActOnTheirIntervalsAndAimAtTheirTargets) {
  using R = Repair;
  const SupportCase cases[] = {
      // Soprano melody at 72: the outer-role repair moves only a fifth or an
      // octave (or a compound of them); the role-aware one also a part
      // closer than 3 or farther than 12. E, a sixth under, is the target.
      {"fifth under", "soprano", 72, {65, 52, 45}, R::OuterRole, {64, 52, 45}},
      {"octave under", "soprano", 72, {60, 52, 45}, R::OuterRole, {64, 52, 45}},
      {"semitone under, outer", "soprano", 72, {71, 52, 45}, R::OuterRole, {71, 52, 45}},
      {"semitone under, role-aware", "soprano", 72, {71, 52, 45}, R::RoleAware, {64, 52, 45}},
      {"whole tone under", "soprano", 72, {70, 52, 45}, R::RoleAware, {64, 52, 45}},
      {"minor third under stays", "soprano", 72, {69, 52, 45}, R::RoleAware, {69, 52, 45}},
      {"minor ninth under, outer", "soprano", 72, {59, 52, 45}, R::OuterRole, {59, 52, 45}},
      {"minor ninth under, role-aware", "soprano", 72, {59, 52, 45}, R::RoleAware, {64, 52, 45}},
      // A third or sixth from the melody comes first: E over C, not G.
      {"imperfect target 4", "soprano", 68, {61, 55, 48}, R::OuterRole, {64, 55, 48}},
      // Bass melody: the part above it.
      {"bass, A minor, twelfth", "bass", 38, {45, 54, 62}, R::OuterRole, {48, 54, 62}, 9, "minor"},
      {"bass, C major, fifth", "bass", 45, {57, 61, 69}, R::OuterRole, {48, 61, 69}},
      {"bass, A minor, fifth", "bass", 44, {63, 60, 68}, R::OuterRole, {52, 60, 68}, 9, "minor"},
      {"bass, A minor, fifth, role-aware", "bass", 56, {63, 72, 80}, R::RoleAware, {64, 72, 80}, 9, "minor"},
      {"bass, G major, a tenth and more", "bass", 40, {53, 56, 64}, R::RoleAware, {50, 56, 64}, 7},
      {"bass, F major, a thirteenth", "bass", 56, {69, 72, 80}, R::RoleAware, {65, 72, 80}, 5},
      {"bass, perfect parts avoided", "bass", 53, {72, 69, 77}, R::RoleAware, {64, 69, 77}},
      {"bass, target 4", "bass", 51, {53, 64, 72}, R::RoleAware, {55, 64, 72}},
      // Alto melody with one voice on each side: only a part more than an
      // octave under it moves, then the position is cleaned up.
      {"alto, tenor an octave under stays", "alto", 64, {71, 52}, R::RoleAware, {71, 52}},
      {"alto, tenor a ninth and more under", "alto", 64, {71, 50}, R::RoleAware, {72, 55}},
      {"alto, C major", "alto", 68, {75, 55}, R::RoleAware, {72, 64}},
      {"alto, C major, G", "alto", 67, {74, 50}, R::RoleAware, {76, 60}},
      {"alto, A minor", "alto", 65, {72, 52}, R::RoleAware, {72, 57}, 9, "minor"},
      {"alto, E minor", "alto", 64, {71, 51}, R::RoleAware, {71, 55}, 4, "minor"},
      {"alto, E minor, A", "alto", 69, {76, 56}, R::RoleAware, {79, 64}, 4, "minor"},
      {"alto, E minor, G", "alto", 67, {74, 54}, R::RoleAware, {71, 64}, 4, "minor"},
  };
  for (const SupportCase& k : cases) EXPECT_EQ(run_support(k), k.after) << k.what;
}

}  // namespace
