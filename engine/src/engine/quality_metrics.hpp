#pragma once
// Quality measures of harmony voices against the melody and each other.

#include <optional>
#include <vector>

#include "engine/harmonic_skeleton.hpp"
#include "engine/tier3_types.hpp"

namespace harmony_core::engine::quality_metrics {

tier3_types::QualityMetrics compute_quality_metrics(
    const std::vector<tier2_types::HarmonyVoice>& voices, const std::vector<double>& melody_pitches,
    const std::optional<std::vector<harmonic_skeleton::SkeletonChord>>& chords);

}  // namespace harmony_core::engine::quality_metrics
