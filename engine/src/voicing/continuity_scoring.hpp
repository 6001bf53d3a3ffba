#pragma once
// Continuity of a harmony line: a piecewise-linear penalty curve over the
// size of a melodic step, an extra penalty for an exact octave, and over a
// whole line a penalty that grows with the number of large leaps.

#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"

namespace harmony_core::engine::continuity_scoring {

// One piece of the penalty curve, for steps from `min` up to the next band.
struct ContinuityBand {
  double min = 0;
  double base = 0;  // penalty at the reference
  double step = 0;  // penalty per semitone above the reference
  std::optional<double> reference;  // `min` when absent
  std::optional<double> linear;     // extra penalty per semitone of the whole step
  friend bool operator==(const ContinuityBand&, const ContinuityBand&) = default;
};

struct ContinuityPenaltyConfig {
  std::vector<ContinuityBand> bands;
  std::optional<double> fallbackLinear;  // per semitone when no band applies
  std::optional<double> octavePenalty;
  std::optional<double> octaveTarget;  // 12 when absent
  friend bool operator==(const ContinuityPenaltyConfig&, const ContinuityPenaltyConfig&) = default;
};

// Penalty added to a line with one, two, or three or more large leaps.
struct LargeLeapPenaltyByCount {
  std::optional<double> one;
  std::optional<double> two;
  std::optional<double> three;
  friend bool operator==(const LargeLeapPenaltyByCount&, const LargeLeapPenaltyByCount&) = default;
};

struct ContinuityVectorOptions {
  ContinuityPenaltyConfig deltaConfig;
  std::optional<std::vector<double>> voiceWeights;  // one per step; 1 beyond the list
  std::optional<double> largeLeapThreshold;         // 12 when absent
  std::optional<LargeLeapPenaltyByCount> largeLeapPenaltyByCount;
  friend bool operator==(const ContinuityVectorOptions&, const ContinuityVectorOptions&) = default;
};

struct ContinuityVectorScore {
  double score = 0;
  double largeLeapCount = 0;
  friend bool operator==(const ContinuityVectorScore&, const ContinuityVectorScore&) = default;
};

// Weighted penalty of one step; 0 for a step that is not a finite number
// above 0.
double score_continuity_delta(const ContinuityPenaltyConfig& config, double step, double weight);
// Weighted penalties of a list of steps plus the large-leap penalty.
ContinuityVectorScore score_continuity_vector(std::span<const double> steps, const ContinuityVectorOptions& options);

}  // namespace harmony_core::engine::continuity_scoring

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::continuity_scoring::ContinuityBand> {
  using T = harmony_core::engine::continuity_scoring::ContinuityBand;
  static constexpr std::string_view name = "struct ContinuityBand";
  static constexpr auto fields = std::make_tuple(field("min", &T::min), field("base", &T::base),
                                                 field("step", &T::step), field("reference", &T::reference),
                                                 field("linear", &T::linear));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::continuity_scoring::ContinuityPenaltyConfig> {
  using T = harmony_core::engine::continuity_scoring::ContinuityPenaltyConfig;
  static constexpr std::string_view name = "struct ContinuityPenaltyConfig";
  static constexpr auto fields =
      std::make_tuple(field("bands", &T::bands), field("fallbackLinear", &T::fallbackLinear),
                      field("octavePenalty", &T::octavePenalty), field("octaveTarget", &T::octaveTarget));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::continuity_scoring::LargeLeapPenaltyByCount> {
  using T = harmony_core::engine::continuity_scoring::LargeLeapPenaltyByCount;
  static constexpr std::string_view name = "struct LargeLeapPenaltyByCount";
  static constexpr auto fields =
      std::make_tuple(field("1", &T::one), field("2", &T::two), field("3", &T::three));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::continuity_scoring::ContinuityVectorOptions> {
  using T = harmony_core::engine::continuity_scoring::ContinuityVectorOptions;
  static constexpr std::string_view name = "struct ContinuityVectorOptions";
  static constexpr auto fields = std::make_tuple(
      field("deltaConfig", &T::deltaConfig), field("voiceWeights", &T::voiceWeights),
      field("largeLeapThreshold", &T::largeLeapThreshold),
      field("largeLeapPenaltyByCount", &T::largeLeapPenaltyByCount));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::continuity_scoring::ContinuityVectorScore> {
  using T = harmony_core::engine::continuity_scoring::ContinuityVectorScore;
  static constexpr std::string_view name = "struct ContinuityVectorScore";
  static constexpr auto fields =
      std::make_tuple(field("score", &T::score), field("largeLeapCount", &T::largeLeapCount));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
