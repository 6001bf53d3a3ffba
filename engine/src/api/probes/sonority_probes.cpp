/*
 * Exposes the analysis of vertical sonorities, chord alternatives, blocked melody tones, export
 * windows and exported placement as separate calls. Each probe decodes its arguments, runs one
 * analysis function and serializes the result. Some probes put a finiteness check between decoding
 * and running, and the first failing check ends the call with its error, so the analysis never
 * sees those values. Arguments left unchecked go to the analysis as decoded. Nothing is shared
 * between calls except the small helpers that label and run the checks.
 */
#include "api/probes/sonority_probes.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/chordal_melody_blockers.hpp"
#include "analysis/exported_placement_truth.hpp"
#include "analysis/final_export_windowing.hpp"
#include "planning/vertical_sonority_analyzer.hpp"
#include "analysis/vertical_sonority_microscope.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::api::sonority_probes {

namespace vsm = engine::vertical_sonority_microscope;

namespace {

using Numbers = std::vector<double>;

// Joins probe and argument with a space, as in "verticalSonorityMicroscope.uniquePitchClasses
// values", so that a failed check can be traced to one argument of one probe.
std::string label(std::string_view probe, std::string_view argument) {
  return std::string(probe) + " " + std::string(argument);
}

// Wraps the single number as a span of length one to reuse the list check. The span points at this
// function's own parameter and is valid only during the call.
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
  // A reference into the decoded tuple, which lives until the probe returns; nothing is copied.
  const vsm::VerticalSonorityInput& record = std::get<0>(args);
  // The checks run in this order, so when several arguments are bad the error names the earliest
  // one.
  TSR_TRY_STATUS(finite(probe, "melodyPitch", record.melodyPitch));
  TSR_TRY_STATUS(finite(probe, "harmonyPitches", record.harmonyPitches));
  // The planned chord and its root are optional. Each is dereferenced only when present, and an
  // absent one is left for the analyzer to handle.
  if (record.chordPitchClasses) TSR_TRY_STATUS(finite(probe, "chordPitchClasses", *record.chordPitchClasses));
  if (record.chordRoot) TSR_TRY_STATUS(finite(probe, "chordRoot", *record.chordRoot));
  return ser(vsm::analyze_vertical_sonority(record));
}

ProbeResult vertical_sonority_microscope_recognize_chord_from_pitch_classes(tsr::json::Value input) {
  constexpr std::string_view probe = "verticalSonorityMicroscope.recognizeChordFromPitchClasses";
  TSR_TRY(args, (de<Numbers, Numbers>(std::move(input))));
  const auto& [pitch_classes, support] = args;
  // Both lists are checked here, each under its own label, whereas the intersection probe below
  // checks only its first list.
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
  // A non-finite number in the second list raises no error here; the list is passed on as it is.
  TSR_TRY_STATUS(finite("verticalSonorityMicroscope.intersectPitchClasses", "first pitch classes", first));
  return ser(vsm::intersect_pitch_classes(first, second));
}

// No root, no identity tone.
ProbeResult vertical_sonority_microscope_resolve_chord_identity_support_pitch_class(tsr::json::Value input) {
  TSR_TRY(args, (de<std::optional<double>, std::optional<std::string>, Numbers>(std::move(input))));
  const auto& [root, quality, pitch_classes] = args;
  // The view borrows the string inside the argument tuple, so it stays valid through the call
  // below. A null quality remains null.
  const std::optional<std::string_view> quality_view =
      quality ? std::optional<std::string_view>(*quality) : std::nullopt;
  // Presence travels as a separate flag because 0 is itself a pitch class: with the filler 0
  // alone, a null root would look the same as a root of 0.
  return ser(
      vsm::resolve_chord_identity_support_pitch_class(root.has_value(), quality_view, pitch_classes, root.value_or(0)));
}

ProbeResult vertical_sonority_analyzer_resolve_preset_substitution_intensity(tsr::json::Value input) {
  TSR_TRY(args, de<std::string>(std::move(input)));
  // The resolved intensity is turned into an owning string before it is serialized.
  return ser(std::string(engine::vertical_sonority_analyzer::resolve_preset_substitution_intensity(std::get<0>(args))));
}

// The tonic becomes the pitch classes that are ordered, so it must be finite.
ProbeResult vertical_sonority_analyzer_suggest_preset_chord_alternatives(tsr::json::Value input) {
  TSR_TRY(args, de<engine::vertical_sonority_analyzer::PresetChordAlternativeInput>(std::move(input)));
  const auto& record = std::get<0>(args);
  // Only the tonic is checked; the remaining fields of the record are passed on as decoded.
  TSR_TRY_STATUS(finite("verticalSonorityAnalyzer.suggestPresetChordAlternatives", "tonicPitchClass",
                        record.tonicPitchClass));
  return ser(engine::vertical_sonority_analyzer::suggest_preset_chord_alternatives(record));
}

// The whole record is the single argument, and it reaches the blocker test without a finiteness
// check.
ProbeResult chordal_melody_blockers_is_chordal_melody_blocked_pitch_class(tsr::json::Value input) {
  TSR_TRY(args, de<engine::chordal_melody_blockers::ChordalMelodyBlockedPitchClassArgs>(std::move(input)));
  return ser(engine::chordal_melody_blockers::is_chordal_melody_blocked_pitch_class(std::get<0>(args)));
}

ProbeResult final_export_windowing_build_final_export_windows(tsr::json::Value input) {
  TSR_TRY(args, de<engine::final_export_windowing::BuildFinalExportWindowsProbeInput>(std::move(input)));
  return ser(engine::final_export_windowing::build_final_export_windows_probe(std::get<0>(args)));
}

// The index is cut toward zero (saturating); a negative one is past the melody.
ProbeResult final_export_windowing_get_melody_window_end(tsr::json::Value input) {
  TSR_TRY(args, (de<std::vector<types::Note>, double>(std::move(input))));
  const auto& [melody, index] = args;
  // Cutting toward zero makes 2.7 index 2 and -0.5 index 0, so only values of -1 and below count
  // as negative. Saturation keeps a huge value such as 1e300 at the largest integer, where a plain
  // cast would be undefined.
  const std::int64_t i = tsr::saturating_cast<std::int64_t>(index);
  // Has to come before the unsigned cast below, which would turn -1 into an enormous index.
  if (i < 0) return ser(0.0);
  return ser(engine::final_export_windowing::get_melody_window_end(melody, static_cast<std::size_t>(i)));
}

namespace ept = engine::exported_placement_truth;

ProbeResult exported_placement_truth_get_exported_melody_pitch_at_beat(tsr::json::Value input) {
  TSR_TRY(args, (de<std::vector<ept::PlacementNote>, double>(std::move(input))));
  // The beat is used as decoded, fractions included; unlike the window index above, it is not cut
  // to an integer.
  const auto& [melody, beat] = args;
  return ser(ept::get_exported_melody_pitch_at_beat(melody, beat));
}

ProbeResult exported_placement_truth_get_exported_voice_placement_stats(tsr::json::Value input) {
  TSR_TRY(args, (de<std::vector<ept::PlacementNote>, std::vector<ept::PlacementNote>>(std::move(input))));
  // The voice comes first and the melody second. Both are lists of the same note type, so a swap
  // would compile and measure the melody against the voice.
  const auto& [voice, melody] = args;
  return ser(ept::get_exported_voice_placement_stats(voice, melody));
}

ProbeResult exported_placement_truth_resolve_exported_placement_truth(tsr::json::Value input) {
  TSR_TRY(args, (de<std::vector<ept::PlacementNote>, std::vector<ept::PlacementVoice>>(std::move(input))));
  // Here the melody comes first, the reverse of the stats probe above, and the voices follow as a
  // list of their own type.
  const auto& [melody, voices] = args;
  return ser(ept::resolve_exported_placement_truth(melody, voices));
}

ProbeResult exported_placement_truth_resolve_exported_voice_placement(tsr::json::Value input) {
  TSR_TRY(args, de<std::optional<ept::ExportedPlacementStats>>(std::move(input)));
  // Null is a valid argument: the optional is passed on whole, so the resolver itself decides the
  // placement of a voice without stats.
  return ser(ept::resolve_exported_voice_placement(std::get<0>(args)));
}

}  // namespace harmony_core::api::sonority_probes
