#pragma once
// Probes of the search's building blocks: the relaxation levels and their
// constraints, the constraint checks of a voicing path, the candidate graph
// with its voice-leading cost, and the Viterbi search with its scoring terms.
// Each reads the operation's arguments from the argument array, runs the
// operation once and writes its result. The three searches are seeded: one
// request record with a seed in, the search result and its draw count out.

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/probes/convert.hpp"
#include "harmony_core/types.hpp"
#include "request/style_profiles.hpp"
#include "voicing/diverse_viterbi.hpp"
#include "voicing/tier2_types.hpp"
#include "voicing/viterbi_dp.hpp"

namespace harmony_core::api::viterbi_probe {

struct RunViterbiRequest {
  engine::tier2_types::VoiceLeadingGraph graph;
  std::vector<types::Note> melody;
  std::vector<double> tensionCurve;
  engine::style_profiles::VoiceLeadingProfile profile;
  std::optional<engine::tier2_types::MelodicLineContext> melodicLineContext;
  double seed = 0;
};

struct ViterbiWithFallbackRequest {
  engine::tier2_types::VoiceLeadingGraph graph;
  std::vector<types::Note> melody;
  std::vector<double> tensionCurve;
  engine::style_profiles::VoiceLeadingProfile profile;
  std::optional<double> maxRelaxation;  // 5 when absent
  std::optional<std::vector<double>> scalePitchClasses;
  std::optional<std::vector<double>> preferredIntervals;
  std::optional<engine::tier2_types::MelodicLineContext> melodicLineContext;
  double seed = 0;
};

struct SeededViterbiResponse {
  engine::viterbi_dp::ViterbiResult result;
  double draws = 0;
};

// The search from the request's seed, with the number of draws it took.
SeededViterbiResponse run_viterbi_seeded(RunViterbiRequest request);
SeededViterbiResponse viterbi_with_fallback_seeded(ViterbiWithFallbackRequest request);

}  // namespace harmony_core::api::viterbi_probe

namespace harmony_core::api::orchestrator_probe {

struct DiverseViterbiRequest {
  engine::tier2_types::VoiceLeadingGraph graph;
  std::vector<types::Note> melody;
  std::vector<double> tensionCurve;
  engine::style_profiles::VoiceLeadingProfile profile;
  std::optional<double> maxRelaxation;  // 5 when absent
  std::optional<std::vector<double>> scalePitchClasses;
  std::optional<std::vector<double>> preferredIntervals;
  std::optional<engine::tier2_types::MelodicLineContext> melodicLineContext;
  std::optional<engine::diverse_viterbi::DiverseViterbiConfig> diverseConfig;
  double seed = 0;
};

// The fallback ladder when the request switches diversity off; an error,
// with no search run, when it asks for the n-best selection, which does not
// exist.
tsr::Result<viterbi_probe::SeededViterbiResponse> diverse_viterbi_seeded(DiverseViterbiRequest request);

}  // namespace harmony_core::api::orchestrator_probe

template <>
struct tsr::json::RecordDef<harmony_core::api::viterbi_probe::RunViterbiRequest> {
  using T = harmony_core::api::viterbi_probe::RunViterbiRequest;
  static constexpr std::string_view name = "struct RunViterbiRequest";
  static constexpr auto fields =
      std::make_tuple(field("graph", &T::graph), field("melody", &T::melody), field("tensionCurve", &T::tensionCurve),
                      field("profile", &T::profile), field("melodicLineContext", &T::melodicLineContext),
                      field("seed", &T::seed));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct tsr::json::RecordDef<harmony_core::api::viterbi_probe::ViterbiWithFallbackRequest> {
  using T = harmony_core::api::viterbi_probe::ViterbiWithFallbackRequest;
  static constexpr std::string_view name = "struct ViterbiWithFallbackRequest";
  static constexpr auto fields =
      std::make_tuple(field("graph", &T::graph), field("melody", &T::melody), field("tensionCurve", &T::tensionCurve),
                      field("profile", &T::profile), field("maxRelaxation", &T::maxRelaxation),
                      field("scalePitchClasses", &T::scalePitchClasses),
                      field("preferredIntervals", &T::preferredIntervals),
                      field("melodicLineContext", &T::melodicLineContext), field("seed", &T::seed));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct tsr::json::RecordDef<harmony_core::api::orchestrator_probe::DiverseViterbiRequest> {
  using T = harmony_core::api::orchestrator_probe::DiverseViterbiRequest;
  static constexpr std::string_view name = "struct DiverseViterbiRequest";
  static constexpr auto fields =
      std::make_tuple(field("graph", &T::graph), field("melody", &T::melody), field("tensionCurve", &T::tensionCurve),
                      field("profile", &T::profile), field("maxRelaxation", &T::maxRelaxation),
                      field("scalePitchClasses", &T::scalePitchClasses),
                      field("preferredIntervals", &T::preferredIntervals),
                      field("melodicLineContext", &T::melodicLineContext),
                      field("diverseConfig", &T::diverseConfig), field("seed", &T::seed));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct tsr::json::RecordDef<harmony_core::api::viterbi_probe::SeededViterbiResponse> {
  using T = harmony_core::api::viterbi_probe::SeededViterbiResponse;
  static constexpr std::string_view name = "struct SeededViterbiResponse";
  static constexpr auto fields = std::make_tuple(field("result", &T::result), field("draws", &T::draws));
};

namespace harmony_core::api::search_probes {

// [level] -> the names of the constraints relaxed at that level.
ProbeResult constraint_relaxation_get_relaxed_constraint_names(tsr::json::Value input);
// [level] -> RelaxedConstraints.
ProbeResult constraint_relaxation_get_constraints_for_level(tsr::json::Value input);
// [profile, RelaxedConstraints] -> the relaxed profile.
ProbeResult constraint_relaxation_apply_relaxed_constraints(tsr::json::Value input);
// [voice ranges, semitones] -> the widened ranges.
ProbeResult constraint_relaxation_expand_voice_ranges(tsr::json::Value input);
// [pitches, highest voice first, position] -> violations.
ProbeResult constraint_satisfaction_check_spacing(tsr::json::Value input);
ProbeResult constraint_satisfaction_detect_voice_crossing(tsr::json::Value input);
// [previous pitches, current pitches, position] -> violations.
ProbeResult constraint_satisfaction_detect_parallel_perfects(tsr::json::Value input);
// [previous pitches, current pitches, position] -> ConstraintCheckResult.
ProbeResult constraint_satisfaction_check_constraints(tsr::json::Value input);
// [voicings by position, options or null] -> VoiceLeadingGraph.
ProbeResult voice_leading_graph_build_voice_leading_graph(tsr::json::Value input);
// [first pitches, second pitches] -> cost.
ProbeResult voice_leading_graph_voice_leading_cost(tsr::json::Value input);

// [RunViterbiRequest] -> SeededViterbiResponse.
ProbeResult viterbi_dp_run_viterbi(tsr::json::Value input);
// [ViterbiWithFallbackRequest] -> SeededViterbiResponse.
ProbeResult viterbi_dp_viterbi_with_fallback(tsr::json::Value input);
// [DiverseViterbiRequest] -> SeededViterbiResponse, or an error when the
// request asks for the n-best selection.
ProbeResult diverse_viterbi_diverse_viterbi_with_fallback(tsr::json::Value input);
// [voicing, melody pitch, tension, profile, then ten optional positions] -> score.
ProbeResult viterbi_dp_calculate_emission_score(tsr::json::Value input);
// [previous voicing, current voicing, melody motion, profile, then twelve
// optional positions] -> TransitionScoreResult.
ProbeResult viterbi_dp_calculate_transition_score(tsr::json::Value input);
// [interval, tension, position, period, allowed interval classes or null] -> score.
ProbeResult viterbi_dp_score_tension_alignment(tsr::json::Value input);

}  // namespace harmony_core::api::search_probes
