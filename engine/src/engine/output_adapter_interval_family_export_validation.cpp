/*
 * Decides by preset name whether the export validation applies, then returns a result or nothing.
 * The validator relies on is_interval_family_preset for that choice.
 */
#include "engine/output_adapter_interval_family_export_validation.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_interval_family_export_validation {

bool is_interval_family_preset(std::optional<std::string_view> preset) {
  if (!preset) return false;
  // The match is exact and case-sensitive: "simple-harmony-3rds" belongs, "simple-harmony" does
  // not.
  return *preset == "open-harmony-3rds" || *preset == "simple-harmony-octaves-fifths" ||
         *preset == "simple-harmony-3rds" || *preset == "simple-harmony-6ths";
}

std::optional<IntervalFamilyExportValidationResult> validate_interval_family_final_export(
    const IntervalFamilyExportValidationInput& input) {
  TSR_PENDING("validate_interval_family_final_export");
  // An absent result means the validation does not apply, not that the export was rejected; a
  // missing preset also ends here.
  if (!is_interval_family_preset(input.preset)) return std::nullopt;
  return IntervalFamilyExportValidationResult{};  // accepted, no hard failure
}

}  // namespace harmony_core::engine::output_adapter_interval_family_export_validation
