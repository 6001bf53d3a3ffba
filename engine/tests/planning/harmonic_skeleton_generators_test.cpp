#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "planning/cadence_detector.hpp"
#include "planning/harmonic_skeleton.hpp"
#include "planning/harmonic_skeleton_deps.hpp"
#include "planning/harmonic_skeleton_ending.hpp"
#include "planning/harmonic_skeleton_generators.hpp"
#include "planning/skeleton_planner.hpp"
#include "request/defaults.hpp"
#include "tessiro/json/record.hpp"

namespace hs = harmony_core::engine::harmonic_skeleton;
namespace cd = harmony_core::engine::cadence_detector;
namespace sp = harmony_core::engine::skeleton_planner;
namespace switches = harmony_core::engine::defaults::switches;
using harmony_core::types::Note;
using hs::SkeletonChord;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};
const std::vector<double> kAMinor = {9, 11, 0, 2, 4, 5, 7};

Note note(double pitch, double start, double duration = 1) {
  Note n;
  n.pitch = pitch;
  n.start = start;
  n.duration = duration;
  return n;
}

// One note per beat from beat 0.
std::vector<Note> beats(const std::vector<double>& pitches, double duration = 1) {
  std::vector<Note> out;
  for (std::size_t i = 0; i < pitches.size(); ++i) out.push_back(note(pitches[i], static_cast<double>(i) * duration, duration));
  return out;
}

std::vector<double> positions(const std::vector<SkeletonChord>& chords) {
  std::vector<double> out;
  for (const SkeletonChord& c : chords) out.push_back(c.position);
  return out;
}

std::vector<std::string> symbols(const std::vector<SkeletonChord>& chords) {
  std::vector<std::string> out;
  for (const SkeletonChord& c : chords) out.push_back(c.chord);
  return out;
}

cd::CadencePlan cadence(double preparation_start, std::vector<std::string> chords) {
  cd::CadencePlan plan;
  plan.position = preparation_start;
  plan.type = "PAC";
  plan.preparationStart = preparation_start;
  plan.requiredChords = std::move(chords);
  return plan;
}

cd::CadencePlanResult plan_of(std::vector<cd::CadencePlan> cadences, bool minor = false) {
  cd::CadencePlanResult plan;
  plan.cadences = std::move(cadences);
  plan.isMinor = minor;
  return plan;
}

hs::SkeletonGenerationConfig planner_config() {
  hs::SkeletonGenerationConfig config;
  config.plannerMode = "phrase-sequence-planner";
  return config;
}

}  // namespace

TEST(SegmentSkeleton, GridFromTheFirstNoteToTheMelodyEnd) {
  // A melody from 0 to 7 and one ending exactly at 8 both give 0, 2, 4, 6.
  for (const double last_duration : {1.0, 2.0}) {
    std::vector<Note> melody = beats({60, 62, 64, 65, 67, 65, 64});
    melody.back().duration = last_duration;
    const hs::HarmonicSkeletonResult result = hs::generate_harmonic_skeleton(melody, {}, {}, kCMajor, {});
    EXPECT_EQ(positions(result.skeleton), (std::vector<double>{0, 2, 4, 6})) << last_duration;
    EXPECT_EQ(result.harmonicRhythm, 2);
    EXPECT_EQ(result.tonic, 0);
    for (const SkeletonChord& c : result.skeleton) {
      EXPECT_FALSE(c.isLocked);
      EXPECT_FALSE(c.melodyNoteDuration.has_value());
    }
  }
  // The grid starts at the first note and follows the configured step.
  hs::SkeletonGenerationConfig config;
  config.beatsPerChord = 1.5;
  const std::vector<Note> late = {note(60, 1, 2), note(64, 3, 1.5)};
  EXPECT_EQ(positions(hs::generate_harmonic_skeleton(late, {}, {}, kCMajor, config).skeleton),
            (std::vector<double>{1, 2.5, 4}));
  // A first note that starts at the melody's end makes no grid.
  EXPECT_TRUE(hs::generate_harmonic_skeleton({{note(60, 2, 0)}}, {}, {}, kCMajor, {}).skeleton.empty());
}

TEST(SegmentSkeleton, EmptyMelodyAndEmptyScale) {
  const hs::HarmonicSkeletonResult empty =
      hs::generate_harmonic_skeleton({}, {}, plan_of({cadence(0, {"V", "I"})}, true), kAMinor, {});
  EXPECT_TRUE(empty.skeleton.empty());
  EXPECT_EQ(empty.harmonicRhythm, 2);
  EXPECT_TRUE(empty.isMinor);
  EXPECT_EQ(empty.tonic, 9);

  const hs::HarmonicSkeletonResult no_scale = hs::generate_harmonic_skeleton(beats({60, 62, 64}), {}, {}, {}, {});
  EXPECT_TRUE(std::isnan(no_scale.tonic));
  EXPECT_EQ(no_scale.skeleton.size(), 2u);
  const std::string json = tsr::json::to_json_text(no_scale);
  EXPECT_NE(json.find(R"("tonic":null)"), std::string::npos) << json;
}

TEST(SegmentSkeleton, LockedCadenceChordsOnAndOffTheGrid) {
  // V locked at 6 takes grid position 6; the I at 8 lies past the grid and is
  // appended, and stays last.
  const std::vector<Note> melody = beats({60, 62, 64, 65, 67, 65, 62});
  const hs::HarmonicSkeletonResult result =
      hs::generate_harmonic_skeleton(melody, {}, plan_of({cadence(6, {"V", "I"})}), kCMajor, {});
  ASSERT_EQ(positions(result.skeleton), (std::vector<double>{0, 2, 4, 6, 8}));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(result.skeleton[i].isLocked);
  SkeletonChord v;
  v.position = 6;
  v.chord = "V";
  v.function = "dominant";
  v.isLocked = true;
  v.melodyFit = 1.0;
  v.melodyChordTone = "root";
  EXPECT_EQ(result.skeleton[3], v);
  EXPECT_EQ(result.skeleton[4].chord, "I");
  EXPECT_TRUE(result.skeleton[4].isLocked);

  // Two locks sharing an off-grid position: the first one stays.
  const hs::HarmonicSkeletonResult shared = hs::generate_harmonic_skeleton(
      melody, {}, plan_of({cadence(9, {"IV"}), cadence(9, {"V"})}), kCMajor, {});
  EXPECT_EQ(positions(shared.skeleton), (std::vector<double>{0, 2, 4, 6, 9}));
  EXPECT_EQ(shared.skeleton.back().chord, "IV");
  // Sharing a grid position, the later cadence's chord is used.
  const hs::HarmonicSkeletonResult on_grid = hs::generate_harmonic_skeleton(
      melody, {}, plan_of({cadence(4, {"IV"}), cadence(4, {"V"})}), kCMajor, {});
  EXPECT_EQ(on_grid.skeleton[2].chord, "V");
}

TEST(SegmentSkeleton, LockingResolvesToTheScaleAndPicardyThird) {
  const hs::LockContext context{0, kCMajor, false, false};
  const std::vector<SkeletonChord> locked =
      hs::lock_cadence_chords(plan_of({cadence(2, {"ii", "V", "I"}), cadence(10, {"IV"})}), context, 2);
  EXPECT_EQ(positions(locked), (std::vector<double>{2, 4, 6, 10}));
  EXPECT_EQ(symbols(locked), (std::vector<std::string>{"ii", "V", "I", "IV"}));
  EXPECT_EQ(locked[0].function, "predominant");

  // A chord outside the scale is replaced unless chromatic chords are allowed.
  EXPECT_NE(hs::lock_cadence_chords(plan_of({cadence(0, {"III"})}), context, 2)[0].chord, "III");
  EXPECT_EQ(hs::lock_cadence_chords(plan_of({cadence(0, {"III"})}), {0, kCMajor, false, true}, 2)[0].chord, "III");

  // Picardy: only the last cadence's closing "i" becomes "I" (kept here
  // because chromatic chords are allowed).
  const cd::CadencePlanResult minor = plan_of({cadence(0, {"i"}), cadence(4, {"V", "i"})}, true);
  EXPECT_EQ(symbols(hs::lock_cadence_chords(minor, {9, kAMinor, true, true}, 2)),
            (std::vector<std::string>{"i", "V", "I"}));
  EXPECT_EQ(symbols(hs::lock_cadence_chords(minor, {9, kAMinor, false, true}, 2)),
            (std::vector<std::string>{"i", "V", "i"}));
}

TEST(SegmentSkeleton, PicardyEnding) {
  hs::SkeletonGenerationConfig picardy;
  picardy.picardyThird = true;
  // Ending on a locked "i" (the lock itself falls back to the scale).
  const std::vector<Note> melody = beats({69, 71, 72, 71, 69, 68, 69, 69});
  const cd::CadencePlanResult ends_on_i = plan_of({cadence(6, {"i"})}, true);
  const hs::HarmonicSkeletonResult with = hs::generate_harmonic_skeleton(melody, {}, ends_on_i, kAMinor, picardy);
  EXPECT_EQ(with.skeleton.back().chord, "I");
  EXPECT_EQ(hs::generate_harmonic_skeleton(melody, {}, ends_on_i, kAMinor, {}).skeleton.back().chord, "i");

  // Ending on "iv" with the tonic as the last note.
  const cd::CadencePlanResult ends_on_iv = plan_of({cadence(6, {"iv"})}, true);
  const SkeletonChord last = hs::generate_harmonic_skeleton(melody, {}, ends_on_iv, kAMinor, picardy).skeleton.back();
  EXPECT_EQ(last.chord, "I");
  EXPECT_EQ(last.function, "tonic");
  EXPECT_EQ(last.melodyChordTone, "root");
  // Not when the last note is another pitch class, nor in major.
  std::vector<Note> ends_on_b = melody;
  ends_on_b.back().pitch = 71;
  EXPECT_EQ(hs::generate_harmonic_skeleton(ends_on_b, {}, ends_on_iv, kAMinor, picardy).skeleton.back().chord, "iv");
}

TEST(SegmentSkeleton, FinalFormsWithExtensions) {
  const std::vector<Note> melody = beats({60, 62, 64, 65, 67, 65, 64, 62, 60});
  hs::SkeletonGenerationConfig extended;
  extended.useExtensions = true;
  const cd::CadencePlanResult plan = plan_of({cadence(4, {"ii", "V", "IVdor", "V7/V"})});
  const std::vector<double> no_f = {0, 2, 4, 7, 9, 11};
  // "IVdor" leaves as "IV"; sevenths where the scale holds them; a symbol
  // with a 7 is kept.
  hs::SkeletonGenerationConfig chromatic = extended;
  chromatic.allowChromaticChordTargets = true;
  const std::vector<SkeletonChord> all = hs::generate_harmonic_skeleton(melody, {}, plan, no_f, chromatic).skeleton;
  const std::vector<std::string> all_symbols = symbols(all);
  EXPECT_EQ(std::vector<std::string>(all_symbols.begin() + 2, all_symbols.end()),
            (std::vector<std::string>{"ii7", "V7", "IVMaj7", "V7/V"}));
  EXPECT_EQ(all[4].function, "predominant");

  // Without chromatic targets the lock resolves IVdor to the scale first,
  // and V7 (with its F) is refused by the scale without F.
  const std::vector<SkeletonChord> diatonic = hs::generate_harmonic_skeleton(melody, {}, plan, no_f, extended).skeleton;
  EXPECT_EQ(diatonic[3].chord, "V");
  EXPECT_EQ(hs::generate_harmonic_skeleton(melody, {}, plan, kCMajor, extended).skeleton[3].chord, "V7");
  // Without extensions "IVdor" still leaves as "IV".
  hs::SkeletonGenerationConfig plain_chromatic;
  plain_chromatic.allowChromaticChordTargets = true;
  EXPECT_EQ(hs::generate_harmonic_skeleton(melody, {}, plan, no_f, plain_chromatic).skeleton[4].chord, "IV");
}

TEST(SegmentSkeleton, PlannerSegmentsEndAtLocksAndPhraseBreaks) {
  // Grid 0, 2, ..., 14; V locked at 6 (index 3); a boundary at 9 breaks at 10
  // (index 5). The planner fills indices 0-2 towards the V, 4 from the V,
  // and 5-7 from the chord at 4.
  std::vector<double> pitches;
  for (int i = 0; i < 16; ++i) pitches.push_back(60 + (i * 7) % 12);
  const std::vector<Note> melody = beats(pitches);
  cd::PhraseBoundary boundary;
  boundary.position = 9;
  const std::vector<cd::PhraseBoundary> phrases = {boundary};
  const cd::CadencePlanResult plan = plan_of({cadence(6, {"V"})});
  const std::vector<SkeletonChord> out =
      hs::generate_harmonic_skeleton(melody, phrases, plan, kCMajor, planner_config()).skeleton;
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out[3].chord, "V");
  EXPECT_TRUE(out[3].isLocked);

  const std::vector<double> grid = {0, 2, 4, 6, 8, 10, 12, 14};
  const hs::DepsEnv env(false, kCMajor, false, false, 0, 2.5, 4, false, "moderate", {}, {}, false, false);
  const sp::ProposalSource none{false, std::vector<sp::ProposalEntry>{}};
  hs::with_planner_deps(env, [&](hs::EnginePlannerDeps& deps) {
    const auto first = sp::plan_chord_sequence_for_fill_segment(0, 3, grid, melody, 16, 0, std::nullopt, "V", none, deps);
    const auto middle = sp::plan_chord_sequence_for_fill_segment(4, 5, grid, melody, 16, 0, "V", std::nullopt, none, deps);
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(middle.size(), 1u);
    const auto last =
        sp::plan_chord_sequence_for_fill_segment(5, 8, grid, melody, 16, 0, middle[0].chord, std::nullopt, none, deps);
    ASSERT_EQ(last.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(out[i].chord, first[i].chord) << i;
      EXPECT_EQ(out[i].melodyFit, first[i].melodyFit) << i;
      EXPECT_EQ(out[5 + i].chord, last[i].chord) << i;
      EXPECT_EQ(out[5 + i].melodyFit, last[i].melodyFit) << i;
    }
    EXPECT_EQ(out[4].chord, middle[0].chord);
    EXPECT_EQ(out[4].melodyFit, middle[0].melodyFit);
  });
}

TEST(SegmentSkeleton, GreedyChoosesEveryFreePosition) {
  const std::vector<Note> melody = beats({60, 64, 67, 65, 64, 62, 60, 59, 60});
  const std::vector<SkeletonChord> out =
      hs::generate_harmonic_skeleton(melody, {}, plan_of({cadence(4, {"V"})}), kCMajor, {}).skeleton;
  EXPECT_EQ(positions(out), (std::vector<double>{0, 2, 4, 6, 8}));
  for (std::size_t i : {0u, 1u, 3u, 4u}) {
    EXPECT_FALSE(out[i].isLocked);
    EXPECT_FALSE(out[i].chord.empty());
  }
  // Each free position is the chooser's pick after the chord before it.
  const hs::DepsEnv env(false, kCMajor, false, false, 0, 2.5, 4, false, "moderate", {}, {}, false, false);
  const sp::ProposalSource none{false, std::vector<sp::ProposalEntry>{}};
  hs::with_planner_deps(env, [&](hs::EnginePlannerDeps& deps) {
    const auto pick = sp::select_chord_for_fill<hs::TendencyPattern>(melody, out[2].chord, "I", 6, 8, 9, 0, none, deps);
    EXPECT_EQ(out[3].chord, pick.chord);
    EXPECT_EQ(out[3].melodyFit, pick.melodyFit);
  });
}

TEST(MelodyAlignedSkeleton, ModeTonicAndEmptyInput) {
  const hs::HarmonicSkeletonResult empty = hs::generate_melody_aligned_skeleton({}, kAMinor, {});
  EXPECT_TRUE(empty.skeleton.empty());
  EXPECT_EQ(empty.harmonicRhythm, 2);
  EXPECT_EQ(empty.tonic, 9);
  EXPECT_TRUE(empty.isMinor);
  EXPECT_TRUE(hs::generate_melody_aligned_skeleton({}, std::vector<double>{0, 2, 3, 5, 7, 8, 10}, {}).isMinor);
  EXPECT_TRUE(hs::generate_melody_aligned_skeleton({}, std::vector<double>{9, 11, 0}, {}).isMinor);
  EXPECT_FALSE(hs::generate_melody_aligned_skeleton({}, kCMajor, {}).isMinor);
  EXPECT_FALSE(hs::generate_melody_aligned_skeleton({}, std::vector<double>{0, 3}, {}).isMinor);
  const hs::HarmonicSkeletonResult no_scale = hs::generate_melody_aligned_skeleton(beats({60, 62}), {}, {});
  EXPECT_EQ(no_scale.tonic, 0);
  EXPECT_FALSE(no_scale.isMinor);
  EXPECT_EQ(no_scale.skeleton.size(), 2u);
}

TEST(MelodyAlignedSkeleton, OneChordPerNoteInStartOrder) {
  const std::vector<Note> melody = beats({60, 64, 67, 65, 64, 62, 60});
  for (const hs::SkeletonGenerationConfig& config : {hs::SkeletonGenerationConfig{}, planner_config()}) {
    const hs::HarmonicSkeletonResult result = hs::generate_melody_aligned_skeleton(melody, kCMajor, config);
    ASSERT_EQ(result.skeleton.size(), melody.size());
    EXPECT_EQ(result.harmonicRhythm, 1);
    for (std::size_t i = 0; i < melody.size(); ++i) {
      EXPECT_EQ(result.skeleton[i].position, melody[i].start);
      EXPECT_EQ(result.skeleton[i].melodyNoteDuration, melody[i].duration);
    }
    // Notes given out of order are planned in start order.
    std::vector<Note> shuffled = {melody[3], melody[0], melody[6], melody[1], melody[5], melody[2], melody[4]};
    EXPECT_EQ(hs::generate_melody_aligned_skeleton(shuffled, kCMajor, config), result);
  }
  // Equal starts keep their given order.
  const std::vector<Note> chord_tones = {note(64, 0), note(60, 0), note(62, 1)};
  const hs::HarmonicSkeletonResult result = hs::generate_melody_aligned_skeleton(chord_tones, kCMajor, {});
  EXPECT_EQ(positions(result.skeleton), (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(result.skeleton[0].melodyChordTone, hs::generate_melody_aligned_skeleton(
                                                    std::vector<Note>{note(64, 0)}, kCMajor, {}).skeleton[0].melodyChordTone);
}

TEST(MelodyAlignedSkeleton, HoldsAChordInsideItsWindow) {
  // C E G inside one two-beat window hold the chord chosen at 0; D at 2
  // starts a new window.
  const std::vector<Note> melody = {note(60, 0, 0.5), note(64, 0.5, 1), note(67, 1.5, 0.5), note(62, 2, 1)};
  hs::SkeletonGenerationConfig two;
  two.beatsPerChord = 2;
  const hs::HarmonicSkeletonResult held = hs::generate_melody_aligned_skeleton(melody, kCMajor, two);
  ASSERT_EQ(held.skeleton.size(), 4u);
  EXPECT_EQ(held.harmonicRhythm, 2);
  EXPECT_EQ(held.skeleton[0].chord, "I");
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(held.skeleton[i].chord, "I");
    EXPECT_EQ(held.skeleton[i].melodyFit, 1.0);
    EXPECT_EQ(held.skeleton[i].function, "tonic");
  }
  EXPECT_EQ(held.skeleton[1].melodyChordTone, "third");
  EXPECT_EQ(held.skeleton[2].melodyChordTone, "fifth");
  EXPECT_EQ(held.skeleton[2].melodyNoteDuration, 0.5);

  // A window of 1 beat never holds: the result is that of no window at all.
  hs::SkeletonGenerationConfig one;
  one.beatsPerChord = 1;
  hs::HarmonicSkeletonResult unheld = hs::generate_melody_aligned_skeleton(melody, kCMajor, one);
  const hs::HarmonicSkeletonResult free = hs::generate_melody_aligned_skeleton(melody, kCMajor, {});
  EXPECT_EQ(unheld.skeleton, free.skeleton);
  EXPECT_NE(unheld.skeleton, held.skeleton);

  // A pitch class outside the held chord is chosen afresh, and a 1.5-beat
  // window holds as well.
  hs::SkeletonGenerationConfig one_and_half;
  one_and_half.beatsPerChord = 1.5;
  const std::vector<Note> with_f = {note(60, 0, 0.5), note(65, 0.5, 0.5), note(64, 1, 0.5)};
  const hs::HarmonicSkeletonResult mixed = hs::generate_melody_aligned_skeleton(with_f, kCMajor, one_and_half);
  const hs::HarmonicSkeletonResult fresh = hs::generate_melody_aligned_skeleton(with_f, kCMajor, {});
  EXPECT_EQ(mixed.skeleton[1], fresh.skeleton[1]);
  EXPECT_EQ(mixed.skeleton[1].position, 0.5);
}

TEST(MelodyAlignedSkeleton, PaceSetsTheHarmonicRhythm) {
  const std::vector<Note> melody = beats({60, 64, 67, 65, 64, 62, 60, 59, 60});
  struct Case {
    std::optional<std::string> pace;
    std::optional<bool> held_rhythm;
    std::optional<double> beats_per_chord;
    std::optional<std::string> meter;
    double rhythm;
  };
  const std::vector<Case> cases = {
      {"held", std::nullopt, std::nullopt, std::nullopt, 4},
      {"held", std::nullopt, std::nullopt, "3/4", 3},
      {"moderate", std::nullopt, std::nullopt, std::nullopt, 2},
      {"moderate", std::nullopt, std::nullopt, "6/8", 1.5},
      {"busy", std::nullopt, std::nullopt, std::nullopt, 1},
      {"busy", std::nullopt, 2.0, std::nullopt, 2},
      {"lively", true, 4.0, std::nullopt, 4},
      {std::nullopt, true, std::nullopt, std::nullopt, 4},
      {std::nullopt, false, std::nullopt, std::nullopt, 1},
      {"busy", true, std::nullopt, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    hs::SkeletonGenerationConfig config;
    config.harmonicPace = c.pace;
    config.heldChordRhythm = c.held_rhythm;
    config.beatsPerChord = c.beats_per_chord;
    config.meter = c.meter;
    const hs::HarmonicSkeletonResult result = hs::generate_melody_aligned_skeleton(melody, kCMajor, config);
    EXPECT_EQ(result.harmonicRhythm, c.rhythm) << c.pace.value_or("-");
    EXPECT_EQ(result.skeleton.size(), melody.size());
  }
  // "held" in 4/4: one chord per bar.
  hs::SkeletonGenerationConfig held;
  held.harmonicPace = "held";
  const std::vector<SkeletonChord> bars = hs::generate_melody_aligned_skeleton(melody, kCMajor, held).skeleton;
  for (std::size_t i = 1; i < bars.size(); ++i) {
    if (std::floor(bars[i].position / 4) == std::floor(bars[i - 1].position / 4)) {
      EXPECT_EQ(bars[i].chord, bars[i - 1].chord) << i;
    }
  }
  // density and picardyThird change nothing.
  hs::SkeletonGenerationConfig ignored;
  ignored.density = "sparse";
  ignored.picardyThird = true;
  EXPECT_EQ(hs::generate_melody_aligned_skeleton(melody, kAMinor, ignored),
            hs::generate_melody_aligned_skeleton(melody, kAMinor, {}));
}

TEST(MelodyAlignedSkeleton, AppliedDominantsNeedTheProcessSwitch) {
  if (hs::applied_dominants_enabled()) GTEST_SKIP() << "QV_APPLIED_DOMINANTS is set";
  const std::vector<Note> melody = beats({60, 62, 66, 67, 69, 67, 65, 64, 62, 60});
  hs::SkeletonGenerationConfig applied;
  applied.appliedDominants = true;
  EXPECT_EQ(hs::generate_melody_aligned_skeleton(melody, kCMajor, applied),
            hs::generate_melody_aligned_skeleton(melody, kCMajor, {}));
}

TEST(MelodyAlignedSkeleton, FinalNoteChordRecordedOnlyForCollapsedPaces) {
  if (!hs::final_note_chord_enabled()) GTEST_SKIP() << "QV_NO_FINAL_NOTE_CHORD is set";
  // The last bar holds a long C and a short closing D: "held" keeps I for
  // the bar, which loses the D.
  const std::vector<Note> melody = {note(60, 0, 2), note(64, 2, 2), note(60, 4, 3.5), note(62, 7.5, 0.5)};
  hs::SkeletonGenerationConfig busy;
  busy.finalNoteChord = true;
  const hs::FinalNoteChord sentinel{{1}, "major", 1, 1};
  hs::set_final_note_chord(sentinel);
  const std::vector<SkeletonChord> uncollapsed = hs::generate_melody_aligned_skeleton(melody, kCMajor, busy).skeleton;
  EXPECT_EQ(hs::take_final_note_chord(), sentinel);

  for (const char* pace : {"held", "moderate"}) {
    hs::SkeletonGenerationConfig config = busy;
    config.harmonicPace = pace;
    hs::set_final_note_chord(sentinel);
    const std::vector<SkeletonChord> collapsed = hs::generate_melody_aligned_skeleton(melody, kCMajor, config).skeleton;
    const std::optional<std::string> expected = hs::final_note_busy_chord(collapsed, uncollapsed, melody, 0);
    const std::optional<hs::FinalNoteChord> recorded = hs::take_final_note_chord();
    EXPECT_NE(recorded, sentinel) << pace;
    if (expected) {
      hs::record_final_note_chord(*expected, 0);
      EXPECT_EQ(recorded, hs::take_final_note_chord()) << pace;
    } else {
      EXPECT_EQ(recorded, std::nullopt) << pace;
    }
    // Without the option nothing is recorded.
    config.finalNoteChord = false;
    hs::set_final_note_chord(sentinel);
    hs::generate_melody_aligned_skeleton(melody, kCMajor, config);
    EXPECT_EQ(hs::take_final_note_chord(), sentinel) << pace;
  }
  hs::SkeletonGenerationConfig held = busy;
  held.harmonicPace = "held";
  hs::generate_melody_aligned_skeleton(melody, kCMajor, held);
  const std::optional<hs::FinalNoteChord> recorded = hs::take_final_note_chord();
  ASSERT_TRUE(recorded.has_value()) << "the held bar should lose the final D";
  EXPECT_NE(std::find(recorded->pitch_classes.begin(), recorded->pitch_classes.end(), 2),
            recorded->pitch_classes.end());
}

TEST(MelodyAlignedSkeleton, ExtensionsTurnTriadsIntoSevenths) {
  const std::vector<Note> melody = beats({60, 64, 67, 65, 62, 59, 60});
  hs::SkeletonGenerationConfig extended;
  extended.useExtensions = true;
  const std::vector<SkeletonChord> plain = hs::generate_melody_aligned_skeleton(melody, kCMajor, {}).skeleton;
  const std::vector<SkeletonChord> sevenths = hs::generate_melody_aligned_skeleton(melody, kCMajor, extended).skeleton;
  ASSERT_EQ(plain.size(), sevenths.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_NE(sevenths[i].chord.find('7'), std::string::npos) << sevenths[i].chord;
    // Function, role and fit stay those of the planned chord.
    EXPECT_EQ(sevenths[i].melodyChordTone, plain[i].melodyChordTone);
    EXPECT_EQ(sevenths[i].function, plain[i].function);
  }
}

TEST(SkeletonGenerators, LongMelodyPlansInBothModes) {
  // 500 notes wandering through two octaves of C major.
  std::vector<Note> melody;
  const double steps[] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19};
  for (int i = 0; i < 500; ++i) {
    const double pitch = 60 + steps[(i * 5 + i / 7) % 12];
    melody.push_back(note(pitch, i * 0.5, (i % 3 == 0) ? 1.0 : 0.5));
    melody.back().start = i * 0.5;
  }
  melody.back().duration = 2;
  cd::PhraseBoundary boundary;
  boundary.type = "strong";
  std::vector<cd::PhraseBoundary> phrases;
  for (int i = 1; i <= 12; ++i) {
    boundary.noteIndex = i * 40 - 1;
    boundary.position = (i * 40 - 1) * 0.5;
    phrases.push_back(boundary);
  }
  const cd::CadencePlanResult plan = cd::plan_cadences(melody, phrases, kCMajor);
  for (const hs::SkeletonGenerationConfig& config : {hs::SkeletonGenerationConfig{}, planner_config()}) {
    const hs::HarmonicSkeletonResult segment = hs::generate_harmonic_skeleton(melody, phrases, plan, kCMajor, config);
    // Every grid position 0, 2, ..., 250, and the cadence chords between them.
    std::size_t on_grid = 0;
    for (const SkeletonChord& c : segment.skeleton) on_grid += std::fmod(c.position, 2.0) == 0 ? 1u : 0u;
    EXPECT_EQ(on_grid, 126u);
    EXPECT_GT(segment.skeleton.size(), 126u);
    hs::SkeletonGenerationConfig aligned = config;
    aligned.harmonicPace = "moderate";
    aligned.phrases = phrases;
    aligned.metricalOnsetGuard = true;
    EXPECT_EQ(hs::generate_melody_aligned_skeleton(melody, kCMajor, aligned).skeleton.size(), 500u);
  }
}
