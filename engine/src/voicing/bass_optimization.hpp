#pragma once
// A greedy bass-line optimizer: walks a chosen voicing sequence from left to
// right and, at each position, may swap the bass for another chord tone or
// octave below the upper voices when that scores better. The first pitch of
// a voicing is its bass here.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::bass_optimization {

using tier2_types::VoicingNode;

struct BassOptimizationConfig {
  std::optional<bool> preferRoot;              // true when absent
  std::optional<double> rewardContraryMotion;  // 8 when absent
  std::optional<double> rewardStepwise;        // 5 when absent
  std::optional<bool> enabled;                 // true when absent
  friend bool operator==(const BassOptimizationConfig&, const BassOptimizationConfig&) = default;
};

struct ResolvedBassOptimizationConfig {
  bool preferRoot = true;
  double rewardContraryMotion = 8;
  double rewardStepwise = 5;
  friend bool operator==(const ResolvedBassOptimizationConfig&, const ResolvedBassOptimizationConfig&) = default;
};

// Which side of the melody the bass must keep to at one position.
struct BassRegisterConstraint {
  double melodyPitch = 0;
  std::string placement;  // "above", "any", or anything else for below
  std::optional<double> minSpacing;  // 2 when absent
  friend bool operator==(const BassRegisterConstraint&, const BassRegisterConstraint&) = default;
};

struct BassOptimizationResult {
  std::vector<VoicingNode> voicings;
  double swapCount = 0;
  friend bool operator==(const BassOptimizationResult&, const BassOptimizationResult&) = default;
};

// Interval reward of the move, the root reward when asked for, the reward
// for moving against the melody and the reward for a step.
double score_bass_candidate(const ResolvedBassOptimizationConfig& config, double candidate, double prev_bass,
                            double root, double melody_direction);

// The voicing itself followed by copies with another chord tone (root,
// third, fifth in octaves 2 to 4, within 24..55) in the bass.
std::vector<VoicingNode> generate_bass_alternatives(const VoicingNode& voicing,
                                                    const std::optional<BassRegisterConstraint>& constraint,
                                                    const std::optional<VoicingNode>& previous);

BassOptimizationResult optimize_bass_line(std::span<const VoicingNode> voicings,
                                          std::span<const double> melody_pitches,
                                          const std::optional<BassOptimizationConfig>& config,
                                          const std::optional<std::vector<BassRegisterConstraint>>& constraints);

}  // namespace harmony_core::engine::bass_optimization

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::bass_optimization::BassOptimizationConfig> {
  using T = harmony_core::engine::bass_optimization::BassOptimizationConfig;
  static constexpr std::string_view name = "struct BassOptimizationConfig";
  static constexpr auto fields =
      std::make_tuple(field("preferRoot", &T::preferRoot), field("rewardContraryMotion", &T::rewardContraryMotion),
                      field("rewardStepwise", &T::rewardStepwise), field("enabled", &T::enabled));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::bass_optimization::ResolvedBassOptimizationConfig> {
  using T = harmony_core::engine::bass_optimization::ResolvedBassOptimizationConfig;
  static constexpr std::string_view name = "struct ResolvedBassOptimizationConfig";
  static constexpr auto fields =
      std::make_tuple(field("preferRoot", &T::preferRoot), field("rewardContraryMotion", &T::rewardContraryMotion),
                      field("rewardStepwise", &T::rewardStepwise));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::bass_optimization::BassRegisterConstraint> {
  using T = harmony_core::engine::bass_optimization::BassRegisterConstraint;
  static constexpr std::string_view name = "struct BassRegisterConstraint";
  static constexpr auto fields = std::make_tuple(field("melodyPitch", &T::melodyPitch),
                                                 field("placement", &T::placement), field("minSpacing", &T::minSpacing));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::bass_optimization::BassOptimizationResult> {
  using T = harmony_core::engine::bass_optimization::BassOptimizationResult;
  static constexpr std::string_view name = "struct BassOptimizationResult";
  static constexpr auto fields = std::make_tuple(field("voicings", &T::voicings), field("swapCount", &T::swapCount));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
