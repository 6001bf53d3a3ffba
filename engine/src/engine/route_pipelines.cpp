/*
 * Holds route entry points that take a tier-1 result and return a tier-3 output, together with
 * helpers for profiles, voice ranges and the bass index. Each body first reaches the pending
 * marker and then returns a neutral value: a default output, the data it was handed, false or
 * none. The functions share no state and do not call one another.
 */
#include "engine/route_pipelines.hpp"

#include <utility>

#include "tessiro/pending.hpp"

namespace harmony_core::engine::route_pipelines {

tsr::Result<tier3_types::Tier3Output> run_resolved_pipeline(const OracleInput&, const tier1_orchestrator::Tier1Result&,
                                                            const std::optional<NeuralVoicingPredictions>&,
                                                            const OracleGeneratorConfig&, stochastic_sampling::Draw&,
                                                            const std::function<double()>&) {
  TSR_PENDING("run_resolved_pipeline");
  // The plain output converts implicitly to a successful result, so no error is reported on this
  // path.
  return tier3_types::Tier3Output{};
}

RouteResult run_simultaneous_tier3_pipeline(const OracleInput&, const tier1_orchestrator::Tier1Result&,
                                            const std::optional<NeuralVoicingPredictions>&,
                                            const OracleGeneratorConfig&, stochastic_sampling::Draw&, const Clock&) {
  TSR_PENDING("run_simultaneous_tier3_pipeline");
  return tier3_types::Tier3Output{};
}

tier3_types::Tier3Output tier3_output(std::vector<tier2_types::HarmonyVoice> voices,
                                      std::vector<tier2_types::ChordState> chord_states, const std::vector<double>&,
                                      std::vector<double> augmented_scale_pitch_classes, double relaxation_level) {
  TSR_PENDING("tier3_output");
  tier3_types::Tier3Output out;
  // Both lists were taken by value, so they can be moved instead of copied; do not read the
  // parameters after this point. The other members of the record keep their defaults.
  out.voices = std::move(voices);
  out.chordStates = std::move(chord_states);
  (void)augmented_scale_pitch_classes;
  (void)relaxation_level;
  return out;
}

tsr::Result<style_profiles::VoiceLeadingProfile> overlay_profile(const style_profiles::VoiceLeadingProfile& profile,
                                                                 const tsr::json::Value&) {
  TSR_PENDING("overlay_profile");
  // The profile arrives by const reference, so the result is built from a copy and the caller's
  // object stays unchanged.
  return profile;
}

std::vector<tier2_types::VoiceRange> apply_four_part_satb_role_aware_voice_ranges(
    const OracleInput&, const tier1_types::MelodyRangeAnalysis&, std::vector<tier2_types::VoiceRange> ranges) {
  TSR_PENDING("apply_four_part_satb_role_aware_voice_ranges");
  // The same ranges go back, with their count and order kept.
  return ranges;
}

bool should_preserve_exact_interval_family_pitch_during_scale_lock(const OracleInput&, std::size_t, std::size_t,
                                                                   std::size_t, double) {
  TSR_PENDING("should_preserve_exact_interval_family_pitch_during_scale_lock");
  return false;
}

std::optional<std::size_t> four_part_bass_index(const OracleInput&) {
  TSR_PENDING("four_part_bass_index");
  // None is distinct from index 0, which would name a real voice.
  return std::nullopt;
}

}  // namespace harmony_core::engine::route_pipelines
