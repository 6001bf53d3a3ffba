#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "planning/harmonic_skeleton.hpp"
#include "planning/harmonic_skeleton_ending.hpp"

namespace hs = harmony_core::engine::harmonic_skeleton;
using harmony_core::types::Note;
using hs::SkeletonChord;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

SkeletonChord chord_at(double position, const std::string& symbol, bool locked = false) {
  SkeletonChord c;
  c.position = position;
  c.chord = symbol;
  c.function = "tonic";
  c.isLocked = locked;
  c.melodyFit = 0.5;
  c.melodyChordTone = "nonChord";
  return c;
}

Note note(double pitch, double start, double duration = 1) {
  Note n;
  n.pitch = pitch;
  n.start = start;
  n.duration = duration;
  return n;
}

std::vector<std::string> symbols(const std::vector<SkeletonChord>& chords) {
  std::vector<std::string> out;
  for (const SkeletonChord& c : chords) out.push_back(c.chord);
  return out;
}

class FinalNoteChordSlot : public ::testing::Test {
 protected:
  void SetUp() override { hs::clear_final_note_chord(); }
  void TearDown() override { hs::clear_final_note_chord(); }
};

}  // namespace

TEST_F(FinalNoteChordSlot, ChoosesTheUncollapsedChordOnlyWhenTheCollapseLostTheNote) {
  const std::vector<SkeletonChord> collapsed = {chord_at(0, "I"), chord_at(1, "I")};
  const std::vector<SkeletonChord> busy = {chord_at(0, "I"), chord_at(1, "V")};
  const std::vector<Note> ends_on_d = {note(60, 0), note(74, 1)};
  EXPECT_EQ(hs::final_note_busy_chord(collapsed, busy, ends_on_d, 0), "V");
  // The final note fits the collapsed chord.
  EXPECT_EQ(hs::final_note_busy_chord(collapsed, busy, {{note(60, 0), note(67, 1)}}, 0), std::nullopt);
  // Neither chord holds it.
  EXPECT_EQ(hs::final_note_busy_chord(collapsed, busy, {{note(60, 0), note(65, 1)}}, 0), std::nullopt);
  // The seventh of a four-note chord counts as a tone.
  const std::vector<SkeletonChord> busy7 = {chord_at(0, "I"), chord_at(1, "V7")};
  EXPECT_EQ(hs::final_note_busy_chord(collapsed, busy7, {{note(60, 0), note(65, 1)}}, 0), "V7");
  // Mismatched lengths, an empty skeleton, too few melody notes.
  EXPECT_EQ(hs::final_note_busy_chord(collapsed, {{chord_at(0, "V")}}, ends_on_d, 0), std::nullopt);
  EXPECT_EQ(hs::final_note_busy_chord({}, {}, ends_on_d, 0), std::nullopt);
  EXPECT_EQ(hs::final_note_busy_chord(collapsed, busy, {{note(74, 0)}}, 0), std::nullopt);
  // The note of the collapsed length counts, not the melody's last one.
  EXPECT_EQ(hs::final_note_busy_chord(collapsed, busy, {{note(60, 0), note(74, 1), note(60, 2)}}, 0), "V");
}

TEST_F(FinalNoteChordSlot, RecordsPitchClassesQualityRootAndTonic) {
  hs::record_final_note_chord("V", 0);
  EXPECT_EQ(hs::take_final_note_chord(), (hs::FinalNoteChord{{7, 11, 2}, "major", 7, 0}));
  EXPECT_EQ(hs::take_final_note_chord(), std::nullopt);

  // D major: the chord chosen for a final E.
  const std::vector<SkeletonChord> collapsed = {chord_at(0, "I")};
  const std::vector<SkeletonChord> busy = {chord_at(0, "V")};
  hs::record_final_note_chord(hs::final_note_busy_chord(collapsed, busy, {{note(76, 0)}}, 2), 2);
  EXPECT_EQ(hs::take_final_note_chord(), (hs::FinalNoteChord{{9, 1, 4}, "major", 9, 2}));

  // A final D in D major fits "I": recording nothing empties the slot.
  hs::record_final_note_chord("V", 2);
  const auto chosen = hs::final_note_busy_chord(collapsed, busy, {{note(74, 0)}}, 2);
  EXPECT_EQ(chosen, std::nullopt);
  hs::record_final_note_chord(chosen, 2);
  EXPECT_EQ(hs::take_final_note_chord(), std::nullopt);

  hs::record_final_note_chord("ii", 0);
  EXPECT_EQ(hs::take_final_note_chord(), (hs::FinalNoteChord{{2, 5, 9}, "minor", 2, 0}));
  hs::record_final_note_chord("I", 13.4);
  EXPECT_EQ(hs::take_final_note_chord(), (hs::FinalNoteChord{{1, 5, 8}, "major", 1, 1}));
}

TEST_F(FinalNoteChordSlot, ChordsWithoutARootEmptyTheSlot) {
  hs::record_final_note_chord("I", 0);
  hs::record_final_note_chord("not-a-chord", 0);
  EXPECT_EQ(hs::take_final_note_chord(), std::nullopt);
  hs::record_final_note_chord("I", 0);
  hs::record_final_note_chord(std::nullopt, 0);
  EXPECT_EQ(hs::take_final_note_chord(), std::nullopt);
}

TEST_F(FinalNoteChordSlot, EachThreadHasItsOwnSlot) {
  hs::record_final_note_chord("V", 0);
  std::optional<hs::FinalNoteChord> seen_elsewhere = hs::FinalNoteChord{};
  std::thread([&] {
    seen_elsewhere = hs::take_final_note_chord();
    hs::record_final_note_chord("IV", 0);
  }).join();
  EXPECT_EQ(seen_elsewhere, std::nullopt);
  ASSERT_TRUE(hs::take_final_note_chord().has_value());
  hs::record_final_note_chord("V", 0);
  hs::clear_final_note_chord();
  EXPECT_EQ(hs::take_final_note_chord(), std::nullopt);
}

TEST(AppliedPlanSlot, PublishReplacesAndReadsCopy) {
  hs::publish_applied_plan(hs::AppliedPlan{{0, "I"}, {2, "V/V"}});
  EXPECT_EQ(hs::applied_plan(), (hs::AppliedPlan{{0, "I"}, {2, "V/V"}}));
  EXPECT_EQ(hs::applied_plan(), (hs::AppliedPlan{{0, "I"}, {2, "V/V"}}));
  hs::publish_applied_plan(hs::AppliedPlan{});
  EXPECT_EQ(hs::applied_plan(), hs::AppliedPlan{});
  hs::publish_applied_plan(std::nullopt);
  EXPECT_EQ(hs::applied_plan(), std::nullopt);

  hs::publish_applied_plan(hs::AppliedPlan{{1, "IV"}});
  std::optional<hs::AppliedPlan> seen_elsewhere = hs::AppliedPlan{};
  std::thread([&] { seen_elsewhere = hs::applied_plan(); }).join();
  EXPECT_EQ(seen_elsewhere, std::nullopt);
  EXPECT_EQ(hs::take_applied_plan(), (hs::AppliedPlan{{1, "IV"}}));
  EXPECT_EQ(hs::applied_plan(), std::nullopt);
  hs::publish_applied_plan(hs::AppliedPlan{{1, "IV"}});
  hs::clear_applied_plan();
  EXPECT_EQ(hs::applied_plan(), std::nullopt);
}

TEST(TuneBassReportSlot, SetTakeClear) {
  hs::set_tune_bass_report(hs::TuneBassReport{});
  EXPECT_TRUE(hs::take_tune_bass_report().has_value());
  EXPECT_FALSE(hs::take_tune_bass_report().has_value());
  hs::set_tune_bass_report(hs::TuneBassReport{});
  hs::clear_tune_bass_report();
  EXPECT_FALSE(hs::take_tune_bass_report().has_value());
}

TEST(ResolveFinalCadence, TonicEndingWithItsDominantBefore) {
  // ... D C over ii IV: the IV under the final C becomes I, and the unlocked
  // ii under the D becomes V.
  std::vector<SkeletonChord> chords = {chord_at(0, "ii"), chord_at(2, "IV")};
  chords[1].melodyNoteDuration = 2;
  hs::resolve_final_cadence(chords, {{note(62, 0, 2), note(60, 3, 1)}}, kCMajor, false, false, false);
  EXPECT_EQ(chords[1].chord, "I");
  EXPECT_EQ(chords[1].function, "tonic");
  EXPECT_EQ(chords[1].melodyChordTone, "root");
  EXPECT_EQ(chords[1].melodyFit, 1.0);
  EXPECT_EQ(chords[1].position, 2);
  EXPECT_EQ(chords[1].melodyNoteDuration, 2);
  EXPECT_EQ(chords[0].chord, "V");
  EXPECT_EQ(chords[0].function, "dominant");
  EXPECT_EQ(chords[0].melodyChordTone, "fifth");
  EXPECT_EQ(chords[0].melodyFit, 1.0);
}

TEST(ResolveFinalCadence, PreviousChordRules) {
  struct Case {
    const char* previous;
    bool previous_locked;
    bool target_locked;
    double leading_pitch;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"ii", false, false, 64, {"ii", "I"}},     // E is not a tone of V
      {"V", false, false, 62, {"V", "I"}},       // already on the dominant
      {"V7", false, false, 62, {"V7", "I"}},
      {"V/V", false, false, 62, {"V", "I"}},     // rooted on D, not G
      {"ii", true, true, 62, {"ii", "I"}},       // a locked previous chord stays; a locked target does not
      {"vi", false, false, 67, {"V", "I"}},
  };
  for (const Case& c : cases) {
    std::vector<SkeletonChord> chords = {chord_at(0, c.previous, c.previous_locked), chord_at(2, "IV", c.target_locked)};
    hs::resolve_final_cadence(chords, {{note(c.leading_pitch, 0, 2), note(72, 3)}}, kCMajor, false, false, false);
    EXPECT_EQ(symbols(chords), c.expected) << c.previous << " " << c.leading_pitch;
  }
}

TEST(ResolveFinalCadence, LeavesTheSkeletonAlone) {
  const std::vector<Note> ends_on_c = {note(62, 0), note(60, 1)};
  struct Case {
    const char* what;
    std::vector<SkeletonChord> chords;
    std::vector<Note> melody;
    bool pedal;
  };
  const std::vector<Case> cases = {
      {"ends on E", {chord_at(0, "ii"), chord_at(1, "IV")}, {note(62, 0), note(64, 1)}, false},
      {"target already I", {chord_at(0, "ii"), chord_at(1, "I")}, ends_on_c, false},
      {"target IMaj7", {chord_at(0, "ii"), chord_at(1, "IMaj7")}, ends_on_c, false},
      {"all the same", {chord_at(0, "IV"), chord_at(1, "IV")}, ends_on_c, false},
      {"pedal bass", {chord_at(0, "ii"), chord_at(1, "IV")}, ends_on_c, true},
      {"empty melody", {chord_at(0, "ii"), chord_at(1, "IV")}, {}, false},
      {"every chord after the final note", {chord_at(2, "ii"), chord_at(3, "IV")}, ends_on_c, false},
  };
  for (const Case& c : cases) {
    std::vector<SkeletonChord> chords = c.chords;
    hs::resolve_final_cadence(chords, c.melody, kCMajor, false, c.pedal, false);
    EXPECT_EQ(chords, c.chords) << c.what;
  }
  std::vector<SkeletonChord> empty;
  hs::resolve_final_cadence(empty, ends_on_c, kCMajor, false, false, false);
  EXPECT_TRUE(empty.empty());
}

TEST(ResolveFinalCadence, FinalNoteTargetAndModes) {
  // The later of two notes with the latest start is the final one.
  std::vector<SkeletonChord> chords = {chord_at(0, "ii"), chord_at(1, "IV")};
  hs::resolve_final_cadence(chords, {{note(62, 0), note(60, 1), note(64, 1)}}, kCMajor, false, false, false);
  EXPECT_EQ(symbols(chords), (std::vector<std::string>{"ii", "IV"}));
  hs::resolve_final_cadence(chords, {{note(62, 0), note(64, 1), note(60, 1)}}, kCMajor, false, false, false);
  EXPECT_EQ(symbols(chords), (std::vector<std::string>{"V", "I"}));

  // A final note 1e-7 beats before a chord still sees that chord.
  chords = {chord_at(0, "ii"), chord_at(1, "IV"), chord_at(3, "vi")};
  hs::resolve_final_cadence(chords, {{note(62, 1), note(60, 3 - 1e-7)}}, kCMajor, false, false, false);
  EXPECT_EQ(symbols(chords), (std::vector<std::string>{"ii", "V", "I"}));

  // An empty scale reads as C; minor ends on "i".
  chords = {chord_at(0, "ii"), chord_at(1, "IV")};
  hs::resolve_final_cadence(chords, {{note(67, 0), note(48, 1)}}, {}, true, false, false);
  EXPECT_EQ(symbols(chords), (std::vector<std::string>{"V", "i"}));

  // With extensions: the seventh forms where the scale holds them.
  const std::vector<Note> ends_on_c = {note(62, 0), note(60, 1)};
  chords = {chord_at(0, "ii"), chord_at(1, "IV")};
  hs::resolve_final_cadence(chords, ends_on_c, kCMajor, false, false, true);
  EXPECT_EQ(symbols(chords), (std::vector<std::string>{"V7", "IMaj7"}));
  chords = {chord_at(0, "ii"), chord_at(1, "IV")};
  hs::resolve_final_cadence(chords, ends_on_c, std::vector<double>{0, 2, 4, 5, 7, 9, 10}, false, false, true);
  EXPECT_EQ(symbols(chords), (std::vector<std::string>{"V", "I"}));
}
