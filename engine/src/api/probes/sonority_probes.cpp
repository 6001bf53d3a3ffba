#include "api/probes/sonority_probes.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/vertical_sonority_microscope.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::api::sonority_probes {

namespace vsm = engine::vertical_sonority_microscope;

namespace {

using Numbers = std::vector<double>;

std::string label(std::string_view probe, std::string_view argument) {
  return std::string(probe) + " " + std::string(argument);
}

tsr::Status finite(std::string_view probe, std::string_view argument, double value) {
  return assert_all_finite(label(probe, argument), std::span<const double>(&value, 1));
}

tsr::Status finite(std::string_view probe, std::string_view argument, const Numbers& values) {
  return assert_all_finite(label(probe, argument), values);
}

}  // namespace

// Every number that becomes a pitch class of the stack or of the planned
// chord is checked; the scale is only searched, so it is not.
ProbeResult vertical_sonority_microscope_analyze_vertical_sonority(tsr::json::Value input) {
  constexpr std::string_view probe = "verticalSonorityMicroscope.analyzeVerticalSonority";
  TSR_TRY(args, de<vsm::VerticalSonorityInput>(std::move(input)));
  const vsm::VerticalSonorityInput& record = std::get<0>(args);
  TSR_TRY_STATUS(finite(probe, "melodyPitch", record.melodyPitch));
  TSR_TRY_STATUS(finite(probe, "harmonyPitches", record.harmonyPitches));
  if (record.chordPitchClasses) TSR_TRY_STATUS(finite(probe, "chordPitchClasses", *record.chordPitchClasses));
  if (record.chordRoot) TSR_TRY_STATUS(finite(probe, "chordRoot", *record.chordRoot));
  return ser(vsm::analyze_vertical_sonority(record));
}

ProbeResult vertical_sonority_microscope_recognize_chord_from_pitch_classes(tsr::json::Value input) {
  constexpr std::string_view probe = "verticalSonorityMicroscope.recognizeChordFromPitchClasses";
  TSR_TRY(args, (de<Numbers, Numbers>(std::move(input))));
  const auto& [pitch_classes, support] = args;
  TSR_TRY_STATUS(finite(probe, "pitch classes", pitch_classes));
  TSR_TRY_STATUS(finite(probe, "support pitch classes", support));
  return ser(vsm::recognize_chord_from_pitch_classes(pitch_classes, support));
}

ProbeResult vertical_sonority_microscope_unique_pitch_classes(tsr::json::Value input) {
  TSR_TRY(args, de<Numbers>(std::move(input)));
  TSR_TRY_STATUS(finite("verticalSonorityMicroscope.uniquePitchClasses", "values", std::get<0>(args)));
  return ser(vsm::unique_pitch_classes(std::get<0>(args)));
}

// Only the first list is ordered; the second is only searched.
ProbeResult vertical_sonority_microscope_intersect_pitch_classes(tsr::json::Value input) {
  TSR_TRY(args, (de<Numbers, Numbers>(std::move(input))));
  const auto& [first, second] = args;
  TSR_TRY_STATUS(finite("verticalSonorityMicroscope.intersectPitchClasses", "first pitch classes", first));
  return ser(vsm::intersect_pitch_classes(first, second));
}

// No root, no identity tone.
ProbeResult vertical_sonority_microscope_resolve_chord_identity_support_pitch_class(tsr::json::Value input) {
  TSR_TRY(args, (de<std::optional<double>, std::optional<std::string>, Numbers>(std::move(input))));
  const auto& [root, quality, pitch_classes] = args;
  const std::optional<std::string_view> quality_view =
      quality ? std::optional<std::string_view>(*quality) : std::nullopt;
  return ser(
      vsm::resolve_chord_identity_support_pitch_class(root.has_value(), quality_view, pitch_classes, root.value_or(0)));
}

}  // namespace harmony_core::api::sonority_probes
