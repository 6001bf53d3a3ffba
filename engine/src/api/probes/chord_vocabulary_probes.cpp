/*
 * Exposes the chord vocabulary, substitution, prior, melodic and risk-screen operations to JSON
 * callers. Each function decodes its argument array, rearranges the values into the engine's
 * parameter order where that differs, and encodes the result. Probes whose computation cannot take
 * a non-finite number check for it after decoding and before the engine call. The small helpers at
 * the top cover string answers, optional scales and the tonic check. No state is kept between
 * calls.
 */
#include "api/probes/chord_vocabulary_probes.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/probes/dependency_context.hpp"
#include "harmony_core/types.hpp"
#include "planning/chord_function_library.hpp"
#include "planning/chord_prior.hpp"
#include "planning/chord_substitutions.hpp"
#include "planning/melodic_chord_implication.hpp"
#include "planning/melodic_harmonic_alignment.hpp"
#include "planning/realization_risk_screen.hpp"
#include "planning/tier1_chord_pool_policy.hpp"

namespace harmony_core::api::chord_vocabulary_probes {

namespace cfl = engine::chord_function_library;
namespace prior = engine::chord_prior;
namespace subs = engine::chord_substitutions;
namespace mci = engine::melodic_chord_implication;
namespace risk = engine::realization_risk_screen;
namespace pool = engine::tier1_chord_pool_policy;
namespace deps = dependency_context;

namespace {

using Numbers = std::vector<double>;
using Melody = std::vector<types::Note>;

// Views the single number as a one-element span so that the shared check can serve it. A failure
// therefore reports index 0, as in "<probe> tonic: non-finite f64 at index 0 (NaN)".
tsr::Status finite_tonic(std::string_view probe, double tonic) {
  return assert_all_finite(std::string(probe) + " tonic", std::span<const double>(&tonic, 1));
}

ProbeResult text(std::string_view s) { return tsr::json::Value(s); }

// Keeps the engine's order, and an empty list becomes an empty array, not null.
ProbeResult texts(const std::vector<std::string_view>& list) {
  tsr::json::Array out;
  out.reserve(list.size());
  for (const std::string_view s : list) out.emplace_back(s);
  return tsr::json::Value(std::move(out));
}

// Keeps a missing scale apart from an empty one: null stays absent, while [] becomes a scale built
// from no values.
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
  // The flag and the number travel separately because 0 is itself a valid tonic. A null tonic is
  // passed as false with 0, a tonic of 0 as true with 0, so only the flag tells them apart.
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
  // The scale goes before the tonic here, unlike in the JSON array.
  return ser(cfl::is_chord_compatible_with_scale(symbol, scale, tonic));
}

// The replacement search measures root distances from the tonic, which has
// no answer for a tonic that is not a finite number: that is refused.
ProbeResult chord_function_library_resolve_scale_compatible_chord(tsr::json::Value input) {
  TSR_TRY(args, (de<std::string, bool, double, Numbers, bool>(std::move(input))));
  const auto& [symbol, minor, tonic, scale, allow_chromatic] = args;
  // Must come before the search, so that a bad tonic answers with the finite-only text and the
  // search never sees it.
  TSR_TRY_STATUS(
      assert_all_finite("chordFunctionLibrary.resolveScaleCompatibleChord tonic", std::span<const double>(&tonic, 1)));
  // The tonic moves from third place in the input to last. Since bool and double convert to each
  // other silently, exchanging it with the chromatic flag would compile and give wrong answers.
  return text(cfl::resolve_scale_compatible_chord(symbol, minor, scale, allow_chromatic, tonic));
}

// The scale check applies only when the tonic is given as well.
ProbeResult chord_function_library_apply_chord_complexity(tsr::json::Value input) {
  TSR_TRY(args, (de<std::string, bool, std::optional<double>, std::optional<Numbers>, bool>(std::move(input))));
  const auto& [symbol, use_sevenths, tonic, scale, allow_chromatic] = args;
  // As with the list of available chords, a null tonic is sent as false plus a placeholder 0 that
  // carries no meaning by itself.
  return text(cfl::apply_chord_complexity(symbol, use_sevenths, tonic.has_value(), scale_of(scale), tonic.value_or(0),
                                          allow_chromatic));
}

ProbeResult chord_function_library_get_chord_tone_role(tsr::json::Value input) {
  TSR_TRY(args, (de<double, Numbers>(std::move(input))));
  const auto& [pitch, chord_tones] = args;
  // The input has the pitch first, the engine the chord tones first.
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
  // The mode flag and the tonic trade places between input and call. Both orders would compile,
  // because a bool and a double convert implicitly, so check this line whenever either signature
  // changes.
  return ser(subs::get_substitution_pitch_classes(symbol, minor, tonic));
}

ProbeResult chord_prior_chord_strength_score(tsr::json::Value input) {
  TSR_TRY(args, de<prior::PriorChord>(std::move(input)));
  return ser(prior::chord_strength_score(std::get<0>(args)));
}

ProbeResult chord_prior_chord_transition_score(tsr::json::Value input) {
  TSR_TRY(args, (de<prior::PriorChord, prior::PriorChord>(std::move(input))));
  const auto& [from, to] = args;
  // The order is the direction of the change: the first argument is the chord being left.
  return ser(prior::chord_transition_score(from, to));
}

ProbeResult melodic_chord_implication_melodic_implication_score(tsr::json::Value input) {
  TSR_TRY(args, (de<Melody, std::string, double, double>(std::move(input))));
  const auto& [melody, symbol, tonic, beats_per_bar] = args;
  return ser(mci::melodic_implication_score(melody, symbol, tonic, beats_per_bar));
}

ProbeResult melodic_chord_implication_strong_beat_weight(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double>(std::move(input))));
  const auto [beat, beats_per_bar] = args;
  return ser(mci::strong_beat_weight(beat, beats_per_bar));
}

// A separate scale from strong_beat_weight, although both take the same arguments; the weights
// differ, so results of the two are not interchangeable.
ProbeResult melodic_harmonic_alignment_beat_strength(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double>(std::move(input))));
  const auto [beat, beats_per_bar] = args;
  return ser(engine::melodic_harmonic_alignment::beat_strength(beat, beats_per_bar));
}

// Runs the same beat test that the chord pool probe below hands to its engine call, so a change in
// that test affects both answers.
ProbeResult realization_risk_screen_is_likely_strong_beat(tsr::json::Value input) {
  TSR_TRY(args, de<double>(std::move(input)));
  return ser(risk::is_likely_strong_beat(std::get<0>(args)));
}

// The chord's tones (and so the sonorities judged) are built from the tonic.
// A melody pitch that is not finite has no voices above it to judge.
ProbeResult realization_risk_screen_score_counterpoint_2v_above_realizability_risk(tsr::json::Value input) {
  TSR_TRY(args, (de<Melody, std::string, double, Numbers, bool>(std::move(input))));
  const auto& [melody, symbol, tonic, scale, minor] = args;
  // Only the tonic is checked; the melody pitches go to the screen as given.
  TSR_TRY_STATUS(finite_tonic("realizationRiskScreen.scoreCounterpoint2vAboveRealizabilityRisk", tonic));
  return ser(risk::score_counterpoint_2v_above_realizability_risk(melody, symbol, scale, tonic, minor));
}

// Each melody pitch class is recognised together with the chord's tones.
ProbeResult realization_risk_screen_score_alternate_root_implication_risk(tsr::json::Value input) {
  constexpr std::string_view probe = "realizationRiskScreen.scoreAlternateRootImplicationRisk";
  TSR_TRY(args, (de<Melody, std::string, double>(std::move(input))));
  const auto& [melody, symbol, tonic] = args;
  // Copied out in melody order, so the index in an error text is the index of the note: pitches
  // 60, NaN, 64 fail at index 1. An empty melody passes.
  Numbers pitches;
  pitches.reserve(melody.size());
  for (const types::Note& note : melody) pitches.push_back(note.pitch);
  TSR_TRY_STATUS(assert_all_finite(std::string(probe) + " melody pitches", pitches));
  // Checked after the pitches, so when both are bad the text names the melody pitches.
  TSR_TRY_STATUS(finite_tonic(probe, tonic));
  return ser(risk::score_alternate_root_implication_risk(melody, symbol, tonic));
}

// Candidates are scored by the evaluations given (a default for a chord
// without one) and the beat test is that of the realization-risk screen.
ProbeResult tier1_chord_pool_policy_get_realization_aware_chord_candidates(tsr::json::Value input) {
  TSR_TRY(args, (de<std::vector<std::string>, Melody, double, bool, Numbers, bool, deps::EvaluationTable,
                    std::string>(std::move(input))));
  const auto& [candidates, melody, tonic, minor, scale, allow_chromatic, evaluations, intensity] = args;
  // A named reference gives the lambda something it can capture; structured bindings could not be
  // captured before C++20.
  const deps::EvaluationTable& table = evaluations;
  // Holds the table by reference, so it is valid only while the decoded arguments live and must
  // not be kept beyond this call.
  const pool::ScoreCandidate lookup = [&table](std::string_view chord) {
    return deps::lookup_evaluation(table, chord);
  };
  // Mode and tonic are again in the opposite order to the input, and a swap would compile
  // unnoticed. The beat test is passed as a plain function pointer, since it needs no captured
  // data.
  return ser(pool::get_realization_aware_chord_candidates(candidates, melody, minor, tonic, scale, allow_chromatic,
                                                           lookup, &risk::is_likely_strong_beat, intensity));
}

}  // namespace harmony_core::api::chord_vocabulary_probes
