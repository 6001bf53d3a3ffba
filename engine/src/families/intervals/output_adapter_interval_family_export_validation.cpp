#include "families/intervals/output_adapter_interval_family_export_validation.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_interval_family_export_validation {

// Until the range rule is built every gap counts as attainable, so the
// filter keeps the contract's list and the validation skips its other-side rule.
bool is_preferred_role_gap_attainable(std::size_t, std::string_view, const VoiceCeilingFn*, std::optional<double>,
                                      double, double, std::optional<double>, std::optional<double>, bool) {
  TSR_PENDING("is_preferred_role_gap_attainable");
  return true;
}

std::vector<double> attainable_role_gaps(std::span<const double> gaps, std::size_t voice_index, std::string_view side,
                                         const VoiceCeilingFn* ceiling, std::optional<double> bass_voice_index,
                                         double melody_pitch, std::optional<double> bass_floor,
                                         std::optional<double> upper_floor) {
  std::vector<double> kept;
  for (double g : gaps)
    if (is_preferred_role_gap_attainable(voice_index, side, ceiling, bass_voice_index, melody_pitch, g, bass_floor,
                                         upper_floor, false))
      kept.push_back(g);
  return kept;
}

bool is_interval_family_preset(std::optional<std::string_view> preset) {
  if (!preset) return false;
  return *preset == "open-harmony-3rds" || *preset == "simple-harmony-octaves-fifths" ||
         *preset == "simple-harmony-3rds" || *preset == "simple-harmony-6ths";
}

std::optional<IntervalFamilyExportValidationResult> validate_interval_family_final_export(
    const IntervalFamilyExportValidationInput& input) {
  TSR_PENDING("validate_interval_family_final_export");
  if (!is_interval_family_preset(input.preset)) return std::nullopt;
  return IntervalFamilyExportValidationResult{};  // accepted, no hard failure
}


}  // namespace harmony_core::engine::output_adapter_interval_family_export_validation
