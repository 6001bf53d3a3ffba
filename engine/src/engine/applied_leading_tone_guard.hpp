#pragma once
// The applied-leading-tone guard of "basic-triads": careful treatment of the
// chromatic leading tone of applied dominants.

#include <cstddef>
#include <optional>
#include <vector>

#include "engine/harmonic_skeleton.hpp"
#include "engine/harmonic_skeleton_ending.hpp"
#include "engine/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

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

// Runs the guard; a non-empty applied plan replaces the chord classes by position.
AppliedLeadingToneGuardReport run_applied_leading_tone_guard_with_plan(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, const std::vector<types::Note>& melody,
    const std::vector<std::vector<double>>& chord_classes_by_position, double tonic,
    const std::optional<harmonic_skeleton::AppliedPlan>& applied_plan, bool is_minor);

}  // namespace harmony_core::engine::applied_leading_tone_guard
