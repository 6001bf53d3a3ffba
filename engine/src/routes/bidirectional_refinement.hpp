#pragma once
// The defect-driven refinement loop of tier 3: scan the voices for defects,
// pick the cells to rework, re-choose their pitches with Gibbs steps, and
// keep a reworked version only when it has no more hard violations than the
// current one. Deterministic; it draws no random numbers.

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "planning/harmonic_skeleton.hpp"
#include "request/style_profiles.hpp"
#include "voicing/tier3_types.hpp"
#include "tessiro/json/record.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::bidirectional_refinement {

using tier2_types::HarmonyVoice;

struct BidirectionalRefinementResult {
  std::vector<HarmonyVoice> voices;
  double iterations = 0;  // the last iteration entered; 0 when the loop did not run
  bool converged = false;
  double finalScore = 0;
  std::optional<double> initialDefectCount;
  std::optional<double> finalDefectCount;
  std::optional<double> initialHardViolations;
  std::optional<double> finalHardViolations;
  friend bool operator==(const BidirectionalRefinementResult&, const BidirectionalRefinementResult&) = default;
};

// Only `maxIterations` of the configuration is read. Every voice is refined
// within its own `range`.
BidirectionalRefinementResult bidirectional_refinement(const std::vector<HarmonyVoice>& voices,
                                                       const std::vector<double>& melody_pitches,
                                                       const harmonic_skeleton::HarmonicSkeletonResult& skeleton,
                                                       double tonic, const tier3_types::RefinementConfig& config,
                                                       const style_profiles::VoiceLeadingProfile& profile,
                                                       bool is_minor,
                                                       const std::optional<std::vector<double>>& scale_pitch_classes);

std::vector<HarmonyVoice> deep_copy_voices(const std::vector<HarmonyVoice>& voices);

// The overall quality score of the voices, without chord information.
double evaluate_full_sequence(const std::vector<HarmonyVoice>& voices, const std::vector<double>& melody_pitches);

// Whether two successive scores lie within `threshold` of each other.
bool has_converged(double previous_score, double current_score, double threshold);

}  // namespace harmony_core::engine::bidirectional_refinement

template <>
struct tsr::json::RecordDef<harmony_core::engine::bidirectional_refinement::BidirectionalRefinementResult> {
  using T = harmony_core::engine::bidirectional_refinement::BidirectionalRefinementResult;
  static constexpr std::string_view name = "struct BidirectionalRefinementResult";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("iterations", &T::iterations), field("converged", &T::converged),
      field("finalScore", &T::finalScore), field("initialDefectCount", &T::initialDefectCount),
      field("finalDefectCount", &T::finalDefectCount), field("initialHardViolations", &T::initialHardViolations),
      field("finalHardViolations", &T::finalHardViolations));
  static constexpr auto array_form = ArrayForm::Exact;
};
