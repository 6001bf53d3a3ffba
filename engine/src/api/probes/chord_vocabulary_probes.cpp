#include "api/probes/chord_vocabulary_probes.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/chord_function_library.hpp"
#include "engine/chord_prior.hpp"
#include "engine/chord_substitutions.hpp"

namespace harmony_core::api::chord_vocabulary_probes {

namespace cfl = engine::chord_function_library;
namespace prior = engine::chord_prior;
namespace subs = engine::chord_substitutions;

namespace {

using Numbers = std::vector<double>;

ProbeResult text(std::string_view s) { return tsr::json::Value(s); }

ProbeResult texts(const std::vector<std::string_view>& list) {
  tsr::json::Array out;
  out.reserve(list.size());
  for (const std::string_view s : list) out.emplace_back(s);
  return tsr::json::Value(std::move(out));
}

std::optional<cfl::Scale> scale_of(const std::optional<Numbers>& scale) {
  if (!scale) return std::nullopt;
  return cfl::Scale(*scale);
}

}  // namespace

ProbeResult chord_function_library_get_chord_tones(tsr::json::Value input) {
  TSR_TRY(args, (de<std::string, double>(std::move(input))));
  const auto& [symbol, tonic] = args;
  return ser(cfl::get_chord_tones(symbol, tonic));
}

// The scale restricts the list only when the tonic is given as well.
ProbeResult chord_function_library_get_available_chords(tsr::json::Value input) {
  TSR_TRY(args, (de<bool, std::optional<double>, std::optional<Numbers>, bool>(std::move(input))));
  const auto& [minor, tonic, scale, allow_chromatic] = args;
  return texts(
      cfl::get_available_chords(minor, tonic.has_value(), scale_of(scale), allow_chromatic, tonic.value_or(0)));
}

ProbeResult chord_function_library_get_harmonic_function(tsr::json::Value input) {
  TSR_TRY(args, de<std::string>(std::move(input)));
  return text(cfl::get_harmonic_function(std::get<0>(args)));
}

ProbeResult chord_function_library_get_seventh_chord(tsr::json::Value input) {
  TSR_TRY(args, de<std::string>(std::move(input)));
  return text(cfl::get_seventh_chord(std::get<0>(args)));
}

ProbeResult chord_function_library_chord_degree_to_extended(tsr::json::Value input) {
  TSR_TRY(args, de<std::string>(std::move(input)));
  return text(cfl::chord_degree_to_extended(std::get<0>(args)));
}

ProbeResult chord_function_library_is_seventh_chord(tsr::json::Value input) {
  TSR_TRY(args, de<std::string>(std::move(input)));
  return ser(cfl::is_seventh_chord(std::get<0>(args)));
}

ProbeResult chord_function_library_normalize_pitch_class(tsr::json::Value input) {
  TSR_TRY(args, de<double>(std::move(input)));
  return ser(cfl::normalize_pitch_class(std::get<0>(args)));
}

ProbeResult chord_function_library_is_chord_compatible_with_scale(tsr::json::Value input) {
  TSR_TRY(args, (de<std::string, double, Numbers>(std::move(input))));
  const auto& [symbol, tonic, scale] = args;
  return ser(cfl::is_chord_compatible_with_scale(symbol, scale, tonic));
}

// The replacement search measures root distances from the tonic, which has
// no answer for a tonic that is not a finite number: that is refused.
ProbeResult chord_function_library_resolve_scale_compatible_chord(tsr::json::Value input) {
  TSR_TRY(args, (de<std::string, bool, double, Numbers, bool>(std::move(input))));
  const auto& [symbol, minor, tonic, scale, allow_chromatic] = args;
  TSR_TRY_STATUS(
      assert_all_finite("chordFunctionLibrary.resolveScaleCompatibleChord tonic", std::span<const double>(&tonic, 1)));
  return text(cfl::resolve_scale_compatible_chord(symbol, minor, scale, allow_chromatic, tonic));
}

// The scale check applies only when the tonic is given as well.
ProbeResult chord_function_library_apply_chord_complexity(tsr::json::Value input) {
  TSR_TRY(args, (de<std::string, bool, std::optional<double>, std::optional<Numbers>, bool>(std::move(input))));
  const auto& [symbol, use_sevenths, tonic, scale, allow_chromatic] = args;
  return text(cfl::apply_chord_complexity(symbol, use_sevenths, tonic.has_value(), scale_of(scale), tonic.value_or(0),
                                          allow_chromatic));
}

ProbeResult chord_function_library_get_chord_tone_role(tsr::json::Value input) {
  TSR_TRY(args, (de<double, Numbers>(std::move(input))));
  const auto& [pitch, chord_tones] = args;
  return text(cfl::get_chord_tone_role(chord_tones, pitch));
}

ProbeResult chord_substitutions_get_substitutions(tsr::json::Value input) {
  TSR_TRY(args, (de<std::string, bool, std::string>(std::move(input))));
  const auto& [symbol, minor, intensity] = args;
  return texts(subs::get_substitutions(symbol, minor, intensity));
}

ProbeResult chord_substitutions_get_substitution_pitch_classes(tsr::json::Value input) {
  TSR_TRY(args, (de<std::string, double, bool>(std::move(input))));
  const auto& [symbol, tonic, minor] = args;
  return ser(subs::get_substitution_pitch_classes(symbol, minor, tonic));
}

ProbeResult chord_prior_chord_strength_score(tsr::json::Value input) {
  TSR_TRY(args, de<prior::PriorChord>(std::move(input)));
  return ser(prior::chord_strength_score(std::get<0>(args)));
}

ProbeResult chord_prior_chord_transition_score(tsr::json::Value input) {
  TSR_TRY(args, (de<prior::PriorChord, prior::PriorChord>(std::move(input))));
  const auto& [from, to] = args;
  return ser(prior::chord_transition_score(from, to));
}

}  // namespace harmony_core::api::chord_vocabulary_probes
