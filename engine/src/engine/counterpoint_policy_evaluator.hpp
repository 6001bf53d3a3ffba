#pragma once
// Policy verdicts of the counterpoint style on one vertical sonority.

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/vertical_sonority_microscope.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::counterpoint_policy_evaluator {

using vertical_sonority_microscope::VerticalSonorityAnalysis;

// The guide-rail verdict on one vertical of two harmony voices above the melody.
struct Counterpoint2vAboveGuideRailEvaluation {
  bool hardBlock = false;  // true exactly when some violation was raised
  std::vector<std::string> violations;  // violation codes in the order raised
  bool melodyIsChordTone = false;
  std::size_t harmonyChordToneCount = 0;
  std::size_t requiredSupportAnchorCount = 0;  // 1 when the planned root is known
  std::size_t harmonySupportAnchorCount = 0;   // root support plus quality support
  bool hasRootSupport = false;
  bool hasQualitySupport = false;
  bool alternateRootImplication = false;
  std::size_t unsupportedHarmonyToneCount = 0;
  friend bool operator==(const Counterpoint2vAboveGuideRailEvaluation&,
                         const Counterpoint2vAboveGuideRailEvaluation&) = default;
};

// Judges a vertical of the melody with two harmony voices above it.
Counterpoint2vAboveGuideRailEvaluation evaluate_counterpoint_2v_above_guide_rail(
    const VerticalSonorityAnalysis& analysis, bool is_strong_beat);

}  // namespace harmony_core::engine::counterpoint_policy_evaluator

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::counterpoint_policy_evaluator::Counterpoint2vAboveGuideRailEvaluation> {
  using T = harmony_core::engine::counterpoint_policy_evaluator::Counterpoint2vAboveGuideRailEvaluation;
  static constexpr std::string_view name = "struct Counterpoint2vAboveGuideRailEvaluation";
  static constexpr auto fields = std::make_tuple(
      field("hardBlock", &T::hardBlock), field("violations", &T::violations),
      field("melodyIsChordTone", &T::melodyIsChordTone), field("harmonyChordToneCount", &T::harmonyChordToneCount),
      field("requiredSupportAnchorCount", &T::requiredSupportAnchorCount),
      field("harmonySupportAnchorCount", &T::harmonySupportAnchorCount), field("hasRootSupport", &T::hasRootSupport),
      field("hasQualitySupport", &T::hasQualitySupport),
      field("alternateRootImplication", &T::alternateRootImplication),
      field("unsupportedHarmonyToneCount", &T::unsupportedHarmonyToneCount));
};

}  // namespace tsr::json
