#include "pipeline/output_adapter_late_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harmony_core::engine::output_adapter_late_checks {
namespace {

types::Note note(double pitch, double start, double duration = 1) {
  types::Note n;
  n.pitch = pitch;
  n.start = start;
  n.duration = duration;
  return n;
}

output_adapter_types::OutputHarmonyVoice voice(std::vector<types::Note> notes) {
  output_adapter_types::OutputHarmonyVoice v;
  v.id = "harmony";
  v.notes = std::move(notes);
  return v;
}

// Two voices and a melody of one note each.
Voices pair(double a, double b) { return {voice({note(a, 0)}), voice({note(b, 0)})}; }

TEST(TwoAboveDefectScan, DecidesEachPosition) {
  const std::vector<std::vector<double>> c_major = {{0, 4, 7}};
  const ChordLists listed{std::span<const std::vector<double>>(c_major), std::nullopt, std::nullopt};
  const ChordLists none{};
  struct Case {
    double a, b, m;
    bool use_chord;
    bool defect;
  };
  const std::vector<Case> cases = {
      {67, 72, 64, true, false},  // in order, on the chord, no rub
      {65, 72, 64, true, true},   // voice 0 off the chord under a melody at 87 or lower
      {94, 99, 90, true, false},  // off the chord, but in order under a melody above 87
      {72, 67, 64, true, true},   // out of order
      {67, 72, 65, true, true},   // voice 0 within a whole tone of the melody
      {67, 74, 64, true, true},   // voice 1 off the chord
      {70, 76, 64, false, true},  // a tritone against the melody
      {67, 73, 64, false, true},  // a tritone between the voices
      {67, 78, 64, false, false}, // a major seventh between voices more than 8 apart does not count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b) + " " + std::to_string(c.m));
    const std::vector<types::Note> melody = {note(c.m, 0)};
    const auto found = first_two_above_defect(pair(c.a, c.b), melody, c.use_chord ? listed : none);
    EXPECT_EQ(found.has_value(), c.defect);
  }
}

TEST(TwoAboveDefectScan, ChordFromRootAndQuality) {
  const std::vector<std::optional<double>> roots = {9.0};
  const std::vector<std::optional<std::string>> minor = {std::string("minor")};
  const std::vector<std::optional<std::string>> unknown = {std::nullopt};
  const std::vector<types::Note> melody = {note(64, 0)};
  // A minor holds C; the default major triad on A does not.
  EXPECT_FALSE(first_two_above_defect(pair(69, 72), melody,
                                      {std::nullopt, std::span<const std::optional<double>>(roots),
                                       std::span<const std::optional<std::string>>(minor)}));
  EXPECT_TRUE(first_two_above_defect(pair(69, 72), melody,
                                     {std::nullopt, std::span<const std::optional<double>>(roots),
                                      std::span<const std::optional<std::string>>(unknown)}));
}

TEST(TwoAboveDefectScan, FirstDefectPairedByTime) {
  // Voice 0 was split at the first melody note: its note 1 still sounds with
  // melody note 0, so melody note 1 pairs with its note 2.
  const Voices voices = {voice({note(67, 0, 0.5), note(73, 0.5, 0.5), note(67, 1)}),
                         voice({note(72, 0), note(72, 1)})};
  const std::vector<types::Note> clean = {note(64, 0), note(64, 1)};
  EXPECT_FALSE(first_two_above_defect(voices, clean, {}));
  const std::vector<types::Note> rub_second = {note(64, 0), note(66, 1)};  // 67 within a whole tone of 66
  EXPECT_EQ(first_two_above_defect(voices, rub_second, {}), std::optional<std::size_t>(1));
}

TEST(CrowdingUnderMelody, StrictLimits) {
  struct Case {
    double top, second;
    bool crowded;
  };
  const std::vector<Case> cases = {
      {62, 50, true},   // 2 under the melody
      {61, 56, false},  // 3 under, 5 apart: both limits strict
      {61, 57, true},   // 4 apart
      {66, 62, false},  // the higher voice above the melody
  };
  const std::vector<types::Note> melody = {note(64, 0)};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.top) + " " + std::to_string(c.second));
    EXPECT_EQ(voices_crowd_under_melody(pair(c.second, c.top), melody), c.crowded);
  }
  // A position with one sounding note is skipped.
  const Voices lone = {voice({note(63, 0)}), voice({})};
  EXPECT_FALSE(voices_crowd_under_melody(lone, melody));
}

TEST(GuardedRerun, KeepOrUndoByValidation) {
  const auto R = [](bool accepted, std::size_t hard) {
    IntervalFamilyExportValidationResult r;
    r.accepted = accepted;
    r.hardFailureCount = hard;
    return std::optional<IntervalFamilyExportValidationResult>(r);
  };
  struct Case {
    std::optional<IntervalFamilyExportValidationResult> before, after;
    bool keep;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, true},
      {std::nullopt, R(false, 0), true},
      {std::nullopt, R(false, 1), false},
      {R(false, 3), std::nullopt, true},
      {R(true, 0), R(true, 0), true},
      {R(true, 0), R(false, 0), false},
      {R(false, 2), R(false, 2), true},
      {R(false, 2), R(false, 3), false},
      {R(false, 2), R(true, 0), true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(keep_guarded_rerun(cases[i].before, cases[i].after), cases[i].keep);
  }
}

TEST(GuardedRerun, UndoRestoresWholeNotes) {
  Voices voices = {voice({note(50, 0), note(52, 1)}), voice({note(45, 0)})};
  const Voices original = voices;
  const auto snapshot = snapshot_notes(voices);
  voices[0].notes[0].pitch = 48;
  voices[0].notes[1].start = 1.5;
  voices[0].notes.push_back(note(53, 2));
  voices[1].notes.clear();
  voices[1].id = "kept";
  restore_notes(voices, snapshot);
  EXPECT_EQ(voices[0].notes, original[0].notes);
  EXPECT_EQ(voices[1].notes, original[1].notes);
  EXPECT_EQ(voices[1].id, "kept");  // only the notes go back
}

TEST(FourPartAuthority, TableOfCases) {
  struct Case {
    std::size_t voices;
    std::optional<std::string_view> role;
    std::string_view placement;
    std::optional<double> above;
    FourPartFindings findings;
    bool rerun;
  };
  const FourPartFindings unison{true, false, false};
  const FourPartFindings satb{false, true, false};
  const FourPartFindings motion{false, false, true};
  const std::vector<Case> cases = {
      {3, "alto", "both", std::nullopt, unison, true},
      {3, "alto", "both", 1.0, satb, false},
      {3, "bass", "both", 2.0, unison, false},
      {3, "bass", "both", 3.0, unison, true},
      {3, "bass", "both", std::nullopt, unison, true},
      {2, "tenor", "both", 1.0, motion, true},
      {2, "tenor", "both", 1.0, unison, false},
      {2, "bass", "above", 7.0, unison, true},
      {1, "tenor", "below", std::nullopt, satb, true},
      {1, "tenor", "above", std::nullopt, satb, false},
      {4, "alto", "both", std::nullopt, unison, false},
      {3, std::nullopt, "both", std::nullopt, unison, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& c = cases[i];
    EXPECT_EQ(four_part_authority_reruns(c.voices, c.role, c.placement, c.above, c.findings), c.rerun);
  }
}

}  // namespace
}  // namespace harmony_core::engine::output_adapter_late_checks
