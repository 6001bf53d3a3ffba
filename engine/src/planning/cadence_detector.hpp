#pragma once
// Cadence planning: from the phrase boundaries, the melody and the scale,
// where cadences fall, which kind each is, the chords each requires and the
// beat from which its preparation starts.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "harmony_core/types.hpp"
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

// Scale pitch classes; the first element is the tonic.
using Scale = std::span<const double>;

// Beats per cadence chord when the caller gives none.
inline constexpr double kDefaultCadenceBeatsPerChord = 2.0;

// Plans one cadence at every "strong" boundary and at the last boundary.
// Never fails: an unusable `noteIndex` reads as pitch 0, an empty scale gives
// a major plan without tonic.
CadencePlanResult plan_cadences(std::span<const types::Note> melody, std::span<const PhraseBoundary> boundaries,
                                Scale scale, std::optional<double> beats_per_chord = std::nullopt);

// True when the minor third above the tonic is in the scale.
bool is_minor_scale(Scale scale);

// 1-based position in the scale of the first element with the pitch's class
// (measured from the tonic); 0 when there is none.
double get_scale_degree(Scale scale, double pitch);

// "PAC" for the last cadence boundary; otherwise by the degree of the
// phrase-final pitch.
std::string_view select_cadence_type(std::string_view boundary_type, std::size_t index, std::size_t count,
                                     Scale scale, double pitch);

// The chords a cadence type requires, in order; empty for an unknown type.
std::vector<std::string> get_cadence_chords(std::string_view cadence_type, bool is_minor);

// The cadence position less one step per chord before the last, not below 0;
// NaN stays NaN.
double calculate_preparation_start(std::string_view cadence_type, double position, double beats_per_chord);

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
