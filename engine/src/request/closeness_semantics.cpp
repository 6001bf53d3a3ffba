/*
 * Turns the shared closeness number into a level name: up to 0.35 is "hug", from 0.65 "roomy", and
 * otherwise, or without a number, "normal".
 */
#include "request/closeness_semantics.hpp"

namespace harmony_core::engine::closeness_semantics {

std::string_view resolve_shared_closeness_ui_level(const SharedShapingIntent* shared) {
  if (shared == nullptr) return "normal";
  const auto it = shared->other.find("closeness");
  if (it == shared->other.end() || !it->second.is_number()) return "normal";
  const double closeness = it->second.as_double();
  if (closeness <= 0.35) return "hug";
  if (closeness >= 0.65) return "roomy";
  return "normal";
}

}  // namespace harmony_core::engine::closeness_semantics
