/*
 * Checks how a list of voicings is thinned to a budget while inversions stay mixed, how voicings
 * are grouped into inversion buckets, and how varied their pitch classes are. The helpers number
 * each voicing by its place in the input, so the selection tests compare plain lists of numbers
 * and check both which voicings were picked and in what order. The bucket test covers the grouping
 * those picks rest on, including inversions that must panic.
 */
#include "voicing/inversion_diversity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tessiro/json/record.hpp"
#include "tessiro/panic.hpp"

namespace id = harmony_core::engine::inversion_diversity;
using harmony_core::engine::tier2_types::VoicingNode;

namespace {

// `count` voicings per inversion, in that order; each voicing's position is
// its index in the list so that picks can be traced.
std::vector<VoicingNode> voicings(std::vector<std::pair<double, int>> runs) {
  std::vector<VoicingNode> out;
  for (const auto& [inversion, count] : runs) {
    for (int i = 0; i < count; ++i) {
      VoicingNode v;
      v.pitches = {72, 60};
      v.chordSymbol = "I";
      v.inversion = inversion;
      // Read before push_back, so the size is the index this voicing is about to get.
      v.position = static_cast<double>(out.size());
      out.push_back(v);
    }
  }
  return out;
}

std::vector<double> positions(const std::vector<VoicingNode>& vs) {
  std::vector<double> out;
  for (const VoicingNode& v : vs) out.push_back(v.position);
  return out;
}

std::vector<double> iota(double from, int count) {
  std::vector<double> out;
  for (int i = 0; i < count; ++i) out.push_back(from + i);
  return out;
}

std::vector<double> concat(std::initializer_list<std::vector<double>> parts) {
  std::vector<double> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(InversionDiversity, MinimumPerInversionThenSharesOfTheRemainingBudget) {
  // 250 root-position, 30 first-inversion and 20 second-inversion voicings:
  // 20 + 20 + 20, then floor(1.5 / 3.3 * 140) = 63 root-position and
  // min(10, floor(1 / 3.3 * 77)) = 10 first-inversion voicings; 133 in all.
  const auto list = voicings({{0, 250}, {1, 30}, {2, 20}});
  const auto picked = id::select_diverse_voicings(list, id::kDefaultInversionDiversityConfig);
  EXPECT_EQ(picked.size(), 133u);
  // Each bucket resumes where its minimum stopped: root position took 0 to 19 and goes on with 20
  // to 82, first inversion took 250 to 269 and ends with 270 to 279. The 20 second-inversion
  // voicings were used up by the minimum.
  EXPECT_EQ(positions(picked),
            concat({iota(0, 20), iota(250, 20), iota(280, 20), iota(20, 63), iota(270, 10)}));
}

TEST(InversionDiversity, BudgetCasesTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, int>> runs;
    id::InversionDiversityConfig config;
    std::vector<double> expected;
  };
  // Each config gives the budget, the minimum per inversion and the root-position weight. In the
  // first case regrouping by inversion would give 3, 4, 0, 1, 2, so the expected 0 to 4 shows that
  // a list within the budget keeps its input order.
  const std::vector<Case> cases = {
      {"budget equal to the length keeps everything", {{2, 3}, {0, 2}}, {5, 20, 1.5}, iota(0, 5)},
      // No minimum: 4 root (floor(1.5/3.3*10)), 1 first (floor(1/3.3*6)),
      // 1 second (floor(0.8/3.3*5)); fewer than the budget.
      {"no minimum goes straight to the weighted phase",
       {{0, 10}, {1, 5}, {2, 5}},
       {10, 0, 1.5},
       concat({iota(0, 4), iota(10, 1), iota(15, 1)})},
      // The minimum exhausts the budget: no weighted phase.
      {"minimum uses the whole budget", {{0, 5}, {1, 5}, {2, 5}}, {4, 3, 1.5}, concat({iota(0, 3), iota(5, 1)})},
      // Inversions of 3 or more count as second inversion.
      {"inversion 3 goes to the second-inversion bucket", {{3, 2}, {0, 2}}, {2, 1, 1.5}, {2, 0}},
      {"not-a-number budget takes nothing", {{0, 3}}, {NAN, 20, 1.5}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(positions(id::select_diverse_voicings(voicings(c.runs), c.config)), c.expected);
  }
}

TEST(InversionDiversity, BucketsAlwaysThreeAndInvalidInversionsPanic) {
  const auto buckets = id::categorize_by_inversion(voicings({{1, 2}, {4, 1}}));
  ASSERT_EQ(buckets.size(), 3u);
  EXPECT_EQ(buckets[0].inversion, 0);
  EXPECT_TRUE(buckets[0].voicings.empty());
  EXPECT_EQ(positions(buckets[1].voicings), (std::vector<double>{0, 1}));
  EXPECT_EQ(positions(buckets[2].voicings), (std::vector<double>{2}));
  EXPECT_EQ(tsr::json::to_json_text(buckets[0]), R"({"inversion":0,"voicings":[]})");
  // The array form is read by position, so reordering the config's fields would change what such
  // text means.
  const auto config = tsr::json::from_json_text<id::InversionDiversityConfig>("[10, 0, 1.5]");
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config.value(), (id::InversionDiversityConfig{10, 0, 1.5}));

  // These values must panic rather than be rounded or clamped into a bucket, unlike the whole
  // number 4 above, which lands in the last one.
  for (const double bad : {1.5, -1.0, static_cast<double>(NAN)}) {
    EXPECT_THROW(id::categorize_by_inversion(voicings({{bad, 1}})), tsr::Panic) << bad;
  }
  try {
    id::categorize_by_inversion(voicings({{0.5, 1}}));
    FAIL();
  } catch (const tsr::Panic& p) {
    EXPECT_STREQ(p.what(), "internal error: voicing inversion 0.5 (clamped 0.5) has no inversion bucket");
  }
}

TEST(InversionDiversity, PitchClassDiversity) {
  auto with_pitches = [](std::vector<std::vector<double>> sets) {
    std::vector<VoicingNode> out;
    for (auto& s : sets) {
      VoicingNode v;
      v.pitches = std::move(s);
      out.push_back(v);
    }
    return out;
  };
  EXPECT_EQ(id::compute_pitch_class_diversity({}), 0);
  const double one_class = id::compute_pitch_class_diversity(with_pitches({{60, 48}, {72, -12}}));
  EXPECT_EQ(one_class, 0);
  // EXPECT_EQ takes -0.0 and 0 as equal, so the sign needs its own check.
  EXPECT_FALSE(std::signbit(one_class));
  EXPECT_DOUBLE_EQ(id::compute_pitch_class_diversity(with_pitches({{60, 61, 62, 63, 64, 65}, {66, 67, 68, 69, 70, 71}})),
                   1.0);
  // Two classes with half the pitches each have an entropy of 1 bit, which is divided by log2(12),
  // the entropy of twelve equally frequent classes.
  EXPECT_DOUBLE_EQ(id::compute_pitch_class_diversity(with_pitches({{60, 67}})), 1.0 / std::log2(12.0));
}
