/*
 * Returns a value-initialized metrics record whatever voices, pitches or chords are passed, so a
 * caller gets the record's defaults and not measurements.
 */
#include "engine/quality_metrics.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::quality_metrics {

tier3_types::QualityMetrics compute_quality_metrics(const std::vector<tier2_types::HarmonyVoice>&,
                                                    const std::vector<double>&,
                                                    const std::optional<std::vector<harmonic_skeleton::SkeletonChord>>&) {
  TSR_PENDING("compute_quality_metrics");
  return tier3_types::QualityMetrics{};
}

}  // namespace harmony_core::engine::quality_metrics
