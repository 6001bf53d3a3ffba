#pragma once
// The end of a planned skeleton and what tier 1 leaves for the later stages
// of the same request:
//
// - `resolve_final_cadence` ends a melody that closes on the tonic on the
//   tonic chord, with the dominant before it where the melody allows;
// - the final-note chord: after a pace collapse, the chord planned for the
//   last melody note when the collapsed chord lost that note, kept in a
//   per-thread slot for the finishing chain;
// - the applied-dominant plan: the final skeleton's (position, chord) pairs,
//   kept in a per-thread slot for the applied-leading-tone guard;
// - the tune-bass report slot.
//
// Each slot is one value per thread; a new thread starts with it empty, and
// the request chain empties all three before planning.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harmony_core/types.hpp"
#include "planning/harmonic_skeleton.hpp"

namespace harmony_core::engine::harmonic_skeleton {

using types::Note;

// ---- process switches, each read once per process ----

// `QV_APPLIED_DOMINANTS` is "1".
bool applied_dominants_enabled();
// `QV_NO_METRICAL_ONSET` is not "1".
bool metrical_onset_enabled();
// `QV_PT_HOLD` is "1".
bool pt_hold_enabled();
// `QV_NO_FINAL_NOTE_CHORD` is not "1".
bool final_note_chord_enabled();

// ---- final-note chord ----

// The chord recorded for the last melody note, in the key.
struct FinalNoteChord {
  std::vector<std::int64_t> pitch_classes;  // 0..11, in the order of the chord's intervals
  std::string quality;                      // "major", "minor" or "diminished"
  std::int64_t root_pc = 0;
  std::int64_t tonic_pc = 0;
  friend bool operator==(const FinalNoteChord&, const FinalNoteChord&) = default;
};

// The symbol of the uncollapsed skeleton's last chord when the last melody
// note (of the first n, n the collapsed length) is a tone of it but not of
// the collapsed skeleton's last chord; none otherwise, and none when the
// lengths differ, the skeleton is empty or the melody is shorter.
std::optional<std::string> final_note_busy_chord(std::span<const SkeletonChord> collapsed,
                                                 std::span<const SkeletonChord> uncollapsed,
                                                 std::span<const Note> melody, double tonic);

// Replaces the slot's value with the chord in the key of `tonic`; empties it
// when no chord is given or the symbol has no root.
void record_final_note_chord(std::optional<std::string_view> chord, double tonic);
// Replaces the slot's value.
void set_final_note_chord(std::optional<FinalNoteChord> chord);
// The slot's value; the slot is left empty.
std::optional<FinalNoteChord> take_final_note_chord();
void clear_final_note_chord();

// ---- final cadence ----

// When the melody's final note is the tonic, rewrites the chord sounding at
// that note into the tonic triad (its seventh form with `use_extensions`
// where the scale holds it), and the chord before into the dominant when the
// note before the final one belongs to the dominant triad and that chord is
// neither locked nor rooted on the dominant. Does nothing for a pedal bass,
// with `QV_NO_ENDING_RESOLVE` "1", for an empty skeleton or melody, or when
// every chord has the first chord's symbol.
void resolve_final_cadence(std::vector<SkeletonChord>& chords, std::span<const Note> melody,
                           std::span<const double> scale, bool is_minor, bool is_pedal_bass, bool use_extensions);

// ---- applied-dominant plan ----

struct AppliedPlanEntry {
  double position = 0;
  std::string chord;
  friend bool operator==(const AppliedPlanEntry&, const AppliedPlanEntry&) = default;
};
using AppliedPlan = std::vector<AppliedPlanEntry>;

// Replaces the slot's value; publishing none empties it.
void publish_applied_plan(std::optional<AppliedPlan> plan);
// A copy of the slot's value.
std::optional<AppliedPlan> applied_plan();
// The slot's value; the slot is left empty.
std::optional<AppliedPlan> take_applied_plan();
void clear_applied_plan();

// ---- tune-bass report ----

// What the tune-bass pass reports of one planning run. The pass reports
// nothing yet, so the record is empty; the slot only has to be emptied.
struct TuneBassReport {
  friend bool operator==(const TuneBassReport&, const TuneBassReport&) = default;
};

void set_tune_bass_report(std::optional<TuneBassReport> report);
std::optional<TuneBassReport> take_tune_bass_report();
void clear_tune_bass_report();

}  // namespace harmony_core::engine::harmonic_skeleton
