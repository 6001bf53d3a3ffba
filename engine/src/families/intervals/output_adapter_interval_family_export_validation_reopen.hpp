#pragma once
// The bounded reopen of a rejected interval-family export: re-runs the
// configuration's passes and keeps the best state.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "families/intervals/output_adapter_interval_family_export_validation.hpp"

namespace harmony_core::engine::output_adapter_interval_family_export_validation_reopen {

using output_adapter_interval_family_export_validation::IntervalFamilyExportValidationInput;
using output_adapter_interval_family_export_validation::IntervalFamilyExportValidationResult;

// The reopen's arguments, borrowed for one call.
struct IntervalFamilyExportReopenArgs {
  IntervalFamilyExportValidationInput validation;  // the values of the validation
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<double> tonic;
  double harmonyMaxAboveStrictParallel = 0;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
};

struct IntervalFamilyExportReopenResult {
  std::string decision;
  std::optional<IntervalFamilyExportValidationResult> validation;
};

IntervalFamilyExportReopenResult apply_interval_family_export_validation_reopen(
    const IntervalFamilyExportValidationResult& validation, const IntervalFamilyExportReopenArgs& args,
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count);

}  // namespace harmony_core::engine::output_adapter_interval_family_export_validation_reopen
