#pragma once
// The applied-leading-tone guard of "basic-triads": careful treatment of the
// chromatic leading tone of applied dominants (V/ii, V/V, V/vi in major, V/iv
// in minor). At each melody position under such a chord the attacked harmony
// notes are re-pitched with the least motion so that the leading tone sounds
// at most once, is not doubled by the melody and is not dropped; at the
// positions around it a harmony note on the unraised leading tone moves to
// another tone of its chord. Only pitches change; the guard never fails.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "planning/harmonic_skeleton.hpp"
#include "planning/harmonic_skeleton_ending.hpp"

namespace harmony_core::engine::applied_leading_tone_guard {

// What the guard did.
struct AppliedLeadingToneGuardReport {
  std::size_t onsets_revoiced = 0;
  std::size_t notes_changed = 0;
  std::size_t onsets_unresolved = 0;
  std::size_t false_relations_repaired = 0;
  std::size_t false_relations_left = 0;
  friend bool operator==(const AppliedLeadingToneGuardReport&, const AppliedLeadingToneGuardReport&) = default;
};

// An applied triad as absolute pitch classes; the third is the leading tone.
struct AppliedTriad {
  std::int64_t root = 0;
  std::int64_t leading_tone = 0;
  std::int64_t fifth = 0;
  friend bool operator==(const AppliedTriad&, const AppliedTriad&) = default;
};

// True when QV_NO_APPLIED_LT_GUARD is "1" (read once per process).
bool applied_lt_guard_disabled();

// The applied triad whose classes are exactly the given ones (rounded to
// whole classes, duplicates ignored), in the key of the tonic class; none
// otherwise.
std::optional<AppliedTriad> applied_triad(const std::vector<double>& classes, std::int64_t tonic_pc, bool is_minor);

// Runs the guard over the voices with one chord-class list per melody note
// (the list may be shorter than the melody); all zero when switched off.
AppliedLeadingToneGuardReport run_applied_leading_tone_guard(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, const std::vector<types::Note>& melody,
    const std::vector<std::vector<double>>& chord_classes_by_position, double tonic, bool is_minor);

// The chord classes of each melody note from a planned chord list: the last
// entry starting at most 1e-6 after the note (the first entry when none),
// with the classes of "I" for a symbol outside the vocabulary.
std::vector<std::vector<double>> chord_classes_from_plan(const harmonic_skeleton::AppliedPlan& plan,
                                                         const std::vector<types::Note>& melody, double tonic);

// Runs the guard; a non-empty applied plan replaces the chord classes by position.
AppliedLeadingToneGuardReport run_applied_leading_tone_guard_with_plan(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, const std::vector<types::Note>& melody,
    const std::vector<std::vector<double>>& chord_classes_by_position, double tonic,
    const std::optional<harmonic_skeleton::AppliedPlan>& applied_plan, bool is_minor);

}  // namespace harmony_core::engine::applied_leading_tone_guard
