// The guards of the request chain: bass guard, chord-tone coverage and
// structural bass.

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "adapter/output_adapter_bass_guard.hpp"
#include "adapter/output_adapter_chord_tone_coverage.hpp"
#include "adapter/output_adapter_structural_bass.hpp"
#include "request/tune_lookup.hpp"
#include "support/guard_test_support.hpp"

namespace {

using namespace guard_test;
namespace bg = harmony_core::engine::output_adapter_bass_guard;
namespace ctc = harmony_core::engine::output_adapter_chord_tone_coverage;
namespace sb = harmony_core::engine::output_adapter_structural_bass;
using harmony_core::engine::output_adapter_chord_metadata::MetaChordState;

const std::vector<MetaChordState> kTonicChord{{0.0, "I", std::nullopt}};

Pitches run_bass_guard(std::string_view voice_lines, std::string_view melody_line, double tonic = 0) {
  auto vs = lines(voice_lines);
  const auto m = line(melody_line);
  bg::run_bass_guard_pass(vs, {kTonicChord, m, tonic, true});
  return pitches(vs);
}

TEST(BassGuard, PresetsAndEntryChecks) {
  for (const char* p : {"basic-triads", "add-richness", "close-harmony", "four-part-satb", "gospel-voicings",
                        "smooth-pop-chords"})
    EXPECT_TRUE(bg::is_bass_guard_preset(std::string_view(p))) << p;
  EXPECT_FALSE(bg::is_bass_guard_preset(std::string_view("counterpoint")));
  EXPECT_FALSE(bg::is_bass_guard_preset(std::nullopt));

  auto vs = lines("[[53],[64]]");
  const auto m = line("[72]");
  bg::run_bass_guard_pass(vs, {kTonicChord, m, 0, false});
  EXPECT_EQ(pitches(vs), (Pitches{{53}, {64}}));
  auto single = lines("[[53]]");
  bg::run_bass_guard_pass(single, {kTonicChord, m, 0, true});
  EXPECT_EQ(pitches(single), (Pitches{{53}}));
}

TEST(BassGuard, MovesANonChordToneBassToTheFirstAcceptedTarget) {
  struct Case {
    const char* voices;
    const char* melody;
    double tonic;
    Pitches expected;
  };
  const Case cases[] = {
      // F under C major: the C five below first.
      {"[[53],[64]]", "[72]", 0, {{48}, {64}}},
      // The C below the floor: the C seven above.
      {"[[29],[64]]", "[72]", 0, {{36}, {64}}},
      // Both Cs refused (semitone from the voice at 37): the fifth G.
      {"[[29],[37]]", "[72]", 0, {{31}, {37}}},
      // A C on another voice's pitch is refused; two semitones away is fine.
      {"[[29],[36]]", "[72]", 0, {{31}, {36}}},
      {"[[29],[38]]", "[72]", 0, {{36}, {38}}},
      // A semitone under the melody is refused.
      {"[[29],[60]]", "[37]", 0, {{31}, {60}}},
      // Pitch class 6 against C: both six away, the lower one first.
      {"[[42],[55]]", "[72]", 0, {{36}, {55}}},
      // The floor 28 itself is allowed, 27 is not.
      {"[[29],[55]]", "[72]", 4, {{28}, {55}}},
      {"[[28],[55]]", "[72]", 3, {{39}, {55}}},
      // Two voices on the lowest pitch: the lower index is the bass.
      {"[[49],[49]]", "[72]", 0, {{43}, {49}}},
      {"[[50],[50]]", "[72]", 0, {{48}, {50}}},
      // A bass at or above the melody is never moved.
      {"[[72],[76]]", "[72]", 0, {{72}, {76}}},
      {"[[73],[76]]", "[72]", 0, {{73}, {76}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run_bass_guard(c.voices, c.melody, c.tonic), c.expected) << c.voices << " " << c.melody;
}

TEST(BassGuard, RefusesParallelPerfectsWithAnotherVoice) {
  // The bass would fall a fifth to C while the upper voice falls a fifth too.
  EXPECT_EQ(run_bass_guard("[[43,41],[50,43]]", "[72,72]"), (Pitches{{43, 31}, {50, 43}}));
  // No previous position, or a bass that keeps its previous pitch: allowed.
  EXPECT_EQ(run_bass_guard("[[41],[43]]", "[72]"), (Pitches{{36}, {43}}));
  EXPECT_EQ(run_bass_guard("[[36,41],[50,43]]", "[72,72]"), (Pitches{{36, 36}, {50, 43}}));
}

TEST(BassGuard, ByIndexStopsAtTheShortestVoice) {
  EXPECT_EQ(run_bass_guard("[[48,41],[55]]", "[72,72]"), (Pitches{{48, 41}, {55}}));
}

TEST(BassGuard, ByTimeUsesTheNoteSoundingAtEachMelodyNote) {
  auto vs = voices("[[[48,0,1],[41,1,1]],[[55,0,2]]]");
  const auto m = line("[72,72]");
  {
    const auto mode = harmony_core::engine::tune_lookup::scope(2);
    bg::run_bass_guard_pass(vs, {kTonicChord, m, 0, true});
  }
  EXPECT_EQ(pitches(vs), (Pitches{{48, 36}, {55}}));
}

// ---- chord-tone coverage ----

Pitches run_coverage(std::string_view voice_lines, std::string_view melody_line,
                     const std::vector<std::vector<double>>& chords,
                     std::optional<std::vector<std::optional<double>>> roots = std::nullopt, double min_pitch = 24,
                     double max_pitch = 96, std::size_t* moved = nullptr) {
  auto vs = lines(voice_lines);
  const auto m = line(melody_line);
  ctc::ChordToneCoverageArgs args{chords, m, std::nullopt, min_pitch, max_pitch, true};
  if (roots) args.rootPcByPosition = std::span<const std::optional<double>>(*roots);
  const std::size_t n = ctc::run_chord_tone_coverage_pass(vs, args);
  if (moved) *moved = n;
  return pitches(vs);
}

const std::vector<double> kCMajor{0, 4, 7};

TEST(ChordToneCoverage, MovesTheDoublingVoiceOntoTheMissingTone) {
  std::size_t moved = 0;
  // E missing; only the voice on C doubles (the melody), it takes the E
  // between its neighbours.
  EXPECT_EQ(run_coverage("[[60],[55]]", "[72]", {kCMajor}, std::nullopt, 24, 96, &moved), (Pitches{{64}, {55}}));
  EXPECT_EQ(moved, 1u);
  // A voice above the melody stays above it.
  EXPECT_EQ(run_coverage("[[72],[55]]", "[60]", {kCMajor}), (Pitches{{76}, {55}}));
  // The range bounds the candidates.
  EXPECT_EQ(run_coverage("[[28]]", "[40]", {kCMajor}), (Pitches{{31}}));
  EXPECT_EQ(run_coverage("[[28]]", "[40]", {kCMajor}, std::nullopt, 32), (Pitches{{36}}));
  EXPECT_EQ(run_coverage("[[28]]", "[40]", {kCMajor}, std::nullopt, 32, 35), (Pitches{{28}}));
}

TEST(ChordToneCoverage, WeightsTonesByTheRootOnlyWhenKnown) {
  const std::vector<std::vector<double>> chords{{}, kCMajor};
  // Without roots the nearest candidate (G, a semitone from the previous 68) wins.
  EXPECT_EQ(run_coverage("[[68,72],[60,60]]", "[84,84]", chords), (Pitches{{68, 67}, {60, 60}}));
  // With the root known the missing third outweighs the nearer fifth.
  EXPECT_EQ(run_coverage("[[68,72],[60,60]]", "[84,84]", chords, std::vector<std::optional<double>>{std::nullopt, 0}),
            (Pitches{{68, 64}, {60, 60}}));
}

TEST(ChordToneCoverage, LeavesPositionsWithoutADoublingOrANote) {
  // No voice doubles a pitch class: nothing moves though E is missing.
  EXPECT_EQ(run_coverage("[[62],[55]]", "[72]", {kCMajor}), (Pitches{{62}, {55}}));
  // The short voice takes part only where it has a note.
  EXPECT_EQ(run_coverage("[[60,72],[55]]", "[72,72]", {kCMajor, kCMajor}), (Pitches{{64, 64}, {55}}));
  // Disabled, or no chords: nothing.
  auto vs = lines("[[60],[55]]");
  const auto m = line("[72]");
  const std::vector<std::vector<double>> chords{kCMajor};
  EXPECT_EQ(ctc::run_chord_tone_coverage_pass(vs, {chords, m, std::nullopt, 24, 96, false}), 0u);
  EXPECT_EQ(ctc::run_chord_tone_coverage_pass(vs, {{}, m, std::nullopt, 24, 96, true}), 0u);
  EXPECT_EQ(pitches(vs), (Pitches{{60}, {55}}));
  EXPECT_TRUE(ctc::is_chord_tone_coverage_preset(std::string_view("basic-triads")));
  EXPECT_FALSE(ctc::is_chord_tone_coverage_preset(std::string_view("close-harmony")));
}

TEST(ChordToneCoverage, HugeCeilingEndsTheOctaveLoop) {
  EXPECT_EQ(run_coverage("[[60],[55]]", "[72]", {kCMajor}, std::nullopt, 24, 1e300), (Pitches{{64}, {55}}));
}

// ---- structural bass ----

Pitches run_structural(std::string_view voice_lines, std::string_view melody_line,
                       std::vector<std::optional<double>> roots, double max_pitch = 96) {
  auto vs = lines(voice_lines);
  const auto m = line(melody_line);
  sb::run_structural_bass_pass(vs, {roots, m, 24, max_pitch, true});
  return pitches(vs);
}

TEST(StructuralBass, LiftsASixFourBassAndKeepsTheVoiceOrder) {
  EXPECT_EQ(run_structural("[[55],[60],[64]]", "[84]", {0}), (Pitches{{60}, {64}, {67}}));
}

TEST(StructuralBass, ExchangesPitchClassesWhenThereIsNoRoomToLift) {
  // The G voice takes a C and the C voice a G; the smallest total motion wins.
  EXPECT_EQ(run_structural("[[55],[60]]", "[84]", {0}, 66), (Pitches{{48}, {55}}));
}

TEST(StructuralBass, LeavesRootThirdMelodyAndOtherPositionsAlone) {
  struct Case {
    const char* voices;
    const char* melody;
    std::vector<std::optional<double>> roots;
  };
  const Case cases[] = {
      {"[[52],[60]]", "[84]", {0}},                            // third in the bass
      {"[[48],[55]]", "[84]", {0}},                            // root in the bass
      {"[[67],[72]]", "[55]", {0}},                            // the melody is lowest
      {"[[55],[60]]", "[84]", {std::nullopt}},                 // no root
      {"[[55]]", "[84]", {0}},                                 // one voice
      {"[[48,55,48],[60,60,60]]", "[84,84,84]", {0, 0, 0}},    // middle position untouched
  };
  for (const Case& c : cases) {
    auto vs = lines(c.voices);
    const auto before = pitches(vs);
    EXPECT_EQ(run_structural(c.voices, c.melody, c.roots), before) << c.voices;
  }
  // The last position is examined too.
  EXPECT_EQ(run_structural("[[48,55],[60,60],[64,64]]", "[84,84]", {0, 0}), (Pitches{{48, 60}, {60, 64}, {64, 67}}));
}

TEST(StructuralBass, RestoreVoiceOrderGivesTheFormerLowestTheLowestPitch) {
  auto vs = lines("[[70],[50],[60]]");
  const std::vector<std::optional<double>> former{40.0, 50.0, std::nullopt};
  sb::restore_voice_order(vs, 0, former);
  EXPECT_EQ(pitches(vs), (Pitches{{50}, {70}, {60}}));
}

}  // namespace
