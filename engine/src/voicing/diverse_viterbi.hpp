#pragma once
// The gate in front of the fallback ladder for callers that may ask for a
// diverse n-best search. Only the plain search exists: a configuration that
// switches diversity off runs the ladder; any other is an internal error.

#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"
#include "voicing/constraint_relaxation.hpp"

namespace harmony_core::engine::diverse_viterbi {

struct DiverseViterbiConfig {
  std::optional<double> nBest;
  std::optional<double> qualityThreshold;
  std::optional<bool> enabled;
  friend bool operator==(const DiverseViterbiConfig&, const DiverseViterbiConfig&) = default;
};

// `viterbi_with_fallback` of the same arguments when `config` is present with
// `enabled` false; panics otherwise (no route asks for the n-best search).
viterbi_dp::ViterbiResult diverse_viterbi_with_fallback(
    const tier2_types::VoiceLeadingGraph& graph, std::span<const types::Note> melody,
    std::span<const double> tension_curve, double max_relaxation,
    const style_profiles::VoiceLeadingProfile& profile, const std::optional<std::vector<double>>& scale_pitch_classes,
    const std::optional<std::vector<double>>& fallback_intervals,
    const std::optional<tier2_types::MelodicLineContext>& context, stochastic_sampling::Draw& draw,
    const std::optional<DiverseViterbiConfig>& config);

}  // namespace harmony_core::engine::diverse_viterbi

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::diverse_viterbi::DiverseViterbiConfig> {
  using T = harmony_core::engine::diverse_viterbi::DiverseViterbiConfig;
  static constexpr std::string_view name = "struct DiverseViterbiConfig";
  static constexpr auto fields = std::make_tuple(field("nBest", &T::nBest),
                                                 field("qualityThreshold", &T::qualityThreshold),
                                                 field("enabled", &T::enabled));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
