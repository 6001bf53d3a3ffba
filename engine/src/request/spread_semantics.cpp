/*
 * Sorts the shared spread into three named levels and tests a preset against two fixed names; a
 * NaN spread fails both thresholds and gives "normal".
 */
#include "request/spread_semantics.hpp"

namespace harmony_core::engine::spread_semantics {

bool preset_supports_live_shared_spread(std::string_view preset) {
  return preset == "basic-triads" || preset == "smooth-pop-chords";
}

std::string_view resolve_shared_spread_ui_level(const SharedShapingIntent* shared) {
  const double spread = (shared != nullptr) ? shared->spread.value_or(0.5) : 0.5;
  if (spread <= 0.35) return "compact";
  if (spread >= 0.65) return "open";
  return "normal";
}

}  // namespace harmony_core::engine::spread_semantics
