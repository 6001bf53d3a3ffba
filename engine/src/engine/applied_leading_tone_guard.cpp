/*
 * Marks the guard as pending through TSR_PENDING and hands back a report with its counters at
 * zero. The voices arrive by mutable reference but are left as they are.
 */
#include "engine/applied_leading_tone_guard.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::applied_leading_tone_guard {

AppliedLeadingToneGuardReport run_applied_leading_tone_guard_with_plan(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, const std::vector<types::Note>&,
    const std::vector<std::vector<double>>&, double, const std::optional<harmonic_skeleton::AppliedPlan>&, bool) {
  TSR_PENDING("run_applied_leading_tone_guard_with_plan");
  return AppliedLeadingToneGuardReport{};
}

}  // namespace harmony_core::engine::applied_leading_tone_guard
