// The closing generic cleanups: below register continuity, closeness
// register shift and voicing compaction.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "adapter/output_adapter_below_register_continuity.hpp"
#include "adapter/output_adapter_closeness_register_shift.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_voicing_compaction.hpp"
#include "support/guard_test_support.hpp"

namespace {

namespace brc = harmony_core::engine::output_adapter_below_register_continuity;
namespace crs = harmony_core::engine::output_adapter_closeness_register_shift;
namespace vc = harmony_core::engine::output_adapter_voicing_compaction;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using Lines = std::vector<std::vector<double>>;

using guard_test::line;
using guard_test::pitches;
using guard_test::voices_of;

double ceiling_71(std::size_t, std::string_view) { return 71; }

Lines continuity(const char* preset, const Lines& lines, const std::vector<double>& melody, double floor = 36) {
  auto voices = voices_of(lines);
  const auto mel = line(melody);
  brc::run_output_adapter_below_register_continuity_pass(voices, voices.size(), {floor, preset, mel, ceiling_71});
  return pitches(voices);
}

TEST(BelowRegisterContinuity, ReChoosesOctavesToStayNearThePreviousNotesInOrder) {
  // 48 and 43 after 60 and 55: 60 over 55 costs nothing, and the bottom gap stays 5.
  EXPECT_EQ(continuity("basic-triads", {{60, 48}, {55, 43}}, {72, 72}), (Lines{{60, 60}, {55, 55}}));
  EXPECT_EQ(continuity("smooth-pop-chords", {{60, 48}, {55, 43}}, {72, 72}), (Lines{{60, 60}, {55, 55}}));
  // Other presets, one position, or a single voice: unchanged.
  EXPECT_EQ(continuity("close-harmony", {{60, 48}, {55, 43}}, {72, 72}), (Lines{{60, 48}, {55, 43}}));
  EXPECT_EQ(continuity("basic-triads", {{48}, {43}}, {72}), (Lines{{48}, {43}}));
  EXPECT_EQ(continuity("basic-triads", {{60, 48}}, {72, 72}), (Lines{{60, 48}}));
  // A voice above the melody is no entry, so a single below voice is left alone.
  EXPECT_EQ(continuity("basic-triads", {{76, 77}, {60, 48}}, {72, 72}), (Lines{{76, 77}, {60, 48}}));
}

TEST(BelowRegisterContinuity, KeepsThePitchesWhenNoCheaperOrderedChoiceExists) {
  // Crossed previous notes on one class: the only ordered choice costs as much as now.
  EXPECT_EQ(continuity("basic-triads", {{48, 60}, {60, 48}}, {72, 72}, 48), (Lines{{48, 60}, {60, 48}}));
  // One octave for two voices of one class: no strictly descending choice.
  EXPECT_EQ(continuity("basic-triads", {{55, 60}, {50, 60}}, {64, 64}, 60), (Lines{{55, 60}, {50, 60}}));
}

TEST(BelowRegisterContinuity, SearchAndGapHelpers) {
  const std::vector<brc::AssignmentEntry> entries = {{{48, 60}, 60}, {{43, 55, 67}, 55}};
  const auto best = brc::best_ordered_assignment(entries);
  ASSERT_TRUE(best.has_value());
  EXPECT_EQ(best->pitches, (std::vector<double>{60, 55}));
  EXPECT_EQ(best->sum, 0);
  // The order constraint can force a costlier choice for the first entry.
  const std::vector<brc::AssignmentEntry> forced = {{{50, 62}, 50}, {{50}, 50}};
  EXPECT_EQ(brc::best_ordered_assignment(forced)->pitches, (std::vector<double>{62, 50}));
  EXPECT_FALSE(brc::best_ordered_assignment(std::vector<brc::AssignmentEntry>{{{60}, 60}, {{60}, 60}}));
  EXPECT_EQ(brc::two_lowest_gap(std::vector<double>{60, 43, 48}), 5);
  EXPECT_FALSE(brc::two_lowest_gap(std::vector<double>{60}));
}

// One closeness call with C major at every position.
Lines closeness(std::string_view level, bool fix_ab, const Lines& lines, double melody, const char* preset = "basic-triads",
                std::optional<std::string> quality = "major") {
  auto voices = voices_of(lines);
  const auto mel = line({melody});
  const std::vector<std::optional<double>> roots = {0};
  const std::vector<std::optional<std::string>> qualities = {quality};
  crs::run_output_adapter_closeness_register_shift_pass(
      voices, voices.size(),
      {36, std::nullopt, preset, level, mel, std::span<const std::optional<double>>(roots),
       std::span<const std::optional<std::string>>(qualities), nullptr, fix_ab});
  return pitches(voices);
}

TEST(ClosenessRegisterShift, HugPacksAgainstTheMelodyAndOtherLevelsSpread) {
  struct Case {
    const char* level;
    bool fixAb;
    double expected;
  };
  // Melody C (72): the targets leave C out, so the one below voice takes E.
  const Case cases[] = {{"hug", false, 64}, {"roomy", false, 52}, {"roomy", true, 52}, {"normal", false, 55}};
  for (const Case& c : cases) EXPECT_EQ(closeness(c.level, c.fixAb, {{55}}, 72)[0][0], c.expected) << c.level;
  // Unchanged for another preset, an unknown quality, or no chord lists.
  EXPECT_EQ(closeness("hug", false, {{55}}, 72, "close-harmony")[0][0], 55);
  EXPECT_EQ(closeness("hug", false, {{55}}, 72, "basic-triads", "sus4")[0][0], 55);
  auto voices = voices_of({{55}});
  const auto mel = line({72});
  crs::run_output_adapter_closeness_register_shift_pass(voices, 1,
                                                        {36, std::nullopt, "basic-triads", "hug", mel, std::nullopt,
                                                         std::nullopt, nullptr, false});
  EXPECT_EQ(pitches(voices)[0][0], 55);
}

TEST(ClosenessRegisterShift, UnisonsStayAndClashingTargetsFallBackToTheVoicesOwnClasses) {
  // The unison with the melody is no entry; the other voice is packed.
  EXPECT_EQ(closeness("hug", false, {{72}, {55}}, 72), (Lines{{72}, {64}}));
  // Melody F over C major: the targets C and E put E against F, so the
  // voices take their own classes D and B, only re-registered (not C and E).
  EXPECT_EQ(closeness("hug", false, {{38}, {47}}, 65), (Lines{{59}, {62}}));
  // Above voices under "hug" rise from the melody: the lowest chord tone 3 or more over it.
  EXPECT_EQ(closeness("hug", false, {{84}}, 72)[0][0], 76);
}

TEST(ClosenessRegisterShift, EachLevelWalksItsEntriesInItsOwnOrder) {
  // Melody 72 over C major; targets E then G.
  struct Case {
    const char* level;
    bool fixAb;
    Lines in;
    Lines expected;
  };
  const Case cases[] = {
      // From the nearest voice down: G stays highest, E fits under it.
      {"hug", false, {{67}, {60}}, {{67}, {64}}},
      // From the lowest voice up, each at least 3 over the one below.
      {"roomy", false, {{67}, {60}}, {{55}, {52}}},
      // With fixAB, from the nearest voice down within an octave of the one above.
      {"roomy", true, {{67}, {60}}, {{64}, {55}}},
      // An above voice spreads to the highest E under the running bound.
      {"roomy", false, {{76}}, {{88}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(closeness(c.level, c.fixAb, c.in, 72), c.expected) << c.level << " " << c.fixAb << " " << c.in[0][0];
}

TEST(ClosenessRegisterShift, ChordHelpers) {
  EXPECT_EQ(crs::third_of("augmented"), 4);
  EXPECT_EQ(crs::fifth_of("augmented"), 8);
  EXPECT_EQ(crs::third_of("diminished"), 3);
  EXPECT_EQ(crs::fifth_of("diminished"), 6);
  EXPECT_FALSE(crs::third_of("sus4"));
  EXPECT_TRUE(crs::clashes_with_melody(std::vector<double>{4, 7}, 5));  // semitone
  EXPECT_TRUE(crs::clashes_with_melody(std::vector<double>{6}, 0));     // tritone
  EXPECT_TRUE(crs::clashes_with_melody(std::vector<double>{4, 8}, 0));  // augmented triad
  EXPECT_FALSE(crs::clashes_with_melody(std::vector<double>{4, 7}, 0));
  const auto pick = crs::pick_extreme(std::vector<double>{4, 7}, true, 48, 69);
  ASSERT_TRUE(pick.has_value());
  EXPECT_EQ(pick->index, 1U);
  EXPECT_EQ(pick->pitch, 67);
  EXPECT_FALSE(crs::pick_extreme(std::vector<double>{4}, false, 65, 75));
}

// One compaction call; the below ceiling is `max_below` for every voice.
struct Compact {
  const char* preset = "basic-triads";
  std::optional<std::string_view> placement = "below";
  double floor = 36;
  double maxBelow = 84;
  bool holdAbove = false;
  bool keepLowest = false;

  Lines run(const Lines& lines, const std::vector<double>& melody, const std::vector<std::optional<double>>& roots,
            std::vector<double>* refused = nullptr) const {
    auto voices = voices_of(lines);
    const auto mel = line(melody);
    const auto rc = rp::from_scalars(std::nullopt, static_cast<double>(voices.size()), std::nullopt, 99, maxBelow, 84,
                                     floor, 40);
    vc::run_voicing_compaction_pass(voices, voices.size(),
                                    {preset, placement, mel, std::span<const std::optional<double>>(roots), floor, rc,
                                     refused, holdAbove, keepLowest});
    return pitches(voices);
  }
};

TEST(VoicingCompaction, RaisesNotesUnderWideGapsByWholeOctaves) {
  const std::vector<std::optional<double>> none;
  struct Case {
    Lines in;
    Compact pass;
    Lines expected;
  };
  const Case cases[] = {
      {{{40}, {62}}, {}, {{52}, {62}}},                // 64 would pass 62
      {{{49}, {62}}, {}, {{49}, {62}}},                // a gap of 13 stays
      {{{40}, {61}, {77}}, {}, {{40}, {61}, {77}}},    // 52 rubs with 77
      {{{40}, {62}}, {.maxBelow = 50}, {{40}, {62}}},  // over the below ceiling
      {{{40}, {62}}, {.keepLowest = true}, {{40}, {62}}},
      {{{40}, {79}}, {.keepLowest = true}, {{64}, {79}}},  // a lone note under the melody still rises
      {{{40}, {62}}, {.preset = "close-harmony"}, {{40}, {62}}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.pass.run(c.in, {72}, none), c.expected) << c.in[0][0] << "/" << c.in[1][0];
  // Every move starts a new scan of the position: 28 -> 40, 50 -> 62, 40 -> 52.
  EXPECT_EQ(Compact{}.run({{28}, {50}}, {72}, none), (Lines{{52}, {62}}));
  // At most n + 2 moves per position: a sixth move (24 -> 48) is not made.
  EXPECT_EQ(Compact{.floor = 0}.run({{0}, {14}, {28}}, {60}, none), (Lines{{24}, {50}, {52}}));
}

TEST(VoicingCompaction, HoldsTheLowestNoteInItsOctaveUnderAnUnchangedRoot) {
  const Lines in = {{43, 55}, {52, 59}};
  const std::vector<double> melody = {60, 67};
  const std::vector<std::optional<double>> same = {0, 0};
  EXPECT_EQ(Compact{}.run(in, melody, same), (Lines{{43, 43}, {52, 59}}));
  EXPECT_EQ(Compact{}.run(in, melody, {0, 5}), in);
  EXPECT_EQ(Compact{}.run({{43, 54}, {52, 59}}, melody, same), (Lines{{43, 54}, {52, 59}}));
  EXPECT_EQ(Compact{.floor = 45}.run(in, melody, same), in);
  // The hold-above lane declines the move for placement "above" only, and records the time.
  std::vector<double> refused;
  EXPECT_EQ((Compact{.placement = "above", .holdAbove = true}.run(in, melody, same, &refused)), in);
  EXPECT_EQ(refused, (std::vector<double>{1}));
  EXPECT_EQ((Compact{.placement = "both", .holdAbove = true}.run(in, melody, same)), (Lines{{43, 43}, {52, 59}}));
  EXPECT_EQ((Compact{.placement = "above"}.run(in, melody, same)), (Lines{{43, 43}, {52, 59}}));
}

}  // namespace
