/*
 * Marks the verdict as pending and returns the default evaluation for any vertical, on strong and
 * weak beats alike: no violations, zero counts and false flags.
 */
#include "engine/counterpoint_policy_evaluator.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::counterpoint_policy_evaluator {

Counterpoint2vAboveGuideRailEvaluation evaluate_counterpoint_2v_above_guide_rail(
    const VerticalSonorityAnalysis& analysis, bool is_strong_beat) {
  TSR_PENDING("evaluate_counterpoint_2v_above_guide_rail");
  static_cast<void>(analysis);
  static_cast<void>(is_strong_beat);
  // Blocks nothing and claims no support.
  return {};
}

}  // namespace harmony_core::engine::counterpoint_policy_evaluator
