#pragma once
// The decision of the interval-family export reopen over a validation result.

#include <cstdint>
#include <string_view>

#include "families/intervals/output_adapter_interval_family_export_validation.hpp"

namespace harmony_core::engine::output_adapter_interval_family_reopen_policy {

using output_adapter_interval_family_export_validation::IntervalFamilyExportValidationResult;

enum class IntervalFamilyExportReopenDecision : std::uint8_t { Accept, LocalReopen, BoundedOverflowAccept, Preserve };

// "accept", "local-reopen", "bounded-overflow-accept", "preserve".
std::string_view reopen_decision_text(IntervalFamilyExportReopenDecision decision);

struct IntervalFamilyExportReopenOutcome {
  IntervalFamilyExportValidationResult validation;
  IntervalFamilyExportReopenDecision decision = IntervalFamilyExportReopenDecision::Accept;
  std::uint8_t repairedAtLevel = 0;
  friend bool operator==(const IntervalFamilyExportReopenOutcome&, const IntervalFamilyExportReopenOutcome&) = default;
};

// Accepted: "bounded-overflow-accept" when a warning code is
// "bounded_overflow_allowed", else "accept"; not accepted: "local-reopen".
IntervalFamilyExportReopenDecision reopen_decision(const IntervalFamilyExportValidationResult& result);

// A copy of the result with its decision and its own repaired level.
IntervalFamilyExportReopenOutcome apply_interval_family_export_reopen_policy(
    const IntervalFamilyExportValidationResult& result);

}  // namespace harmony_core::engine::output_adapter_interval_family_reopen_policy
