#include "families/intervals/output_adapter_interval_family_export_validation_reopen.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_interval_family_export_validation_reopen {

IntervalFamilyExportReopenResult apply_interval_family_export_validation_reopen(
    const IntervalFamilyExportValidationResult& validation, const IntervalFamilyExportReopenArgs&,
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t) {
  TSR_PENDING("apply_interval_family_export_validation_reopen");
  return {{}, validation};
}

}  // namespace harmony_core::engine::output_adapter_interval_family_export_validation_reopen
