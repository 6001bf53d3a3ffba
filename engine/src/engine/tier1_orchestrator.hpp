/*
 * Declares two plain records and, for each, a JSON definition that ties its members to key
 * strings. The two halves must be kept in step by hand: a member added to a struct is not among
 * the JSON fields until it is also added to the tuple. The defaulted equality, by contrast, takes
 * in a new member by itself.
 */
#pragma once
// Tier-1 planning driver: its configuration and records.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "tessiro/json/record.hpp"

namespace harmony_core::engine::tier1_orchestrator {

// The tier-1 configuration; every member optional.
struct Tier1Config {
  // Kept as a raw JSON value, so this type does not fix its inner shape.
  std::optional<tsr::json::Value> neural;
  std::optional<std::string> density;
  // Unset and 0 are different states, so test for presence before reading the number.
  std::optional<double> beatsPerChord;
  // Has three states: a bare test of the optional asks whether it is set, not whether it is true.
  std::optional<bool> useExtensions;
  std::optional<bool> picardyThird;
  // A free string, so the type itself accepts any text.
  std::optional<std::string> plannerMode;
  std::optional<bool> penalizeAlternateRootImplication;
  std::optional<bool> useRealizationAwareSubstitutions;
  std::optional<std::string> realizationAwareSubstitutionIntensity;
  friend bool operator==(const Tier1Config&, const Tier1Config&) = default;
};

// How the request's phrases were detected; copied into the telemetry.
struct RecordedPhraseDetection {
  std::string method;
  double confidence = 0;
  bool modelLoaded = false;
  friend bool operator==(const RecordedPhraseDetection&, const RecordedPhraseDetection&) = default;
};

}  // namespace harmony_core::engine::tier1_orchestrator

// The specialization stands outside harmony_core because it must be declared in a namespace that
// encloses the tsr::json template.
template <>
struct tsr::json::RecordDef<harmony_core::engine::tier1_orchestrator::Tier1Config> {
  using T = harmony_core::engine::tier1_orchestrator::Tier1Config;
  static constexpr std::string_view name = "struct Tier1Config";
  // Each key string is separate from the member's name, so renaming a member does not rename its
  // JSON key.
  static constexpr auto fields = std::make_tuple(
      field("neural", &T::neural), field("density", &T::density), field("beatsPerChord", &T::beatsPerChord),
      field("useExtensions", &T::useExtensions), field("picardyThird", &T::picardyThird),
      field("plannerMode", &T::plannerMode),
      field("penalizeAlternateRootImplication", &T::penalizeAlternateRootImplication),
      field("useRealizationAwareSubstitutions", &T::useRealizationAwareSubstitutions),
      field("realizationAwareSubstitutionIntensity", &T::realizationAwareSubstitutionIntensity));
};

template <>
struct tsr::json::RecordDef<harmony_core::engine::tier1_orchestrator::RecordedPhraseDetection> {
  using T = harmony_core::engine::tier1_orchestrator::RecordedPhraseDetection;
  static constexpr std::string_view name = "struct RecordedPhraseDetection";
  // The members are plain values here, so unlike the configuration this record cannot tell an
  // unset member from a default one.
  static constexpr auto fields = std::make_tuple(field("method", &T::method), field("confidence", &T::confidence),
                                                 field("modelLoaded", &T::modelLoaded));
};
