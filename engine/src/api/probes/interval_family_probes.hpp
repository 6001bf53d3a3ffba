#pragma once
// Probes of the interval-family contract: the classes and gaps a voice role
// may take, and the gaps it should prefer at one melody note.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/probes/convert.hpp"

namespace harmony_core::api::interval_family_probe {

// One voice role of an interval-family configuration.
struct RoleArgs {
  std::string preset;
  std::string placement;
  double voiceCount = 0;
  std::optional<double> voiceIndex;  // read, not used
  std::string canonicalDir;
  std::optional<double> sameDirRoleIndex;
  std::optional<std::string> openThirdsOrientation;
};

// [RoleArgs] -> interval classes, or null.
ProbeResult output_adapter_interval_family_contract_resolve_interval_family_role_classes(tsr::json::Value input);
// [RoleArgs] -> absolute gaps, or null.
ProbeResult output_adapter_interval_family_contract_resolve_interval_family_role_absolute_gaps(
    tsr::json::Value input);

}  // namespace harmony_core::api::interval_family_probe

namespace harmony_core::api::interval_family_preferred_probe {

// One voice role at one melody note.
struct PreferredRoleGapsArgs {
  std::string preset;
  std::string placement;
  double voiceCount = 0;
  double melodyPitch = 0;
  std::optional<std::vector<double>> scalePitchClasses;
  std::optional<std::vector<double>> chordPitchClasses;
  std::string canonicalDir;
  std::optional<double> sameDirRoleIndex;
  std::optional<std::string> openThirdsOrientation;
};

// [PreferredRoleGapsArgs] -> preferred absolute gaps, or null.
ProbeResult output_adapter_interval_family_contract_resolve_interval_family_preferred_role_absolute_gaps(
    tsr::json::Value input);

}  // namespace harmony_core::api::interval_family_preferred_probe

namespace tsr::json {

template <>
struct RecordDef<harmony_core::api::interval_family_probe::RoleArgs> {
  using T = harmony_core::api::interval_family_probe::RoleArgs;
  static constexpr std::string_view name = "struct RoleArgs";
  static constexpr auto fields =
      std::make_tuple(field("preset", &T::preset), field("placement", &T::placement),
                      field("voiceCount", &T::voiceCount), field("voiceIndex", &T::voiceIndex),
                      field("canonicalDir", &T::canonicalDir), field("sameDirRoleIndex", &T::sameDirRoleIndex),
                      field("openThirdsOrientation", &T::openThirdsOrientation));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::api::interval_family_preferred_probe::PreferredRoleGapsArgs> {
  using T = harmony_core::api::interval_family_preferred_probe::PreferredRoleGapsArgs;
  static constexpr std::string_view name = "struct PreferredRoleGapsArgs";
  static constexpr auto fields = std::make_tuple(
      field("preset", &T::preset), field("placement", &T::placement), field("voiceCount", &T::voiceCount),
      field("melodyPitch", &T::melodyPitch), field("scalePitchClasses", &T::scalePitchClasses),
      field("chordPitchClasses", &T::chordPitchClasses), field("canonicalDir", &T::canonicalDir),
      field("sameDirRoleIndex", &T::sameDirRoleIndex), field("openThirdsOrientation", &T::openThirdsOrientation));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
