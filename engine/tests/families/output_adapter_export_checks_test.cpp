/*
 * Pins how an exported voice pair is judged against the chords, the range and the melody. The
 * tests go from building chord sets, through the window check that reads such sets, to the re-run
 * decision that combines chords and range, and end with the flags for a list of voices. Notes are
 * written as pitch, start and duration, and above_context keeps the limits equal across cases.
 * PairExportCheckArgs takes spans over local vectors, so those vectors must outlive the call.
 */
#include "families/output_adapter_export_checks.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/guard_test_support.hpp"

namespace harmony_core::engine::output_adapter_export_checks {
namespace {

// Only the voice count varies between callers. The value 84 is the limit that ReRunDecisions
// probes with top notes of 72, 84 and 88.
output_adapter_range_policy::OutputAdapterRangeContext above_context(double voices) {
  return output_adapter_range_policy::from_scalars(std::string("above"), voices, std::nullopt, -1, 84, 84, 28, 40);
}

TEST(PairExportCheck, ChordSetsFromRootsAndQualitiesOrFromPitchClasses) {
  // Root 14 folds to class 2, and 9 minor gives 9, 12, 16, folded to 9, 0, 4. Tones stay in chord
  // order, unsorted.
  const std::vector<std::optional<double>> roots = {0, 9, 2, 7, 14};
  const std::vector<std::optional<std::string>> qualities = {"major", "minor", "diminished", std::nullopt};
  const std::vector<std::vector<double>> pcs = {{60, 64, 67}, {}};
  PairExportCheckArgs args;
  args.chordRoots = std::span<const std::optional<double>>(roots);
  args.chordQualities = std::span<const std::optional<std::string>>(qualities);
  args.chordPitchClassesByPosition = std::span<const std::vector<double>>(pcs);
  // An absent quality and the positions past the qualities list read as major.
  EXPECT_EQ(pair_export_chord_sets(args),
            (std::vector<std::vector<double>>{{0, 4, 7}, {9, 0, 4}, {2, 5, 8}, {7, 11, 2}, {2, 6, 9}}));
  // The roots are still set, but without qualities the pitch classes take over: 60, 64, 67 fold to
  // 0, 4, 7, and an empty position keeps its place as an empty set.
  args.chordQualities = std::nullopt;
  EXPECT_EQ(pair_export_chord_sets(args), (std::vector<std::vector<double>>{{0, 4, 7}, {}}));
  args.chordPitchClassesByPosition = std::nullopt;
  EXPECT_TRUE(pair_export_chord_sets(args).empty());
}

TEST(PairExportCheck, WindowChordTones) {
  // Against this chord 74 and 81 fold to 2 and 9, which pass only when a voice or the melody
  // sounds 0, 4 or 7.
  const std::vector<std::vector<double>> c_major = {{0, 4, 7}};
  struct Case {
    const char* melody;
    const char* voices;
    bool fits;
  } cases[] = {
      {"[[61,0,1]]", "[[[74,0,1]],[[81,0,1]]]", false},  // only colour tones, no anchor
      {"[[61,0,1]]", "[[[74,0,1]],[[76,0,1]]]", true},   // a chord tone anchors the colour tone
      {"[[60,0,1]]", "[[[74,0,1]],[[81,0,1]]]", true},   // the melody anchors them
      {"[[60,0,1]]", "[[[73,0,1]],[[76,0,1]]]", false},  // pitch class 1 is no colour tone
      {"[[60,0,1],[61,1,1]]", "[[[64,0,1],[73,1,1]],[[67,0,1],[78,1,1]]]", true},  // past the chord sets
  };
  for (const Case& c : cases) {
    const auto melody = guard_test::melody(c.melody);
    const auto voices = guard_test::voices(c.voices);
    EXPECT_EQ(export_windows_fit_chords(voices, melody, std::string_view("above"), c_major, above_context(2)), c.fits)
        << c.melody << " " << c.voices;
  }
}

TEST(PairExportCheck, ReRunDecisions) {
  const std::vector<std::vector<double>> c_major = {{0, 4, 7}};
  struct Case {
    const char* melody;
    const char* voices;
    bool chords;
    // The first value asks for the re-run; the second is true only where the window check fails.
    PairExportDecision expected;
  } cases[] = {
      {"[[60,0,1]]", "[[[67,0,1]],[[72,0,1]]]", true, {true, false}},   // nothing above 84: re-run anyway
      {"[[60,0,1]]", "[[[76,0,1]],[[84,0,1]]]", true, {true, false}},   // 84 is not above 84
      {"[[60,0,1]]", "[[[76,0,1]],[[88,0,1]]]", true, {false, false}},  // above 84 and clean: no re-run
      {"[[61,0,1]]", "[[[74,0,1]],[[93,0,1]]]", true, {true, true}},    // the window check fails
      {"[[61,0,1]]", "[[[78,0,1]],[[93,0,1]]]", false, {false, false}}, // no chord lists: no window check
      {"[]", "[[[67,0,1]],[[72,0,1]]]", true, {true, false}},           // no melody: no checks
  };
  for (const Case& c : cases) {
    const auto melody = guard_test::melody(c.melody);
    const auto voices = guard_test::voices(c.voices);
    PairExportCheckArgs args;
    args.melodyNotes = std::span<const types::Note>(melody);
    args.placement = "above";
    args.preset = "smooth-pop-chords";
    // Left unset, the optional stays empty, which is how the case with 78 (class 6) escapes the
    // window check.
    if (c.chords) args.chordPitchClassesByPosition = std::span<const std::vector<double>>(c_major);
    args.rangeContext = above_context(2);
    EXPECT_EQ(smooth_pop_pair_export_check(voices, 2, args), c.expected) << c.melody << " " << c.voices;
  }
}

TEST(ExportFlags, NoMelodyOrNoVoicesGiveNoFlags) {
  const auto voices = guard_test::voices("[[[61,0,1]]]");
  const auto melody = guard_test::melody("[[60,0,1]]");
  ExportFlagsArgs args;
  args.rangeContext = above_context(1);
  // The voice at 61 clashes with the melody's 60, so this zero comes from the absent melody, and
  // the next one from a count of 0 although the list still holds a voice.
  EXPECT_EQ(satb_export_global_machine_clear_flags(voices, 1, args), 0u);
  args.melodyNotes = melody;
  EXPECT_EQ(satb_export_global_machine_clear_flags(voices, 0, args), 0u);
  // A semitone over the melody is harsh.
  EXPECT_NE(satb_export_global_machine_clear_flags(voices, 1, args) & kMelodyHarshnessFlag, 0u);
}

}  // namespace
}  // namespace harmony_core::engine::output_adapter_export_checks
