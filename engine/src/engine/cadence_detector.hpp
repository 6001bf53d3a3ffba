#pragma once
// Cadence planning: the phrase boundaries it reads and the cadence plan it
// produces.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"

namespace harmony_core::engine::cadence_detector {

// One phrase end, supplied by the caller.
struct PhraseBoundary {
  double noteIndex = 0;  // index of the melody note that ends the phrase
  double position = 0;   // beat position of the boundary
  std::string type;      // "strong", or any weaker boundary text
  friend bool operator==(const PhraseBoundary&, const PhraseBoundary&) = default;
};

// One planned cadence.
struct CadencePlan {
  double position = 0;
  std::string type;  // "PAC", "HC", "DC" or "PC"
  double preparationStart = 0;
  std::vector<std::string> requiredChords;
  friend bool operator==(const CadencePlan&, const CadencePlan&) = default;
};

struct CadencePlanResult {
  std::vector<CadencePlan> cadences;  // in boundary order
  bool isMinor = false;
  std::optional<double> tonic;  // first scale element; absent for an empty scale
  friend bool operator==(const CadencePlanResult&, const CadencePlanResult&) = default;
};

}  // namespace harmony_core::engine::cadence_detector

template <>
struct tsr::json::RecordDef<harmony_core::engine::cadence_detector::PhraseBoundary> {
  using T = harmony_core::engine::cadence_detector::PhraseBoundary;
  static constexpr std::string_view name = "struct PhraseBoundary";
  static constexpr auto fields =
      std::make_tuple(field("noteIndex", &T::noteIndex), field("position", &T::position), field("type", &T::type));
};

template <>
struct tsr::json::RecordDef<harmony_core::engine::cadence_detector::CadencePlan> {
  using T = harmony_core::engine::cadence_detector::CadencePlan;
  static constexpr std::string_view name = "struct CadencePlan";
  static constexpr auto fields =
      std::make_tuple(field("position", &T::position), field("type", &T::type),
                      field("preparationStart", &T::preparationStart), field("requiredChords", &T::requiredChords));
};

template <>
struct tsr::json::RecordDef<harmony_core::engine::cadence_detector::CadencePlanResult> {
  using T = harmony_core::engine::cadence_detector::CadencePlanResult;
  static constexpr std::string_view name = "struct CadencePlanResult";
  static constexpr auto fields =
      std::make_tuple(field("cadences", &T::cadences), field("isMinor", &T::isMinor), field("tonic", &T::tonic));
};

// ---- Cadence planning ----

#include "harmony_core/types.hpp"

namespace harmony_core::engine::cadence_detector {

// Plans one cadence per phrase boundary; `beats_per_chord` absent means 2.
CadencePlanResult plan_cadences(const std::vector<types::Note>& melody, const std::vector<PhraseBoundary>& phrases,
                                const std::vector<double>& scale_pitch_classes,
                                std::optional<double> beats_per_chord);

}  // namespace harmony_core::engine::cadence_detector
