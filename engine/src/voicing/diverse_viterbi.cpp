/*
 * Tests the configuration's switch, then either panics or hands the other arguments on unchanged
 * and returns the ladder's result as it is.
 */
#include "voicing/diverse_viterbi.hpp"

#include "tessiro/panic.hpp"

namespace harmony_core::engine::diverse_viterbi {

viterbi_dp::ViterbiResult diverse_viterbi_with_fallback(
    const tier2_types::VoiceLeadingGraph& graph, std::span<const types::Note> melody,
    std::span<const double> tension_curve, double max_relaxation,
    const style_profiles::VoiceLeadingProfile& profile, const std::optional<std::vector<double>>& scale_pitch_classes,
    const std::optional<std::vector<double>>& fallback_intervals,
    const std::optional<tier2_types::MelodicLineContext>& context, stochastic_sampling::Draw& draw,
    const std::optional<DiverseViterbiConfig>& config) {
  // An unset `enabled` counts as true, so a config with only nBest = 3 panics just as an absent
  // one does; the presence test comes first because the right side dereferences `config`.
  if (!config || config->enabled.value_or(true)) {
    tsr::panic("diverse n-best Viterbi selection is not available");
  }
  // `config` stops here, so nBest and qualityThreshold never affect the result.
  return constraint_relaxation::viterbi_with_fallback(graph, melody, tension_curve, max_relaxation, profile,
                                                      scale_pitch_classes, fallback_intervals, context, draw);
}

}  // namespace harmony_core::engine::diverse_viterbi
