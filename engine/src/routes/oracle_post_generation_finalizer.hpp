#pragma once
// Shared finishing of the routes: the augmented scale, the tier-2 to tier-3
// pass-through, the preset-gated chord-tone snap and the empty result.

#include <vector>

#include "planning/tier1_orchestrator.hpp"
#include "request/input_adapter.hpp"
#include "voicing/tier3_types.hpp"

namespace harmony_core::engine::oracle_post_generation_finalizer {

std::vector<double> compute_oracle_augmented_scale(const std::vector<double>& scale_pitch_classes,
                                                   const tier1_orchestrator::Tier1Result& tier1);
// The result of a run without voices: no voices or chords, converged, overall
// score 100, spacing quality 1, every other number 0 and no optional field.
tier3_types::Tier3Output create_oracle_empty_output();
tier3_types::Tier3Output create_oracle_tier2_to_tier3_passthrough(const tier2_types::Tier2Output& tier2,
                                                                  const std::vector<double>& melody_pitches);
void apply_oracle_chord_tone_snap_if_needed(tier3_types::Tier3Output& output, const input_adapter::OracleInput& request,
                                            const tier1_orchestrator::Tier1Result& tier1);
// The result of a run without voices: no voices or chords, converged, overall
// score 100, spacing quality 1, every other number 0 and no optional field.
tier3_types::Tier3Output create_oracle_empty_output();

}  // namespace harmony_core::engine::oracle_post_generation_finalizer
