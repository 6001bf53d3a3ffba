/*
 * Looks up fixed lists of melody gaps, choosing by voice count first and then by placement and
 * role. The spans returned point at constants with static storage, so a caller may keep them.
 */
#include "families/intervals/output_adapter_classic_harmony_3rds_contract.hpp"

namespace harmony_core::engine::output_adapter_classic_harmony_3rds_contract {

namespace {

constexpr double kThirds[] = {3, 4};
constexpr double kThirdsFourth[] = {3, 4, 5};
constexpr double kThirdsSixths[] = {3, 4, 7, 8, 9};
// The first three gaps come back one and two octaves wider: 3 + 12 = 15 and 3 + 24 = 27.
constexpr double kBothGaps[] = {3, 4, 5, 15, 16, 17, 27, 28, 29};
constexpr double kOuterGaps[] = {7, 8, 9};
constexpr double kBelowGaps[] = {3, 4, 15};
constexpr double kAboveGaps[] = {3, 4, 15, 16, 27, 28};

bool one_side(std::string_view placement) { return placement == "above" || placement == "below"; }

}  // namespace

GapList resolve_classic_harmony_3rds_role_classes(std::string_view placement, double voice_count) {
  // One voice gets thirds for any placement, even an unknown one; two voices on the same side get
  // no answer here.
  if (voice_count == 1) return kThirds;
  if (placement == "both") return kThirdsFourth;
  return std::nullopt;
}

GapList resolve_classic_harmony_3rds_allowed_classes(std::string_view placement, double voice_count) {
  if (voice_count == 1) {
    if (one_side(placement) || placement == "both") return kThirds;
    return std::nullopt;
  }
  if (voice_count == 2) {
    if (placement == "both") return kThirdsFourth;
    if (one_side(placement)) return kThirdsSixths;
  }
  return std::nullopt;
}

GapList resolve_classic_harmony_3rds_role_absolute_gaps(std::string_view placement, std::string_view role_side,
                                                        bool pair_role, double voice_count, double role_index) {
  if (voice_count == 1) {
    if (placement == "above" && role_side == "above") return kAboveGaps;
    if (placement == "below" && role_side == "below") return kBelowGaps;
    return kThirds;
  }
  if (voice_count != 2) return std::nullopt;
  if (placement == "both") return kBothGaps;
  // A same-side pair needs the matching side, `pair_role` and index 0 or 1; otherwise the result
  // is none.
  if (one_side(placement) && role_side == placement && pair_role) {
    if (role_index == 0) return kThirds;
    if (role_index == 1) return kOuterGaps;
  }
  return std::nullopt;
}

}  // namespace harmony_core::engine::output_adapter_classic_harmony_3rds_contract
