// The tier-1 driver, until it is built: an empty plan, and pins that change nothing.

#include "engine/input_adapter.hpp"
#include "engine/tier1_orchestrator.hpp"
#include "tessiro/pending.hpp"

namespace harmony_core::engine::tier1_orchestrator {

Tier1Result run_tier1_pipeline_recorded(const input_adapter::OracleInput&, const Tier1Config&,
                                        std::vector<cadence_detector::PhraseBoundary>,
                                        const RecordedPhraseDetection&) {
  TSR_PENDING("run_tier1_pipeline_recorded");
  return Tier1Result{};
}

void apply_user_pinned_chords(std::vector<harmonic_skeleton::SkeletonChord>&,
                              const std::vector<harmonic_skeleton::PinnedSkeletonChord>&) {
  TSR_PENDING("apply_user_pinned_chords");
}

}  // namespace harmony_core::engine::tier1_orchestrator
