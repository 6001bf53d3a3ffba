/*
 * Runs two passes over single-position stacks: one rebuilds a stack from the planned chord, the
 * other pulls a wide stack under the melody together using the pitch classes it already holds.
 * Revoice and Compaction each hold one request as plain data; calling one builds new voices from
 * its stack, runs its pass and returns one pitch per voice. The input stack is left as it was, so
 * a test can compare the result either with written pitches or with that stack to show that
 * nothing moved.
 */
#include "families/close_harmony/output_adapter_close_harmony_chord_revoice.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/smooth_pop_support.hpp"

namespace cr = harmony_core::engine::output_adapter_close_harmony_chord_revoice;
using harmony_core::types::Note;
using smooth_pop_support::kCMajorScale;
using smooth_pop_support::Lines;
using smooth_pop_support::pitches;
using smooth_pop_support::voices_of;

namespace {

// One position: a melody pitch and one pitch per voice, over C major.
struct Revoice {
  double melody;
  std::vector<double> stack;
  std::string placement = "above";
  std::string preset = "close-harmony";
  // An absent list and an empty one are different requests, and the gate test covers both. The one
  // entry belongs to the single melody position.
  std::optional<std::vector<std::optional<double>>> roots = std::vector<std::optional<double>>{0.0};
  std::optional<std::vector<std::optional<std::string>>> qualities =
      std::vector<std::optional<std::string>>{std::string("major")};
  bool scale = true;
  double max_pitch = 84;
  double min_pitch = 28;

  std::vector<double> operator()() const {
    Lines lines;
    for (const double p : stack) lines.push_back({p});
    auto voices = voices_of(lines);
    const std::vector<Note> mel = {Note{melody, 0, 1, {}, {}}};
    cr::CloseHarmonyChordRevoiceArgs a;
    a.harmonyMinPitchBass = min_pitch;
    a.ceiling = max_pitch;
    a.preset = preset;
    a.placement = placement;
    a.melodyNotes = mel;
    // The spans view this object's own vectors, so the object has to outlive the pass call. A
    // reset optional leaves the argument at its default instead of passing an empty span.
    if (roots) a.chordRoots = std::span<const std::optional<double>>(*roots);
    if (qualities) a.chordQualities = std::span<const std::optional<std::string>>(*qualities);
    if (scale) a.scalePitchClasses = std::span<const double>(kCMajorScale);
    cr::run_close_harmony_chord_revoice_pass(voices, voices.size(), a);
    std::vector<double> out;
    // Results stay in voice order, not pitch order, so each expected list also checks which voice
    // took which pitch.
    for (const auto& line : pitches(voices)) out.push_back(line[0]);
    return out;
  }
};

TEST(CloseHarmonyChordRevoice, RebuildsOnlyWhereTheNearestChordStackIsCleanAndNarrower) {
  struct Case {
    const char* what;
    Revoice run;
    std::vector<double> expected;
  };
  auto twice = Revoice{60, {79, 79, 64}};
  auto below = Revoice{72, {67, 64, 48}, "below"};
  auto no_scale = Revoice{60, {64, 67, 79}};
  no_scale.scale = false;
  auto minor = Revoice{57, {69, 76, 60}};
  minor.roots = std::vector<std::optional<double>>{9.0};
  minor.qualities = std::vector<std::optional<std::string>>{std::string("minor")};
  // In the minor case the tones above A3 (57) are 60, 64 and 69. The old pitches 69, 76, 60 rank
  // middle, highest, lowest, which gives 64, 69, 60. In the ceiling case only C at 84 fits between
  // 81 and the limit, since the next tone, E, is 88.
  const std::vector<Case> cases = {
      {"wide stack over C4 becomes E4 G4 C5, highest voice taking C5", {60, {64, 67, 79}}, {64, 67, 72}},
      {"without a scale the tones come from the quality", no_scale, {64, 67, 72}},
      {"equal pitches: the lower voice index takes the higher new pitch", twice, {72, 67, 64}},
      {"below: the nearest chord tones under the melody", below, {67, 64, 60}},
      {"a minor chord from its scale degree", minor, {64, 69, 60}},
      {"ceiling 84 over a melody at 81 leaves no second tone", {81, {83, 88, 96}}, {83, 88, 96}},
      {"the first new pitch a semitone over B3 clashes", {59, {64, 67, 79}}, {64, 67, 79}},
      {"a compact stack holding a triad stays", {60, {64, 67, 69}}, {64, 67, 69}},
      {"only two voices on the side", {60, {64, 79, 55}}, {64, 79, 55}},
      {"a voice on the melody's pitch is no side voice", {60, {60, 67, 79}}, {60, 67, 79}},
      {"four side voices never find a full stack", {60, {64, 67, 79, 84}}, {64, 67, 79, 84}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

TEST(CloseHarmonyChordRevoice, GateLeavesEveryVoiceAlone) {
  const Revoice base{60, {64, 67, 79}};
  // Shows that the pass does change the base request, so an unchanged result below comes from the
  // one field each variant alters.
  ASSERT_NE(base(), base.stack);
  auto both = base;
  both.placement = "both";
  auto other = base;
  other.preset = "smooth-pop-chords";
  auto two = base;
  two.stack = {64, 79};
  auto no_roots = base;
  no_roots.roots.reset();
  auto no_qualities = base;
  no_qualities.qualities.reset();
  auto empty_roots = base;
  empty_roots.roots = std::vector<std::optional<double>>{};
  for (const auto& run : {both, other, two, no_roots, no_qualities, empty_roots}) EXPECT_EQ(run(), run.stack);
}

TEST(CloseHarmonyChordRevoice, OffChordStackIsRebuiltEvenWhenNotNarrower) {
  // F A B over D4 with a C-major plan: neither C nor E sounds, so the stack
  // contradicts the plan and is rebuilt as long as the new one stays within
  // an octave (here 10 wide against the old 9).
  const Revoice off{62, {65, 69, 71}};
  EXPECT_EQ(off(), (std::vector<double>{64, 67, 72}));
}

// No chord, quality or scale is passed here, so the new pitches can only be drawn from the melody
// and the stack itself.
struct Compaction {
  double melody;
  std::vector<double> stack;
  double min_pitch = 40;
  std::string placement = "below";

  std::vector<double> operator()() const {
    Lines lines;
    for (const double p : stack) lines.push_back({p});
    auto voices = voices_of(lines);
    const std::vector<Note> mel = {Note{melody, 0, 1, {}, {}}};
    cr::CloseHarmonyCompactionArgs a;
    a.harmonyMinPitchBass = min_pitch;
    a.preset = "close-harmony";
    a.placement = placement;
    a.melodyNotes = mel;
    cr::run_close_harmony_compaction_pass(voices, voices.size(), a);
    std::vector<double> out;
    for (const auto& line : pitches(voices)) out.push_back(line[0]);
    return out;
  }
};

TEST(CloseHarmonyCompaction, ClosesWideStacksUnderTheMelody) {
  struct Case {
    const char* what;
    Compaction run;
    std::vector<double> expected;
  };
  // With G, E and C under 72 the nearest places are 67, 64 and 60; a floor of 62 rules out the 60
  // and the whole stack stays. The second G of the repeated-class case lands on 55, exactly its
  // floor, so the floor itself is allowed. Under 73 the C would land on 72, one semitone below the
  // melody.
  const std::vector<Case> cases = {
      {"G4 E4 C3 under C5: the lowest voice comes up to C4", {72, {67, 64, 48}}, {67, 64, 60}},
      {"the same under a floor of 62 stays", {72, {67, 64, 48}, 62}, {67, 64, 48}},
      {"a repeated class is placed an octave lower", {71, {67, 62, 43}, 55}, {67, 62, 55}},
      {"voice order follows the old pitches", {72, {48, 67, 64}}, {60, 67, 64}},
      {"a stack of an octave or less stays", {72, {67, 64, 55}}, {67, 64, 55}},
      {"a voice above the melody leaves two below", {72, {76, 64, 48}}, {76, 64, 48}},
      {"a new pitch a semitone under the melody is refused", {73, {69, 64, 48}}, {69, 64, 48}},
      {"placement above is not compacted", {72, {67, 64, 48}, 40, "above"}, {67, 64, 48}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

}  // namespace
