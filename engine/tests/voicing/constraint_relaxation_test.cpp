/*
 * Checks the ladder of relaxation levels and the searches that climb it. A level is turned into a
 * set of relaxed constraints, which then loosens a copy of the voice-leading profile and widens
 * the voice ranges. The fallback search returns the first level that yields a path, and at level 5
 * it builds a line of fixed intervals around the melody when the graph has none. The tests force
 * that last step with a graph whose second position is empty. The diverse search is checked
 * against the plain fallback while its switch is off.
 */
#include "voicing/constraint_relaxation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tessiro/json/record.hpp"
#include "tessiro/panic.hpp"
#include "voicing/diverse_viterbi.hpp"

namespace cr = harmony_core::engine::constraint_relaxation;
namespace vdp = harmony_core::engine::viterbi_dp;
using harmony_core::engine::diverse_viterbi::DiverseViterbiConfig;
using harmony_core::engine::stochastic_sampling::Draw;
using harmony_core::engine::style_profiles::MelodicLineConfig;
using harmony_core::engine::style_profiles::VoiceLeadingProfile;
using harmony_core::engine::tier2_types::MelodicLineContext;
using harmony_core::engine::tier2_types::VoiceLeadingGraph;
using harmony_core::engine::tier2_types::VoiceRange;
using harmony_core::engine::tier2_types::VoicingNode;
using harmony_core::types::Note;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The count is what matters here: building the interval line must not consume random numbers, or
// later draws from the same source would shift.
class FixedDraw final : public Draw {
 public:
  double draw() override {
    ++count;
    return 0.5;
  }
  int count = 0;
};

std::vector<Note> melody_of(std::vector<double> pitches) {
  std::vector<Note> out;
  double start = 0;
  for (const double p : pitches) {
    out.push_back(Note{p, start, 1, std::nullopt, std::nullopt});
    start += 1;
  }
  return out;
}

// The symbol "V" differs from the "I" of the interval line, so voicings taken from a graph cannot
// be confused with built ones.
VoicingNode node(std::vector<double> pitches) {
  VoicingNode n;
  n.pitches = std::move(pitches);
  n.chordSymbol = "V";
  return n;
}

// A graph whose second position has no candidate: every search fails.
const VoiceLeadingGraph kDeadGraph{{{node({60})}, {}}, {}};

}  // namespace

TEST(ConstraintRelaxation, LevelTable) {
  // Levels are cumulative. Each record starts as a copy of the one before and adds its own
  // relaxations, so a higher level never tightens what a lower one loosened.
  cr::RelaxedConstraints l0;
  cr::RelaxedConstraints l1 = l0;
  l1.relaxStepwisePreference = l1.relaxCommonTonePreference = l1.relaxContraryMotionPreference = true;
  cr::RelaxedConstraints l2 = l1;
  l2.maxUpperVoiceSpacing = 14;
  l2.allowUnisons = true;
  cr::RelaxedConstraints l3 = l2;
  l3.voiceRangeExpansion = 4;
  cr::RelaxedConstraints l4 = l3;
  l4.allowParallelPerfectsInnerVoices = l4.allowParallelPerfectsStepwise = true;
  cr::RelaxedConstraints l5 = l4;
  l5.allowParallelPerfects = true;

  struct Case {
    double level;
    cr::RelaxedConstraints expected;
    std::size_t names;
  };
  // Fractions round down (1.5 acts as level 1), NaN and negative levels act as 0, and levels above
  // 5, infinity included, act as 5. The name counts grow by 3, 2, 1, 2 and 2.
  const Case cases[] = {{kNaN, l0, 0}, {-1, l0, 0}, {0, l0, 0},  {0.5, l0, 0}, {1, l1, 3},  {1.5, l1, 3},
                        {2, l2, 5},    {3, l3, 6},  {4, l4, 8},  {5, l5, 10},  {9, l5, 10}, {kInf, l5, 10}};
  for (const Case& c : cases) {
    EXPECT_EQ(cr::get_constraints_for_level(c.level), c.expected) << c.level;
    EXPECT_EQ(cr::get_relaxed_constraint_names(c.level).size(), c.names) << c.level;
  }
  // The names come in the order in which the levels add them. Level 5 sets one more field but adds
  // two names, since leap recovery has no field of its own in the record.
  EXPECT_EQ(cr::get_relaxed_constraint_names(5),
            (std::vector<std::string>{"stepwise_preference", "common_tone_preference", "contrary_motion_preference",
                                      "max_spacing", "unison_allowance", "voice_ranges", "parallel_inner_voices",
                                      "parallel_stepwise", "parallel_perfects", "leap_recovery"}));
}

TEST(ConstraintRelaxation, RecordKeysInOrderAndUnknownKeysIgnored) {
  // Level 3 gives a mix of true, false and numeric fields, so the text covers each kind of value.
  const std::string text = tsr::json::to_json_text(cr::get_constraints_for_level(3));
  EXPECT_EQ(text,
            "{\"relaxStepwisePreference\":true,\"relaxCommonTonePreference\":true,"
            "\"relaxContraryMotionPreference\":true,\"maxUpperVoiceSpacing\":14,\"allowUnisons\":true,"
            "\"voiceRangeExpansion\":4,\"allowParallelPerfectsInnerVoices\":false,"
            "\"allowParallelPerfectsStepwise\":false,\"allowParallelPerfects\":false}");
  // The closing brace is cut off and put back after an extra key, which leaves valid JSON with one
  // unknown member.
  const std::string with_extra = text.substr(0, text.size() - 1) + ",\"other\":1}";
  const auto back = tsr::json::from_json_text<cr::RelaxedConstraints>(with_extra);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), cr::get_constraints_for_level(3));
}

TEST(ConstraintRelaxation, RelaxedProfileCopies) {
  // The bonuses and switches start away from their relaxed values, so each change made by a level
  // can be seen.
  VoiceLeadingProfile in;
  in.stepwiseBonus = 3;
  in.preferStepwise = true;
  in.commonToneBonus = 2;
  in.contraryMotionBonus = 1.5;
  in.requireLeapRecovery = true;
  in.leapRecoveryBonus = 4;
  struct Case {
    double level;
    double penalty;
    double expectedPenalty;
  };
  // Level 4 halves with ECMAScript rounding (-7.5 rounds up to -7).
  const Case cases[] = {{0, -15, -15}, {3, -15, -15}, {4, -15, -7}, {4, -10, -5}, {4, 9, 5}, {5, -15, 0}};
  for (const Case& c : cases) {
    in.parallelPerfectPenalty = c.penalty;
    // The copy taken before the call proves that the input profile is not modified.
    const VoiceLeadingProfile before = in;
    const VoiceLeadingProfile out = cr::apply_relaxed_constraints(in, cr::get_constraints_for_level(c.level));
    EXPECT_EQ(in, before);
    EXPECT_EQ(out.parallelPerfectPenalty, c.expectedPenalty) << c.level << " " << c.penalty;
    // The three preferences are all dropped at level 1, and higher levels keep them dropped.
    const bool relaxed = c.level >= 1;
    EXPECT_EQ(out.stepwiseBonus, relaxed ? 0 : 3);
    EXPECT_EQ(out.preferStepwise, !relaxed);
    EXPECT_EQ(out.commonToneBonus, relaxed ? 0 : 2);
    EXPECT_EQ(out.contraryMotionBonus, relaxed ? 0 : 1.5);
    // Leap recovery goes together with the full permission for parallel perfects, the one field in
    // which level 5 differs from level 4.
    const bool all = c.level >= 5;
    EXPECT_EQ(out.allowParallelPerfects, all);
    EXPECT_EQ(out.requireLeapRecovery, !all);
    EXPECT_EQ(out.leapRecoveryBonus, all ? 0 : 4);
  }
}

TEST(ConstraintRelaxation, ExpandVoiceRanges) {
  const std::vector<VoiceRange> ranges = {{2, 125}, {48, 72}, {4, 60}, {kNaN, 70}};
  // Each range grows by 4 at both ends and is then clamped to 0..127: {2, 125} would become {-2,
  // 129} and ends as {0, 127}.
  const std::vector<VoiceRange> widened = cr::expand_voice_ranges(ranges, 4);
  ASSERT_EQ(widened.size(), 4U);
  EXPECT_EQ(widened[0], (VoiceRange{0, 127}));
  EXPECT_EQ(widened[1], (VoiceRange{44, 76}));
  EXPECT_EQ(widened[2].min, 0);
  // EXPECT_EQ treats -0 and 0 as equal, so the sign needs a check of its own.
  EXPECT_FALSE(std::signbit(widened[2].min));  // 4 - 4 is written as 0
  // A NaN bound stays NaN instead of being clamped to a number, and the other bound of that range
  // is still widened.
  EXPECT_TRUE(std::isnan(widened[3].min));
  EXPECT_EQ(widened[3].max, 74);
  EXPECT_EQ(cr::expand_voice_ranges(ranges, 0).size(), 4U);
  EXPECT_EQ(cr::expand_voice_ranges(ranges, 0)[0], (VoiceRange{2, 125}));
  EXPECT_TRUE(cr::expand_voice_ranges({}, 4).empty());
}

TEST(ViterbiFallback, FirstLevelWithAPathIsReturned) {
  const VoiceLeadingGraph g{{{node({64, 55}), node({67, 60})}, {node({65, 57})}}, {}};
  const VoiceLeadingProfile p;
  FixedDraw a;
  FixedDraw b;
  const vdp::ViterbiResult direct = vdp::run_viterbi(g, melody_of({72, 72}), {}, p, std::nullopt, a);
  const vdp::ViterbiResult ladder =
      cr::viterbi_with_fallback(g, melody_of({72, 72}), {}, 5, p, std::nullopt, std::nullopt, std::nullopt, b);
  // Level 0 leaves the profile as it is, so the ladder must give the same result as a direct
  // search, score included. Separate draw sources keep the two runs independent.
  EXPECT_EQ(ladder, direct);
  EXPECT_EQ(ladder.relaxationLevel, 0);
}

TEST(ViterbiFallback, UnfoundPathReportsTheLimit) {
  // Limits below 5 stop before the interval line. The limit is reported as passed in, so 2.5 stays
  // 2.5 and -1 stays -1, although levels are otherwise rounded down.
  for (const double limit : {-1.0, 0.0, 2.5, 4.0, 4.9}) {
    FixedDraw draw;
    const vdp::ViterbiResult r = cr::viterbi_with_fallback(kDeadGraph, melody_of({72, 72}), {}, limit,
                                                           VoiceLeadingProfile{}, std::nullopt, std::nullopt,
                                                           std::nullopt, draw);
    EXPECT_FALSE(r.pathFound);
    EXPECT_TRUE(r.voicings.empty());
    EXPECT_EQ(r.relaxationLevel, limit);
    EXPECT_EQ(r.score, 0);
  }
  // Level 5 with an empty melody: still no path.
  FixedDraw draw;
  // The interval line takes its length from the melody, so without notes there is nothing to build
  // even at level 5.
  const vdp::ViterbiResult r = cr::viterbi_with_fallback(kDeadGraph, {}, {}, 5, VoiceLeadingProfile{},
                                                         std::nullopt, std::nullopt, std::nullopt, draw);
  EXPECT_FALSE(r.pathFound);
  EXPECT_EQ(r.relaxationLevel, 5);
}

TEST(ViterbiFallback, IntervalLinePitches) {
  // Builds a context that sets just the side of the melody and the smallest allowed distance to
  // it. An unset spacing leaves the distance unrestricted by the caller.
  const auto config = [](std::string placement, std::optional<double> spacing) {
    MelodicLineContext ctx;
    MelodicLineConfig c;
    c.placement = std::move(placement);
    c.minMelodySpacing = spacing;
    ctx.melodicLineConfig = c;
    return ctx;
  };
  // In the scale filter case 72 - 4 = 68 has class 8 and is dropped, so a later offset, 72 - 5 =
  // 67, fills the third place.
  const std::vector<double> c_major = {0, 2, 4, 5, 7, 9, 11};
  struct Case {
    std::string name;
    std::vector<double> melody;
    std::optional<std::vector<double>> scale;
    std::optional<std::vector<double>> intervals;
    std::optional<MelodicLineContext> context;
    // One list for each melody note, in order of preference and with at most three pitches.
    std::vector<std::vector<double>> expected;
  };
  // By default 72 gives 72 - 3, 72 - 4 and 72 - 8. The floor is 40: from 43 the offset -3 fits but
  // -4 gives 39, and from 42 nothing fits below, so 42 + 3 is used. When a single note such as 40
  // has no room below, the whole line turns above, the note 60 included. With placement "above",
  // 82 + 5 is too high, and the answer is the octave below, 70, not 82 - 5 = 77.
  const std::vector<Case> cases = {
      {"below the melody by default", {72}, std::nullopt, std::nullopt, std::nullopt, {{69, 68, 64}}},
      {"empty caller list and scale use the defaults", {72}, std::vector<double>{}, std::vector<double>{},
       std::nullopt, {{69, 68, 64}}},
      {"second chance above", {42}, std::nullopt, std::nullopt, std::nullopt, {{45}}},
      {"only one offset lands in range", {43}, std::nullopt, std::nullopt, std::nullopt, {{40}}},
      {"scale rejects all: melody pitch", {40}, std::vector<double>{6}, std::nullopt, std::nullopt, {{40}}},
      {"scale rejects all: octave below", {60}, std::vector<double>{6}, std::nullopt, std::nullopt, {{48}}},
      {"scale filter", {72}, c_major, std::nullopt, std::nullopt, {{69, 64, 67}}},
      {"caller intervals in order", {60}, std::nullopt, std::vector<double>{7, -5, 0, 12}, std::nullopt,
       {{67, 55, 72}}},
      {"either: both sides", {72}, std::nullopt, std::nullopt, config("either", std::nullopt), {{69, 75, 68}}},
      {"below without room turns above", {40, 60}, std::nullopt, std::nullopt, config("below", 2),
       {{43, 44, 48}, {63, 64, 68}}},
      {"above with room", {60}, std::nullopt, std::nullopt, config("above", 2), {{63, 64, 68}}},
      {"unknown placement: both", {60}, std::nullopt, std::nullopt, config("middle", 2), {{57, 63, 56}}},
      {"spacing drops narrow offsets", {60}, std::nullopt, std::vector<double>{-1, 1, -3, 3, -4}, config("below", 3),
       {{57, 56}}},
      {"second chance keeps the direction", {82}, std::nullopt, std::vector<double>{5}, config("above", 2),
       {{70}}},
  };
  for (const Case& c : cases) {
    FixedDraw draw;
    // The dead graph makes the searches on the way up fail, so each case reaches the interval
    // line. Its result depends on melody, scale, intervals and context alone.
    const vdp::ViterbiResult r = cr::viterbi_with_fallback(kDeadGraph, melody_of(c.melody), {}, 5,
                                                           VoiceLeadingProfile{}, c.scale, c.intervals, c.context,
                                                           draw);
    ASSERT_TRUE(r.pathFound) << c.name;
    EXPECT_EQ(r.relaxationLevel, 5);
    // The built line is not scored, so the score stays 0 even though a path is reported.
    EXPECT_EQ(r.score, 0);
    EXPECT_EQ(draw.count, 0);
    ASSERT_EQ(r.voicings.size(), c.expected.size()) << c.name;
    for (std::size_t j = 0; j < r.voicings.size(); ++j) {
      EXPECT_EQ(r.voicings[j].pitches, c.expected[j]) << c.name;
      EXPECT_EQ(r.voicings[j].chordSymbol, "I");
      // The position is the index of the melody note, and with no chord behind the pitches the
      // root stays unset.
      EXPECT_EQ(r.voicings[j].position, static_cast<double>(j));
      EXPECT_EQ(r.voicings[j].inversion, 0);
      EXPECT_FALSE(r.voicings[j].chordRoot.has_value());
    }
  }
  // A NaN limit also reaches the interval line.
  FixedDraw draw;
  // NaN does not come back as the reported level, unlike the finite limits tested above: the
  // result carries the level that was reached, 5.
  EXPECT_EQ(cr::viterbi_with_fallback(kDeadGraph, melody_of({72}), {}, kNaN, VoiceLeadingProfile{}, std::nullopt,
                                      std::nullopt, std::nullopt, draw)
                .relaxationLevel,
            5);
}

TEST(DiverseViterbi, OnlyTheDisabledGateRuns) {
  const VoiceLeadingGraph g{{{node({64, 55})}}, {}};
  FixedDraw a;
  FixedDraw b;
  const vdp::ViterbiResult plain =
      cr::viterbi_with_fallback(g, melody_of({72}), {}, 5, VoiceLeadingProfile{}, std::nullopt, std::nullopt,
                                std::nullopt, a);
  // Only the configuration varies between calls, so a difference from the plain result could come
  // from nowhere else.
  const auto diverse = [&](std::optional<DiverseViterbiConfig> config) {
    return harmony_core::engine::diverse_viterbi::diverse_viterbi_with_fallback(
        g, melody_of({72}), {}, 5, VoiceLeadingProfile{}, std::nullopt, std::nullopt, std::nullopt, b, config);
  };
  // With the switch off, the other two settings are ignored and the result equals that of the
  // plain fallback.
  EXPECT_EQ(diverse(DiverseViterbiConfig{3, 0.5, false}), plain);
  // A missing configuration and a default one both count as switched on, and a switched-on call
  // panics instead of returning a result. Callers have to pass false explicitly to get a path.
  EXPECT_THROW(diverse(std::nullopt), tsr::Panic);
  EXPECT_THROW(diverse(DiverseViterbiConfig{}), tsr::Panic);
  EXPECT_THROW(diverse(DiverseViterbiConfig{std::nullopt, std::nullopt, true}), tsr::Panic);
}
