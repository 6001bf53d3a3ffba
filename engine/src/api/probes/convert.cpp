/*
 * Implements the finite-number check that probes run before engine calls, stopping at the first
 * bad value; an empty span passes.
 */
#include "api/probes/convert.hpp"

#include <cmath>
#include <string>

namespace harmony_core::api {

namespace {

std::string non_finite_text(double v) {
  // Has to come first: NaN compares false with 0 and would otherwise be reported as "-inf".
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "inf" : "-inf";
}

}  // namespace

tsr::Status assert_all_finite(std::string_view label, std::span<const double> values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (std::isfinite(values[i])) continue;
    return tsr::error(std::string(label) + ": non-finite f64 at index " + std::to_string(i) + " (" +
                      non_finite_text(values[i]) + ") — the JSON boundary is finite-only by contract");
  }
  return tsr::ok_status();
}

}  // namespace harmony_core::api
