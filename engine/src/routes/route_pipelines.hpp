#pragma once
// The generation routes: their shared options, the dispatch from a route name
// to its runner, and the helpers the routes share.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "harmony_core/draw.hpp"
#include "planning/tier1_orchestrator.hpp"
#include "repair/post_generation_repair.hpp"
#include "request/input_adapter.hpp"
#include "request/style_profiles.hpp"
#include "voicing/tier3_types.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/result.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::route_pipelines {

using input_adapter::OracleInput;

// The tier-3 options of a generation.
struct OracleGeneratorConfig {
  double maxRefinementIterations = 0;
  bool skipRefinement = false;  // the simultaneous route passes the tier-2 result through
  friend bool operator==(const OracleGeneratorConfig&, const OracleGeneratorConfig&) = default;
};

// Externally predicted voicings handed to the routes; the planning pipeline
// never has any.
using NeuralVoicingPredictions = std::vector<tsr::json::Value>;

// The route result: the finished tier-3 output or the route's error text.
using RouteResult = tsr::Result<tier3_types::Tier3Output>;
using Clock = std::function<double()>;

// The route runners; `run_resolved_pipeline` picks one by route name.
RouteResult run_simultaneous_tier3_pipeline(const OracleInput& request, const tier1_orchestrator::Tier1Result& tier1,
                                            const std::optional<NeuralVoicingPredictions>& predictions,
                                            const OracleGeneratorConfig& config, stochastic_sampling::Draw& rng,
                                            const Clock& clock);
RouteResult run_per_voice_viterbi_pipeline(const OracleInput& request, const tier1_orchestrator::Tier1Result& tier1,
                                           const std::optional<NeuralVoicingPredictions>& predictions,
                                           stochastic_sampling::Draw& rng);
RouteResult run_counterpoint_pipeline(const OracleInput& request, const tier1_orchestrator::Tier1Result& tier1);
RouteResult run_shell_fill_pipeline(const OracleInput& request, const tier1_orchestrator::Tier1Result& tier1,
                                    const std::optional<NeuralVoicingPredictions>& predictions,
                                    stochastic_sampling::Draw& rng, const Clock& clock);
RouteResult run_hybrid_multi_voice_pipeline(const OracleInput& request, const tier1_orchestrator::Tier1Result& tier1,
                                            const std::optional<NeuralVoicingPredictions>& predictions,
                                            stochastic_sampling::Draw& rng, const Clock& clock);

// Shared route helpers.
tier3_types::Tier3Output tier3_output(std::vector<tier2_types::HarmonyVoice> voices,
                                      std::vector<tier2_types::ChordState> chord_states,
                                      const std::vector<double>& melody_pitches,
                                      std::vector<double> augmented_scale_pitch_classes, double relaxation_level);
tsr::Result<style_profiles::VoiceLeadingProfile> overlay_profile(const style_profiles::VoiceLeadingProfile& profile,
                                                                 const tsr::json::Value& overrides);
std::vector<tier2_types::VoiceRange> apply_four_part_satb_role_aware_voice_ranges(
    const OracleInput& request, const tier1_types::MelodyRangeAnalysis& melody_range,
    std::vector<tier2_types::VoiceRange> ranges);
bool should_preserve_exact_interval_family_pitch_during_scale_lock(const OracleInput& request, std::size_t voice_count,
                                                                   std::size_t voice_index, std::size_t position,
                                                                   double pitch);

// Resolves the request's route again and runs its runner with the request's
// random source and a clock.
tsr::Result<tier3_types::Tier3Output> run_resolved_pipeline(const OracleInput& request,
                                                            const tier1_orchestrator::Tier1Result& tier1,
                                                            const std::optional<NeuralVoicingPredictions>& predictions,
                                                            const OracleGeneratorConfig& config,
                                                            stochastic_sampling::Draw& rng,
                                                            const std::function<double()>& clock);

// The harmony voice that sings the bass of a four-part request, when there is one.
std::optional<std::size_t> four_part_bass_index(const OracleInput& request);

// The voices in the repair form of the chord-tone snap: ids "voice-0",
// "voice-1", ... by list position, velocity 0.8.
std::vector<post_generation_repair::RepairHarmonyVoice> repair_voices_snap_form(
    const std::vector<tier2_types::HarmonyVoice>& voices);
// Note j of voice i takes the pitch of note j of repaired voice i, wherever
// both exist; nothing else changes.
void copy_back_pitches(std::vector<tier2_types::HarmonyVoice>& voices,
                       const std::vector<post_generation_repair::RepairHarmonyVoice>& repaired);

}  // namespace harmony_core::engine::route_pipelines

template <>
struct tsr::json::RecordDef<harmony_core::engine::route_pipelines::OracleGeneratorConfig> {
  using T = harmony_core::engine::route_pipelines::OracleGeneratorConfig;
  static constexpr std::string_view name = "struct OracleGeneratorConfig";
  static constexpr auto fields =
      std::make_tuple(defaulted_field("maxRefinementIterations", &T::maxRefinementIterations),
                      defaulted_field("skipRefinement", &T::skipRefinement));
};
