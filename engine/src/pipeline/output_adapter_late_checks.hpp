#pragma once
// Decisions the output adapter takes itself late in its fixed order: the
// crowding and defect scans that ask for a re-run of a two-voice cleanup, the
// keep-or-undo rule of the guarded sixths re-run, and the four-part export
// authority table. Voice notes are paired with the melody note sounding at
// their start, so the scans stay right after passes that split notes.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "families/intervals/output_adapter_interval_family_export_validation.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_late_checks {

using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;
using output_adapter_interval_family_export_validation::IntervalFamilyExportValidationResult;

// The pitches of the voices' notes sounding with melody note i, in voice
// order; a voice without such a note gives nothing.
std::vector<double> pitches_at_melody_note(const Voices& voices, std::span<const types::Note> melody, std::size_t i);

// Two voices crowd the melody from below: at some melody note the higher voice
// lies less than 3 semitones under the melody, or the two lie less than 5
// semitones apart while the higher one is under the melody.
bool voices_crowd_under_melody(const Voices& voices, std::span<const types::Note> melody);

// The chord lists the defect scan reads, borrowed for one call.
struct ChordLists {
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
};

// The first melody note at which two voices above the melody are out of
// order, off the chord near the melody, or rub against it or each other.
std::optional<std::size_t> first_two_above_defect(const Voices& voices, std::span<const types::Note> melody,
                                                  const ChordLists& chords);

// Whether a guarded re-run stands, given the export validations before and
// after it; an absent result means the preset is not validated.
bool keep_guarded_rerun(const std::optional<IntervalFamilyExportValidationResult>& before,
                        const std::optional<IntervalFamilyExportValidationResult>& after);

// Every note of every voice, to undo a re-run whole.
using NotesSnapshot = std::vector<std::vector<types::Note>>;
NotesSnapshot snapshot_notes(const Voices& voices);
// Puts back the snapshot's notes (pitch, time, length and count) of every
// voice it covers.
void restore_notes(Voices& voices, const NotesSnapshot& snapshot);

// The findings of the four-part export authority check.
struct FourPartFindings {
  bool nearUnison = false;   // melody clarity: a near-unison competition
  bool satb = false;         // four-part check: an overlap or parallel perfect
  bool voiceLeading = false; // voice-leading check: an overlap or parallel perfect
};

// Whether the four-part integrity pass runs once more, by voice count, the
// melody's role, the placement and the above-voice count.
bool four_part_authority_reruns(std::size_t voice_count, std::optional<std::string_view> role,
                                std::optional<std::string_view> placement, std::optional<double> above_voice_count,
                                const FourPartFindings& findings);

}  // namespace harmony_core::engine::output_adapter_late_checks
