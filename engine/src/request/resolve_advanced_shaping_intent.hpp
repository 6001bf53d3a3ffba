#pragma once
// The user's coarse shaping settings as they arrive in a request
// (`advancedShaping`): plain numbers that the shaping rules turn into levels.

#include <optional>
#include <string_view>
#include <tuple>

#include "tessiro/json/record.hpp"

namespace harmony_core::engine::resolve_advanced_shaping_intent {

using tsr::json::Value;
using tsr::json::ValueMap;

struct SharedActivityIntent {
  std::optional<double> coverageDensity;
  std::optional<double> refreshRate;
  ValueMap other;
  friend bool operator==(const SharedActivityIntent&, const SharedActivityIntent&) = default;
};

struct SharedShapingIntent {
  std::optional<SharedActivityIntent> activity;
  std::optional<double> spread;
  ValueMap other;  // `closeness` lives here
  friend bool operator==(const SharedShapingIntent&, const SharedShapingIntent&) = default;
};

struct ResolvedAdvancedShapingIntent {
  SharedShapingIntent shared;  // absent: an empty intent; null is refused
  std::optional<Value> presetSpecific;  // carried through unread
  friend bool operator==(const ResolvedAdvancedShapingIntent&, const ResolvedAdvancedShapingIntent&) = default;
};

// The shared intent of a request's optional shaping intent, or null when the
// request carries none (the form the shaping rules take).
inline const SharedShapingIntent* shared_of(const std::optional<ResolvedAdvancedShapingIntent>& intent) {
  return intent ? &intent->shared : nullptr;
}

}  // namespace harmony_core::engine::resolve_advanced_shaping_intent

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::resolve_advanced_shaping_intent::SharedActivityIntent> {
  using T = harmony_core::engine::resolve_advanced_shaping_intent::SharedActivityIntent;
  static constexpr std::string_view name = "struct SharedActivityIntent";
  static constexpr auto fields =
      std::make_tuple(field("coverageDensity", &T::coverageDensity), field("refreshRate", &T::refreshRate));
  static constexpr auto extra = &T::other;
};

template <>
struct RecordDef<harmony_core::engine::resolve_advanced_shaping_intent::SharedShapingIntent> {
  using T = harmony_core::engine::resolve_advanced_shaping_intent::SharedShapingIntent;
  static constexpr std::string_view name = "struct SharedShapingIntent";
  static constexpr auto fields = std::make_tuple(field("activity", &T::activity), field("spread", &T::spread));
  static constexpr auto extra = &T::other;
};

template <>
struct RecordDef<harmony_core::engine::resolve_advanced_shaping_intent::ResolvedAdvancedShapingIntent> {
  using T = harmony_core::engine::resolve_advanced_shaping_intent::ResolvedAdvancedShapingIntent;
  static constexpr std::string_view name = "struct ResolvedAdvancedShapingIntent";
  static constexpr auto fields =
      std::make_tuple(defaulted_field("shared", &T::shared), field("presetSpecific", &T::presetSpecific));
};

}  // namespace tsr::json
