#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "planning/harmonic_skeleton.hpp"
#include "planning/harmonic_skeleton_tune_bass.hpp"
#include "song/model.hpp"

namespace hs = harmony_core::engine::harmonic_skeleton;
namespace vm = harmony_core::engine::voice_leading_stage::model;
using harmony_core::types::Note;
using hs::SkeletonChord;
using hs::SixFourRun;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

Note note(double pitch, double start, double duration = 1) {
  Note n;
  n.pitch = pitch;
  n.start = start;
  n.duration = duration;
  return n;
}

SkeletonChord chord_at(double position, const std::string& symbol, bool locked = false) {
  SkeletonChord c;
  c.position = position;
  c.chord = symbol;
  c.function = "planned";
  c.isLocked = locked;
  c.melodyFit = 0.5;
  c.melodyChordTone = "planned";
  c.melodyNoteDuration = 1;
  return c;
}

// One chord and one tune note per beat.
struct Setting {
  std::vector<SkeletonChord> skeleton;
  std::vector<Note> tune;
};

Setting setting(const std::vector<std::string>& chords, const std::vector<double>& pitches) {
  Setting s;
  for (std::size_t i = 0; i < chords.size(); ++i) {
    s.skeleton.push_back(chord_at(static_cast<double>(i), chords[i]));
    s.tune.push_back(note(pitches[i], static_cast<double>(i)));
  }
  return s;
}

// Stand-ins for the stage's six-four rules.
const hs::detail::SixFourClassifier kNeverExplained = [](const vm::SongView&, std::span<const double>, std::size_t,
                                                         std::size_t) { return false; };
const hs::detail::SixFourClassifier kAlwaysExplained = [](const vm::SongView&, std::span<const double>, std::size_t,
                                                          std::size_t) { return true; };

struct Switches {
  bool dominant_swap = false;
  bool opening_dominant = false;
  bool opening_tonic = false;
};

std::vector<SkeletonChord> pass(Setting s, const Switches& switches = {},
                                std::optional<std::vector<SkeletonChord>> reference = std::nullopt,
                                const hs::detail::SixFourClassifier& classify = kNeverExplained) {
  std::optional<std::span<const SkeletonChord>> ref;
  if (reference) ref = *reference;
  hs::detail::apply_tune_bass_six_four_classified(s.skeleton, s.tune, kCMajor, {}, ref, switches.dominant_swap,
                                                  switches.opening_dominant, switches.opening_tonic, classify);
  return s.skeleton;
}

// The six-four runs of the tune under the skeleton that nothing explains.
std::vector<SixFourRun> faults(const Setting& s) {
  std::vector<std::size_t> chord_of_note;
  for (std::size_t i = 0; i < s.tune.size(); ++i) chord_of_note.push_back(i);
  return hs::detail::tune_bass_six_fours_classified(s.tune, s.skeleton, chord_of_note, 0, std::nullopt,
                                                    kNeverExplained);
}

}  // namespace

TEST(TuneBassPlanned, ChordAsTheStageSeesIt) {
  const vm::PlannedChord v = hs::tune_bass_planned("V", 0);
  EXPECT_EQ(v.pcs, (std::vector<vm::PitchClass>{7, 11, 2}));
  EXPECT_EQ(v.root, 7);
  EXPECT_EQ(v.third, 11);
  const vm::PlannedChord ii = hs::tune_bass_planned("ii", 0);
  EXPECT_EQ(ii.root, 2);
  EXPECT_EQ(ii.third, 5);
  const vm::PlannedChord d_major = hs::tune_bass_planned("I", 2);
  EXPECT_EQ(d_major.pcs, (std::vector<vm::PitchClass>{2, 6, 9}));
  EXPECT_EQ(d_major.root, 2);
  const vm::PlannedChord unknown = hs::tune_bass_planned("not-a-chord", 0);
  EXPECT_EQ(unknown.pcs, (std::vector<vm::PitchClass>{0, 4, 7}));
  EXPECT_EQ(unknown.root, std::nullopt);
}

TEST(TuneBassSixFours, RunsOfTheTuneOnTheChordFifth) {
  // G G E G under I, a low G, then C under IV (its fifth).
  const std::vector<SkeletonChord> skeleton = {chord_at(0, "I"), chord_at(5, "IV")};
  const std::vector<Note> tune = {note(67, 0), note(67, 1), note(64, 2), note(67, 3), note(55, 4), note(60, 5)};
  const std::vector<std::size_t> chord_of_note = {0, 0, 0, 0, 0, 1};
  std::vector<std::pair<std::size_t, std::size_t>> asked;
  const hs::detail::SixFourClassifier record = [&](const vm::SongView& song, std::span<const double> bass,
                                                   std::size_t first, std::size_t last) {
    EXPECT_EQ(song.tune.size(), 6u);
    EXPECT_EQ(song.tonic, 0);
    EXPECT_EQ(song.meter, "3/4");
    EXPECT_EQ(bass[first], tune[first].pitch);
    asked.emplace_back(first, last);
    return first == 3;
  };
  const std::vector<SixFourRun> runs =
      hs::detail::tune_bass_six_fours_classified(tune, skeleton, chord_of_note, 0, "3/4", record);
  EXPECT_EQ(runs, (std::vector<SixFourRun>{{0, 1, false}, {3, 3, true}, {4, 4, false}, {5, 5, false}}));
  EXPECT_EQ(asked.size(), 4u);
  EXPECT_TRUE(hs::tune_bass_six_fours({}, skeleton, {}, 0, std::nullopt).empty());
  // The stage's classifier: the leaps from E and from G into the bass are
  // arpeggios of I; the opening G G and the C under IV are not explained.
  EXPECT_EQ(hs::tune_bass_six_fours(tune, skeleton, chord_of_note, 0, std::nullopt),
            (std::vector<SixFourRun>{{0, 1, false}, {3, 3, true}, {4, 4, true}, {5, 5, false}}));
}

TEST(TuneBassPass, NothingToDo) {
  const Setting s = setting({"IV", "I", "IV", "V", "I"}, {69, 67, 69, 62, 60});
  EXPECT_EQ(pass(s, {}, std::nullopt, kAlwaysExplained), s.skeleton);
  EXPECT_TRUE(pass({{}, s.tune}).empty());
  EXPECT_EQ(pass({s.skeleton, {}}), s.skeleton);
}

TEST(TuneBassPass, StageClassifierLeavesTheStepwiseSixFoursUnexplained) {
  // Neither G under I (approached and left by step in contrary directions)
  // nor D under V is a known six-four pattern, so the pass replaces both.
  const Setting s = setting({"IV", "I", "IV", "V", "I"}, {69, 67, 69, 62, 60});
  std::vector<SkeletonChord> skeleton = s.skeleton;
  hs::apply_tune_bass_six_four_with(skeleton, s.tune, kCMajor, {}, std::nullopt, true, true, true);
  EXPECT_EQ(skeleton, pass(s, {true, true, true}));
  EXPECT_NE(skeleton, s.skeleton);
}

TEST(TuneBassPass, ReplacesChordsUnderUnexplainedSixFours) {
  // G under I (chord 1) and D under V (chord 3, of the closing cadence).
  const Setting s = setting({"IV", "I", "IV", "V", "I"}, {69, 67, 69, 62, 60});
  ASSERT_EQ(faults(s).size(), 2u);
  const std::vector<SkeletonChord> out = pass(s);
  EXPECT_EQ(out[0], s.skeleton[0]);
  EXPECT_EQ(out[2], s.skeleton[2]);
  EXPECT_EQ(out[4], s.skeleton[4]);
  EXPECT_NE(out[1].chord, "I");
  EXPECT_EQ(out[1].position, 1);
  EXPECT_FALSE(out[1].isLocked);
  // The cadence's dominant may only become the other dominant-class chord of
  // the key.
  EXPECT_EQ(out[3].chord, "vii°");
  EXPECT_EQ(out[3].melodyChordTone, "third");
  EXPECT_TRUE(faults({out, s.tune}).empty());
}

TEST(TuneBassPass, LockedChordsAndTheOpeningTonicStay) {
  Setting locked = setting({"IV", "I", "IV", "I"}, {69, 67, 69, 60});
  locked.skeleton[1].isLocked = true;
  EXPECT_EQ(pass(locked), locked.skeleton);
  // Only the reference step rewrites a locked chord.
  std::vector<SkeletonChord> reference = locked.skeleton;
  reference[1] = chord_at(1, "iii");
  EXPECT_EQ(pass(locked, {}, reference)[1], reference[1]);

  // G under an opening I: kept with the opening-tonic rule, replaced without.
  const Setting opening = setting({"I", "IV", "V", "I"}, {67, 69, 71, 72});
  Switches tonic;
  tonic.opening_tonic = true;
  EXPECT_EQ(pass(opening, tonic)[0].chord, "I");
  EXPECT_NE(pass(opening)[0].chord, "I");
  // With the opening dominant the G is offered V first, written over the
  // window (which keeps the chord's own note duration, where a planner
  // candidate brings its note's).
  Setting long_opening = opening;
  long_opening.skeleton[0].melodyNoteDuration = 4;
  Switches dominant;
  dominant.opening_dominant = true;
  const std::vector<SkeletonChord> out = pass(long_opening, dominant);
  EXPECT_EQ(out[0].chord, "V");
  EXPECT_EQ(out[0].melodyChordTone, "root");
  EXPECT_EQ(out[0].melodyFit, 1.0);
  EXPECT_EQ(out[0].function, "dominant");
  EXPECT_EQ(out[0].melodyNoteDuration, 4);
  EXPECT_EQ(pass(long_opening)[0].melodyNoteDuration, 1);
}

TEST(TuneBassPass, AppliedDominantsAndTheirTargets) {
  // E is the fifth of V/ii (A C# E): a window that begins on an applied
  // dominant stays.
  const Setting applied = setting({"V/ii", "ii", "V", "I"}, {64, 65, 67, 60});
  ASSERT_EQ(faults(applied).size(), 1u);
  EXPECT_EQ(pass(applied), applied.skeleton);
  // E under vi after V/ii: the only candidate is the target ii.
  const Setting after = setting({"V/ii", "vi", "V", "I"}, {61, 64, 67, 60});
  ASSERT_EQ(faults(after).size(), 1u);
  const std::vector<SkeletonChord> out = pass(after);
  EXPECT_EQ(out[1].chord, "ii");
  EXPECT_EQ(out[1].melodyChordTone, "nonChord");
  EXPECT_EQ(out[1].melodyFit, 0.0);
  EXPECT_EQ(out[1].function, "predominant");
  EXPECT_EQ(out[0], after.skeleton[0]);
}

TEST(TuneBassPass, ReferenceStepAndLeadingToneSwap) {
  // Only the D under the closing V is a six-four; the reference had ii there.
  const Setting s = setting({"IV", "I", "IV", "V", "I"}, {69, 64, 69, 62, 60});
  ASSERT_EQ(faults(s).size(), 1u);
  std::vector<SkeletonChord> reference = s.skeleton;
  reference[3] = chord_at(3, "ii");
  reference[3].melodyChordTone = "root";

  Switches swap;
  swap.dominant_swap = true;
  const std::vector<SkeletonChord> swapped = pass(s, swap, reference);
  EXPECT_EQ(swapped[3].chord, "vii°");
  EXPECT_EQ(swapped[3].melodyChordTone, "third");
  EXPECT_EQ(swapped[3].function, "dominant");
  EXPECT_EQ(pass(s, {}, reference)[3], reference[3]);
  // A reference of another length is ignored.
  std::vector<SkeletonChord> short_reference(reference.begin(), reference.end() - 1);
  EXPECT_NE(pass(s, {}, short_reference)[3].chord, "ii");
}

TEST(TuneBassPass, RefusesToDropAHeldTone) {
  // One window of four I chords over C E G C: every replacement either keeps
  // the G a fifth or drops the held C or the strong-beat G.
  const Setting s = setting({"I", "I", "I", "I"}, {60, 64, 67, 60});
  ASSERT_EQ(faults(s).size(), 1u);
  EXPECT_EQ(pass(s), s.skeleton);
}

TEST(TuneBassPass, BarPassReplacesTheBarOfTheFault) {
  // Eight beats of I: C C E C | G A G A. No chord over the whole window keeps
  // the first bar's C, E and the second bar's G; the second bar alone takes a
  // chord that holds G without making it a fifth.
  const Setting s = setting({"I", "I", "I", "I", "I", "I", "I", "I"}, {60, 60, 64, 60, 67, 69, 67, 69});
  ASSERT_EQ(faults(s).size(), 2u);
  const std::vector<SkeletonChord> out = pass(s);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(out[i], s.skeleton[i]) << i;
  EXPECT_NE(out[4].chord, "I");
  for (std::size_t i = 5; i < 8; ++i) EXPECT_EQ(out[i].chord, out[4].chord) << i;
  for (std::size_t i = 4; i < 8; ++i) {
    EXPECT_EQ(out[i].position, static_cast<double>(i));
    EXPECT_EQ(out[i].melodyNoteDuration, 1);
  }
  EXPECT_TRUE(faults({out, s.tune}).empty());
  // The bar must start on the bar line: shifted by half a beat, nothing changes.
  Setting shifted = s;
  for (SkeletonChord& c : shifted.skeleton) c.position += 0.5;
  for (Note& n : shifted.tune) n.start += 0.5;
  EXPECT_EQ(pass(shifted), shifted.skeleton);
}
