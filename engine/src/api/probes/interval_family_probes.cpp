/*
 * Decodes one voice role from JSON and asks the interval-family contract which classes or gaps it
 * allows or prefers. The rules live in the contract; this code only unpacks the record and lines
 * its fields up with the contract's parameters.
 */
#include "api/probes/interval_family_probes.hpp"

#include <span>
#include <utility>

#include "families/intervals/output_adapter_interval_family_contract.hpp"

namespace harmony_core::api {

namespace contract = engine::output_adapter_interval_family_contract;

namespace {

// Keeps an absent list apart from an empty one, which becomes a present span of length 0. The span
// borrows the vector's storage, so the decoded arguments must outlive its use.
std::optional<std::span<const double>> view(const std::optional<std::vector<double>>& list) {
  if (!list) return std::nullopt;
  return std::span<const double>(*list);
}

}  // namespace

namespace interval_family_probe {

ProbeResult output_adapter_interval_family_contract_resolve_interval_family_role_classes(tsr::json::Value input) {
  TSR_TRY(args, de<RoleArgs>(std::move(input)));
  const RoleArgs& a = std::get<0>(args);
  return ser(contract::resolve_interval_family_role_classes(a.preset, a.placement, a.canonicalDir, a.voiceCount,
                                                            a.sameDirRoleIndex, a.openThirdsOrientation));
}

ProbeResult output_adapter_interval_family_contract_resolve_interval_family_role_absolute_gaps(
    tsr::json::Value input) {
  TSR_TRY(args, de<RoleArgs>(std::move(input)));
  const RoleArgs& a = std::get<0>(args);
  return ser(contract::resolve_interval_family_role_absolute_gaps(a.preset, a.placement, a.canonicalDir, a.voiceCount,
                                                                  a.sameDirRoleIndex, a.openThirdsOrientation));
}

}  // namespace interval_family_probe

namespace interval_family_preferred_probe {

ProbeResult output_adapter_interval_family_contract_resolve_interval_family_preferred_role_absolute_gaps(
    tsr::json::Value input) {
  TSR_TRY(args, de<PreferredRoleGapsArgs>(std::move(input)));
  const PreferredRoleGapsArgs& a = std::get<0>(args);
  // The order differs from the record's: melodyPitch follows voiceCount there but comes last here.
  // Several of these are plain numbers, so check positions by name when changing either side.
  return ser(contract::resolve_interval_family_preferred_role_absolute_gaps(
      a.preset, a.placement, a.voiceCount, view(a.scalePitchClasses), view(a.chordPitchClasses), a.canonicalDir,
      a.sameDirRoleIndex, a.openThirdsOrientation, a.melodyPitch));
}

}  // namespace interval_family_preferred_probe

}  // namespace harmony_core::api
