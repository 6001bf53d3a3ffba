/*
 * Checks four pieces of the chord skeleton: turning a partial config into concrete settings,
 * counting the chord positions a melody needs, reading a root pitch class from a chord symbol, and
 * the key rules of the insertion-ordered maps. The step length links the first two: an absent or
 * unusable step becomes 2 beats in the merged config, in the grid count and in the grid's error
 * text alike. Configs come either from JSON or from a helper that sets the step alone. The tests
 * share only constants and helpers, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "planning/harmonic_skeleton.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/json/value.hpp"

namespace hs = harmony_core::engine::harmonic_skeleton;
using harmony_core::types::Note;
using tsr::json::from_json_text;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A parse failure is recorded as a test failure, but a default config is still returned, so the
// calling test runs on and may report further mismatches that stem from the bad JSON.
hs::SkeletonGenerationConfig config_of(const std::string& json) {
  auto config = from_json_text<hs::SkeletonGenerationConfig>(json);
  EXPECT_TRUE(config.ok()) << config.error();
  return config.ok() ? *config : hs::SkeletonGenerationConfig{};
}

// Passing nullopt leaves the step absent, which is a different input from 0 even though both end
// up as 2.
hs::SkeletonGenerationConfig with_step(std::optional<double> step) {
  hs::SkeletonGenerationConfig config;
  config.beatsPerChord = step;
  return config;
}

}  // namespace

TEST(MergeConfig, FillsTheSharedDefaults) {
  const hs::MergedConfig merged = hs::merge_config({});
  EXPECT_EQ(merged.beatsPerChord, 2.0);
  EXPECT_EQ(merged.blendWeight, 2.5);
  EXPECT_EQ(merged.density, "normal");
  EXPECT_EQ(merged.meter, "4/4");
  EXPECT_EQ(merged.plannerMode, "greedy-local-fill");
  EXPECT_EQ(merged.realizationAwareSubstitutionIntensity, "moderate");
  EXPECT_FALSE(merged.proposals.has_value());
  EXPECT_FALSE(merged.useExtensions || merged.picardyThird || merged.neuralEnabled ||
               merged.allowChromaticChordTargets || merged.penalizeAlternateRootImplication ||
               merged.useRealizationAwareSubstitutions);

  // Each value here differs from its default above, so a field that merging forgot to copy would
  // show up as the default.
  const hs::MergedConfig full = hs::merge_config(config_of(
      R"({"density":"sparse","beatsPerChord":4,"meter":"6/8","useExtensions":true,"picardyThird":true,)"
      R"("neural":{"enabled":true,"blendWeight":1.5,"proposals":[[2,[{"chord":"V","probability":0.5}]]]},)"
      R"("plannerMode":"phrase-sequence-planner","allowChromaticChordTargets":true,)"
      R"("penalizeAlternateRootImplication":true,"useRealizationAwareSubstitutions":true,)"
      R"("realizationAwareSubstitutionIntensity":"adventurous","harmonicPace":"held"})"));
  EXPECT_EQ(full.beatsPerChord, 4.0);
  EXPECT_EQ(full.blendWeight, 1.5);
  EXPECT_EQ(full.density, "sparse");
  EXPECT_EQ(full.meter, "6/8");
  EXPECT_EQ(full.plannerMode, "phrase-sequence-planner");
  EXPECT_EQ(full.realizationAwareSubstitutionIntensity, "adventurous");
  // ASSERT rather than EXPECT, because the lines below dereference the optional and index its
  // first entry.
  ASSERT_TRUE(full.proposals.has_value());
  ASSERT_EQ(full.proposals->size(), 1u);
  EXPECT_EQ(full.proposals->at(0).position, 2.0);
  EXPECT_TRUE(full.useExtensions && full.picardyThird && full.neuralEnabled && full.allowChromaticChordTargets &&
              full.penalizeAlternateRootImplication && full.useRealizationAwareSubstitutions);
}

TEST(MergeConfig, NeuralBlockAndUnusableSteps) {
  // A disabled block still carries its proposals; a missing weight is 2.5.
  const auto disabled = hs::merge_config(config_of(R"({"neural":{"enabled":false,"proposals":[[0,[]]]}})"));
  EXPECT_FALSE(disabled.neuralEnabled);
  ASSERT_TRUE(disabled.proposals.has_value());
  EXPECT_EQ(disabled.proposals->size(), 1u);
  EXPECT_EQ(disabled.blendWeight, 2.5);
  // An explicit JSON null for the weight counts as absent, and enabling the block does not create
  // an empty proposal list.
  const auto no_weight = hs::merge_config(config_of(R"({"neural":{"enabled":true,"blendWeight":null}})"));
  EXPECT_TRUE(no_weight.neuralEnabled);
  EXPECT_EQ(no_weight.blendWeight, 2.5);
  EXPECT_FALSE(no_weight.proposals.has_value());

  struct Case {
    std::optional<double> step;
    double merged;
  };
  // A step is kept when it is finite and above zero, however small: 1e-300 survives. Zero of
  // either sign, negatives, NaN and both infinities become 2.
  const Case cases[] = {{std::nullopt, 2}, {4, 4},    {0.5, 0.5}, {1e-300, 1e-300}, {0, 2},
                        {-0.0, 2},         {-1, 2},   {kNaN, 2},  {kInf, 2},        {-kInf, 2}};
  for (const auto& c : cases) {
    // The failure label prints -99 for an absent step, a value no case uses.
    EXPECT_EQ(hs::merge_config(with_step(c.step)).beatsPerChord, c.merged) << c.step.value_or(-99);
    EXPECT_EQ(hs::beats_per_chord_or_default(c.step), c.merged);
  }
}

TEST(ChordGrid, SizeFollowsTheGridAndRefusesHugeGrids) {
  // Two notes that together fill start to end: the first lasts one beat, the second takes the
  // rest. For (1, 8) that is 1 to 2 and 2 to 8.
  const auto melody = [](double start, double end) {
    return std::vector<Note>{{60, start, 1, {}, {}}, {62, start + 1, end - start - 1, {}, {}}};
  };
  struct Case {
    std::vector<Note> notes;
    std::optional<double> step;
    std::size_t size;
  };
  // The count stops one past the limit, so 100001 means "too many" and not an exact size. With
  // step 2, an end of 200000 gives 0 to 199998, exactly 100000 positions and still accepted; one
  // beat more adds position 200000 and is refused.
  const Case cases[] = {
      {melody(0, 7), 2, 4},             // 0, 2, 4, 6
      {melody(0, 8), 2, 4},             // 8 is not before the end
      {melody(1, 8), 2, 4},             // from the first note's start: 1, 3, 5, 7
      {melody(0, 7), std::nullopt, 4},  // the default step
      {melody(0, 7), 0, 4},             // an unusable step takes the default
      {melody(0, 7), -1, 4},
      {melody(0, 7), kNaN, 4},
      {melody(0, 7), 0.5, 14},
      {{}, 2, 0},
      {{{60, 5, 0, {}, {}}}, 2, 0},  // the first start is not before the end
      {melody(0, 200000), 2, 100000},
      {melody(0, 200001), 2, 100001},
      {melody(0, 1e300), 2, 100001},  // a step that cannot advance such positions: counting still stops
      {melody(0, 1), 1e-300, 100001},
  };
  for (const auto& c : cases) {
    const auto config = with_step(c.step);
    const std::size_t size = hs::chord_grid_size(c.notes, config);
    EXPECT_EQ(size, c.size) << c.step.value_or(-99);
    const tsr::Status status = hs::check_chord_grid_size(c.notes, config);
    if (c.size <= hs::kMaxChordGridPositions) {
      EXPECT_TRUE(status.ok()) << status.error();
    } else {
      ASSERT_FALSE(status.ok());
      // The message quotes the step after defaulting, so it names the spacing really used for the
      // grid.
      EXPECT_EQ(status.error(), "the chord grid would have more than 100000 positions: a chord every " +
                                    tsr::json::number_to_string(hs::beats_per_chord_or_default(c.step)) +
                                    " beats from the first note's start to the last note's start + duration");
    }
  }
}

TEST(ChordRootPc, RootOfTheSymbolInTheKey) {
  struct Case {
    const char* chord;
    double tonic;
    double root;
  };
  const Case cases[] = {
      {"V", 0, 7},      {"V", 2, 9},     {"V", 7, 2},    {"V/ii", 0, 9}, {"VII", 3, 1},
      {"ii\xC2\xB0", 9, 11}, {"I", -3, 9}, {"V", 14, 9},  {"X", 2, 2},    {"v7", 5, 5},
      {"", -1, 11},     {"V", 2.5, 9.5},
  };
  for (const auto& c : cases) EXPECT_EQ(hs::chord_root_pc(c.chord, c.tonic), c.root) << c.chord << ' ' << c.tonic;
}

TEST(OrderedMaps, InsertionOrderAndExactKeys) {
  hs::OrderedChordMap weights;
  weights.set("V", 1);
  weights.set("I", 2);
  weights.set("V", 3);  // replaced in place
  weights.set("v", 4);  // symbols compare case-sensitively
  const std::vector<hs::OrderedChordMap::Entry> expected = {{"V", 3}, {"I", 2}, {"v", 4}};
  EXPECT_EQ(weights.entries(), expected);
  // find returns a pointer into the map, so writing through it changes the stored weight; a
  // missing key gives nullptr and must be checked before use.
  ASSERT_NE(weights.find("I"), nullptr);
  *weights.find("I") += 0.5;
  EXPECT_EQ(*weights.find("I"), 2.5);
  EXPECT_EQ(weights.find("IV"), nullptr);

  // Five calls to set leave four entries: -0 overwrites the entry at 0, while the two NaN keys
  // each add one.
  hs::OrderedF64Map<hs::OrderedChordMap> windows;
  hs::OrderedChordMap a;
  a.set("I", 1);
  hs::OrderedChordMap b;
  b.set("ii", 2);
  windows.set(0.0, a);
  windows.set(4.0, b);
  windows.set(-0.0, b);  // negative zero is the key 0
  windows.set(kNaN, a);  // a NaN key never matches, so it always appends
  windows.set(kNaN, b);
  ASSERT_EQ(windows.size(), 4u);
  EXPECT_EQ(windows.entries()[0].first, 0.0);
  // The sign needs its own check, since 0.0 == -0.0 would let a stored negative zero pass the
  // comparison above.
  EXPECT_FALSE(std::signbit(windows.entries()[0].first));
  EXPECT_EQ(windows.entries()[0].second, b);
  EXPECT_EQ(windows.entries()[1].first, 4.0);
  EXPECT_TRUE(std::isnan(windows.entries()[2].first));
  EXPECT_EQ(windows.find(kNaN), nullptr);
  ASSERT_NE(windows.find(-0.0), nullptr);
  EXPECT_EQ(windows.find(4.0 + 1e-12), nullptr);  // no tolerance

  // A key of -0 stored first is held as 0.
  hs::OrderedF64Map<double> plain;
  // Here -0 arrives first, so the key must be normalised on insertion; above, the entry already
  // held a positive 0.
  plain.set(-0.0, 1);
  plain.set(0.0, 2);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_FALSE(std::signbit(plain.entries()[0].first));
  EXPECT_EQ(plain.entries()[0].second, 2);
}
