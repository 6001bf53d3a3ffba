#include "adapter/output_adapter_augmented_vertical_soften.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/guard_test_support.hpp"

namespace {

namespace av = harmony_core::engine::output_adapter_augmented_vertical_soften;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using guard_test::Pitches;

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

struct Soften {
  std::optional<std::string> preset = "basic-triads";
  std::vector<Note> melody = guard_test::line("[60]");
  std::optional<std::vector<double>> scale = kCMajor;
  std::optional<std::vector<std::vector<double>>> chords = std::nullopt;
  double maxAbove = 84;

  Pitches run(const char* voices_text) const {
    auto voices = guard_test::lines(voices_text);
    av::AugmentedVerticalSoftenArgs a;
    a.rangeContext = rp::from_scalars("below", static_cast<double>(voices.size()), std::nullopt, 0, 84, maxAbove, 36, 40);
    if (preset) a.preset = *preset;
    a.melodyNotes = melody;
    if (chords) a.chordPitchClassesByPosition = std::span<const std::vector<double>>(*chords);
    if (scale) a.scalePitchClasses = std::span<const double>(*scale);
    a.harmonyMinPitchBass = 36;
    a.harmonyMinPitchUpper = 40;
    av::run_output_adapter_augmented_vertical_soften_pass(voices, a);
    return guard_test::pitches(voices);
  }
};

TEST(AugmentedVerticalSoften, FormsAugmentedNeedsBothMajorThirdsAboveOneElement) {
  struct Case {
    std::vector<double> pcs;
    bool expected;
  };
  const Case cases[] = {
      {{0, 4, 8}, true}, {{8, 0, 4}, true}, {{11, 3, 7}, true}, {{2, 7, 6, 10}, true},
      {{0, 4}, false},   {{0, 4, 7}, false}, {{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(av::forms_augmented(c.pcs), c.expected) << c.pcs.size();
}

TEST(AugmentedVerticalSoften, OneTriadNoteTakesTheCheapestAcceptableStep) {
  struct Case {
    const char* what;
    std::optional<std::vector<std::vector<double>>> chords;
    double maxAbove;
    const char* voices;
    Pitches expected;
  };
  const Case cases[] = {
      // Melody C with E and G# under it: E up to F scores 1 (Eb is off the scale).
      {"below, no chord set", std::nullopt, 84, "[[52],[56]]", {{53}, {56}}},
      // F is no chord tone of C E G (1 + 4); G# down to G is (1).
      {"below, chord C E G", std::vector<std::vector<double>>{{0, 4, 7}}, 84, "[[52],[56]]", {{52}, {55}}},
      // An empty chord set charges every move alike: the first of the equal scores stays.
      {"below, empty chord set", std::vector<std::vector<double>>{{}}, 84, "[[52],[56]]", {{53}, {56}}},
      {"above", std::nullopt, 84, "[[64],[68]]", {{65}, {68}}},
      // With the above ceiling at 64 the F is out of register; D (two steps) is next.
      {"above, low ceiling", std::nullopt, 64, "[[64],[68]]", {{62}, {68}}},
      // The harmony alone holds C E G# under the melody G; B (one step down) clears it.
      {"harmony alone", std::nullopt, 84, "[[48],[52],[56]]", {{47}, {52}, {56}}},
  };
  for (const Case& c : cases) {
    Soften s;
    s.chords = c.chords;
    s.maxAbove = c.maxAbove;
    if (std::string(c.what) == "harmony alone") s.melody = guard_test::line("[67]");
    EXPECT_EQ(s.run(c.voices), c.expected) << c.what;
  }
}

TEST(AugmentedVerticalSoften, PositionStaysWhenNoStepPasses) {
  // Every triad tone is doubled, so no single move removes the triad.
  EXPECT_EQ(Soften{}.run("[[52],[56],[64],[68]]"), (Pitches{{52}, {56}, {64}, {68}}));
}

TEST(AugmentedVerticalSoften, OnlyPositionsSharedByTheMelodyAndEveryVoice) {
  EXPECT_EQ(Soften{}.run("[[52,52],[56,56]]"), (Pitches{{53, 52}, {56, 56}}));
  Soften two;
  two.melody = guard_test::line("[60,60]");
  EXPECT_EQ(two.run("[[52,52],[56]]"), (Pitches{{53, 52}, {56}}));
}

TEST(AugmentedVerticalSoften, GateByPresetAndScale) {
  struct Case {
    std::optional<std::string> preset;
    bool withScale;
    bool acts;
  };
  const Case cases[] = {
      {"basic-triads", true, true},  {"smooth-pop-chords", true, true}, {"close-harmony", true, false},
      {std::nullopt, true, false},   {"basic-triads", false, false},
  };
  for (const Case& c : cases) {
    Soften s;
    s.preset = c.preset;
    if (!c.withScale) s.scale = std::nullopt;
    EXPECT_EQ(s.run("[[52],[56]]") != (Pitches{{52}, {56}}), c.acts) << c.preset.value_or("none") << c.withScale;
  }
  Soften empty_scale;
  empty_scale.scale = std::vector<double>{};
  EXPECT_EQ(empty_scale.run("[[52],[56]]"), (Pitches{{52}, {56}}));
  EXPECT_TRUE(av::is_augmented_soften_preset("smooth-pop-chords"));
  EXPECT_FALSE(av::is_augmented_soften_preset(std::nullopt));
}

}  // namespace
