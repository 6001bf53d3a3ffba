/*
 * Gives neutral answers for three steps around tier 3 and passes their names to TSR_PENDING. The
 * scale comes back as an unchanged copy, and the tier-3 result is not altered by the snap step.
 */
#include "engine/oracle_post_generation_finalizer.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::oracle_post_generation_finalizer {

std::vector<double> compute_oracle_augmented_scale(const std::vector<double>& scale_pitch_classes,
                                                   const tier1_orchestrator::Tier1Result&) {
  TSR_PENDING("compute_oracle_augmented_scale");
  return scale_pitch_classes;
}

tier3_types::Tier3Output create_oracle_tier2_to_tier3_passthrough(const tier2_types::Tier2Output& tier2,
                                                                  const std::vector<double>&) {
  TSR_PENDING("create_oracle_tier2_to_tier3_passthrough");
  // Voices and chord states are copied from tier 2; the melody pitches have no influence and the
  // remaining fields keep their defaults.
  tier3_types::Tier3Output out;
  out.voices = tier2.voices;
  out.chordStates = tier2.chordStates;
  return out;
}

void apply_oracle_chord_tone_snap_if_needed(tier3_types::Tier3Output&, const input_adapter::OracleInput&,
                                            const tier1_orchestrator::Tier1Result&) {
  TSR_PENDING("apply_oracle_chord_tone_snap_if_needed");
}

}  // namespace harmony_core::engine::oracle_post_generation_finalizer
