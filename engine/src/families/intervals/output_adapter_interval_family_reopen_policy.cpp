/*
 * Turns a finished validation result into a reopen decision and bundles both with the repaired
 * level. Nothing here reruns or alters the validation.
 */
#include "families/intervals/output_adapter_interval_family_reopen_policy.hpp"

#include <algorithm>

namespace harmony_core::engine::output_adapter_interval_family_reopen_policy {

std::string_view reopen_decision_text(IntervalFamilyExportReopenDecision decision) {
  switch (decision) {
    case IntervalFamilyExportReopenDecision::Accept:
      return "accept";
    case IntervalFamilyExportReopenDecision::LocalReopen:
      return "local-reopen";
    case IntervalFamilyExportReopenDecision::BoundedOverflowAccept:
      return "bounded-overflow-accept";
    case IntervalFamilyExportReopenDecision::Preserve:
      return "preserve";
  }
  // Reached only by a value outside the four enumerators, such as one made by a cast, which then
  // reads as preserve.
  return "preserve";
}

IntervalFamilyExportReopenDecision reopen_decision(const IntervalFamilyExportValidationResult& result) {
  // Rejection is tested before the warnings, so a rejected result stays a local reopen even when
  // it carries the overflow warning.
  if (!result.accepted) return IntervalFamilyExportReopenDecision::LocalReopen;
  const auto& codes = result.warningCodes;
  return std::find(codes.begin(), codes.end(), "bounded_overflow_allowed") != codes.end()
             ? IntervalFamilyExportReopenDecision::BoundedOverflowAccept
             : IntervalFamilyExportReopenDecision::Accept;
}

IntervalFamilyExportReopenOutcome apply_interval_family_export_reopen_policy(
    const IntervalFamilyExportValidationResult& result) {
  return {result, reopen_decision(result), result.repairedAtLevel};
}

}  // namespace harmony_core::engine::output_adapter_interval_family_reopen_policy
