/*
 * Lets JSON callers run single steps of harmonic planning, from melody analysis and cadences to
 * chord choice and tension curves. Each function decodes a positional argument list, applies any
 * checks for finite numbers or size, and only then calls the engine and serializes its answer. The
 * JSON order often differs from the engine's parameter order, so the names bound after decoding
 * are what keep the two matched. The chord planners also need a set of dependencies, which a
 * shared helper builds and lends to a callback. No state survives a call.
 */
#include "api/probes/planning_probes.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "api/probes/dependency_context.hpp"
#include "harmony_core/types.hpp"
#include "planning/cadence_detector.hpp"
#include "planning/harmonic_skeleton.hpp"
#include "planning/harmonic_skeleton_generators.hpp"
#include "planning/melody_analysis.hpp"
#include "planning/skeleton_planner.hpp"
#include "planning/tension_curve.hpp"
#include "planning/tier1_orchestrator.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::api::planning_probes {

namespace {

namespace cd = engine::cadence_detector;
namespace hs = engine::harmonic_skeleton;
namespace sp = engine::skeleton_planner;
namespace deps = dependency_context;

using Numbers = std::vector<double>;
using Melody = std::vector<types::Note>;
using Boundaries = std::vector<cd::PhraseBoundary>;
using Texts = std::vector<std::string>;

// The view points into the string held by the argument, so the decoded tuple must stay alive while
// the view is in use. A null argument stays absent and does not turn into empty text.
std::optional<std::string_view> view_of(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// Pitch, start and duration of every note (index 0 to 2 in the text), then
// every scale entry: the generators key their pace windows by note start,
// weigh chords by note duration and order pitch classes built from the
// pitches and the tonic (the scale's first entry).
tsr::Status finite_melody_and_scale(std::string_view probe, const Melody& melody, const Numbers& scale) {
  // Stops at the first bad note, so a melody error is reported ahead of a scale error. With an
  // empty melody the loop does nothing and just the scale is checked.
  for (std::size_t i = 0; i < melody.size(); ++i) {
    const types::Note& note = melody[i];
    const std::array<double, 3> numbers{note.pitch, note.start, note.duration};
    TSR_TRY_STATUS(assert_all_finite(std::string(probe) + " melody note " + std::to_string(i), numbers));
  }
  return assert_all_finite(std::string(probe) + " scale pitch classes", scale);
}

}  // namespace

// ---- cadenceDetector ----

ProbeResult cadence_detector_plan_cadences(tsr::json::Value input) {
  // The extra parentheses keep the commas of the template list from being read as separators
  // between macro arguments; calls with a single type do without them.
  TSR_TRY(args, (de<Melody, Boundaries, Numbers, std::optional<double>>(std::move(input))));
  const auto& [melody, boundaries, scale, beats_per_chord] = args;
  return ser(cd::plan_cadences(melody, boundaries, scale, beats_per_chord));
}

ProbeResult cadence_detector_get_cadence_chords(tsr::json::Value input) {
  TSR_TRY(args, (de<std::string, bool>(std::move(input))));
  const auto& [cadence_type, minor] = args;
  return ser(cd::get_cadence_chords(cadence_type, minor));
}

ProbeResult cadence_detector_calculate_preparation_start(tsr::json::Value input) {
  TSR_TRY(args, (de<double, std::string, double>(std::move(input))));
  const auto& [position, cadence_type, beats_per_chord] = args;
  // Position comes first in the JSON list but second in the engine call.
  return ser(cd::calculate_preparation_start(cadence_type, position, beats_per_chord));
}

ProbeResult cadence_detector_is_minor_scale(tsr::json::Value input) {
  TSR_TRY(args, de<Numbers>(std::move(input)));
  return ser(cd::is_minor_scale(std::get<0>(args)));
}

ProbeResult cadence_detector_get_scale_degree(tsr::json::Value input) {
  TSR_TRY(args, (de<double, Numbers>(std::move(input))));
  const auto& [pitch, scale] = args;
  return ser(cd::get_scale_degree(scale, pitch));
}

// ---- harmonicSkeleton ----

// The melody and the chord grid are bounded as in a generation request.
ProbeResult harmonic_skeleton_generate_harmonic_skeleton(tsr::json::Value input) {
  TSR_TRY(args, (de<Melody, Boundaries, cd::CadencePlanResult, Numbers, hs::SkeletonGenerationConfig>(
                    std::move(input))));
  const auto& [melody, boundaries, cadences, scale, config] = args;
  // The checks run in a fixed order and the first failure is the one reported: a melody that is
  // too long and also has a NaN start gives the finite-number error. Finiteness goes first so that
  // the later checks work on real numbers.
  TSR_TRY_STATUS(finite_melody_and_scale("harmonicSkeleton.generateHarmonicSkeleton", melody, scale));
  TSR_TRY_STATUS(hs::check_melody_size(melody));
  TSR_TRY_STATUS(hs::check_phrases(melody, boundaries));
  TSR_TRY_STATUS(hs::check_chord_grid_size(melody, config));
  return ser(hs::generate_harmonic_skeleton(melody, boundaries, cadences, scale, config));
}

ProbeResult harmonic_skeleton_generate_melody_aligned_skeleton(tsr::json::Value input) {
  TSR_TRY(args, (de<Melody, Numbers, hs::SkeletonGenerationConfig>(std::move(input))));
  const auto& [melody, scale, config] = args;
  TSR_TRY_STATUS(finite_melody_and_scale("harmonicSkeleton.generateMelodyAlignedSkeleton", melody, scale));
  TSR_TRY_STATUS(hs::check_melody_size(melody));
  // Phrases are part of the config here, not an argument of their own, and may be absent; then
  // there is nothing to compare with the melody and the check is skipped.
  if (config.phrases) TSR_TRY_STATUS(hs::check_phrases(melody, *config.phrases));
  return ser(hs::generate_melody_aligned_skeleton(melody, scale, config));
}

// ---- skeletonPlanner ----

ProbeResult skeleton_planner_get_phrase_break_positions(tsr::json::Value input) {
  TSR_TRY(args, (de<Numbers, Numbers>(std::move(input))));
  const auto& [boundary_positions, skeleton_positions] = args;
  return ser(sp::get_phrase_break_positions(boundary_positions, skeleton_positions));
}

// The indices are whole numbers by truncation toward zero: negative numbers
// and NaN give 0, numbers beyond 64 bits the largest index.
ProbeResult skeleton_planner_plan_chord_sequence_for_fill_segment(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double, Numbers, double, Melody, std::optional<std::string>, std::optional<std::string>,
                    double, Texts>(std::move(input))));
  // For example, 2.9 becomes 2 and -1 becomes 0. A plain cast of a negative or oversized double to
  // an unsigned type would be undefined behaviour, hence the saturating step before the cast to
  // size_t.
  const auto first = static_cast<std::size_t>(tsr::saturating_cast<std::uint64_t>(std::get<0>(args)));
  const auto last = static_cast<std::size_t>(tsr::saturating_cast<std::uint64_t>(std::get<1>(args)));
  const Numbers& positions = std::get<2>(args);
  const double end_beat = std::get<3>(args);
  const Melody& melody = std::get<4>(args);
  // Both neighbours are optional and are views into args, so args has to live until with_deps has
  // returned.
  const auto before = view_of(std::get<5>(args));
  const auto after = view_of(std::get<6>(args));
  const double tonic = std::get<7>(args);
  // The strings are moved out of args, so element 8 must not be read afterwards. The tonic goes
  // both to the dependencies and to the planner from one decoded number, so the two cannot
  // disagree. The callback captures locals by reference and is valid only while this function
  // runs.
  return deps::with_deps(std::move(std::get<8>(args)), false, tonic, [&](deps::ProbePlannerDeps& d) {
    return sp::plan_chord_sequence_for_fill_segment<deps::NoTendency>(first, last, positions, melody, end_beat, tonic,
                                                                      before, after, deps::no_proposals(), d);
  });
}

ProbeResult skeleton_planner_plan_chord_sequence_for_melody_aligned_notes(tsr::json::Value input) {
  TSR_TRY(args, (de<Melody, double, Texts, bool>(std::move(input))));
  const Melody& melody = std::get<0>(args);
  const double tonic = std::get<1>(args);
  const bool melody_aligned = std::get<3>(args);
  // Here the caller's flag reaches the dependencies, where the two fill probes pass a fixed false.
  return deps::with_deps(std::move(std::get<2>(args)), melody_aligned, tonic, [&](deps::ProbePlannerDeps& d) {
    return sp::plan_chord_sequence_for_melody_aligned_notes<deps::NoTendency>(melody, deps::no_proposals(), d, tonic);
  });
}

ProbeResult skeleton_planner_select_chord_for_fill(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double, double, Melody, std::optional<std::string>, std::string, double, Texts>(
                    std::move(input))));
  const double position = std::get<0>(args);
  const double next = std::get<1>(args);
  const double after_next = std::get<2>(args);
  const Melody& melody = std::get<3>(args);
  const auto previous = view_of(std::get<4>(args));
  const std::string& fallback = std::get<5>(args);
  const double tonic = std::get<6>(args);
  return deps::with_deps(std::move(std::get<7>(args)), false, tonic, [&](deps::ProbePlannerDeps& d) {
    // The three beat values are neighbouring doubles, so swapping them would still compile; keep
    // them as position, next, after_next. The previous chord may be absent, but the fallback is a
    // required string.
    return sp::select_chord_for_fill<deps::NoTendency>(melody, previous, fallback, position, next, after_next, tonic,
                                                       deps::no_proposals(), d);
  });
}

// ---- tier1Orchestrator ----

// The last note in array order ends the melody, not the latest-ending one.
ProbeResult tier1_orchestrator_get_melody_duration(tsr::json::Value input) {
  TSR_TRY(args, de<Melody>(std::move(input)));
  // Uses the same length function as the tension curve probe, so both agree on where a melody
  // ends.
  return ser(engine::tension_curve::melody_total_length(std::get<0>(args)));
}

ProbeResult tier1_orchestrator_analyze_melody_range(tsr::json::Value input) {
  TSR_TRY(args, de<Melody>(std::move(input)));
  return ser(engine::tier1_orchestrator::analyze_melody_range(std::get<0>(args)));
}

ProbeResult tier1_orchestrator_compute_default_tension_curve(tsr::json::Value input) {
  TSR_TRY(args, (de<double, std::string>(std::move(input))));
  const auto& [length, style] = args;
  // The length comes straight from the caller, so it is checked before a curve is computed from
  // it.
  TSR_TRY_STATUS(engine::tension_curve::check_tension_curve_length(length));
  return ser(engine::tier1_orchestrator::compute_default_tension_curve(style, length));
}

// ---- melodyAnalysis ----

ProbeResult melody_analysis_compute_chromatic_ratio(tsr::json::Value input) {
  TSR_TRY(args, (de<Melody, Numbers>(std::move(input))));
  const auto& [melody, scale] = args;
  return ser(engine::melody_analysis::compute_chromatic_ratio(melody, scale));
}

ProbeResult melody_analysis_compute_register_zones(tsr::json::Value input) {
  TSR_TRY(args, de<Melody>(std::move(input)));
  return ser(engine::melody_analysis::compute_register_zones(std::get<0>(args)));
}

// ---- tensionCurve ----

// One value per beat up to the melody's end.
ProbeResult tension_curve_compute_tension_curve(tsr::json::Value input) {
  TSR_TRY(args, (de<Melody, Boundaries, std::string, std::optional<double>>(std::move(input))));
  const auto& [melody, boundaries, style, intensity] = args;
  // The melody's length, not its note count, sets the size of the curve: a single note ending at
  // beat 1000000 asks for about a million values. The check therefore measures the melody first
  // and runs before the computation.
  TSR_TRY_STATUS(engine::tension_curve::check_tension_curve_length(engine::tension_curve::melody_total_length(melody)));
  return ser(engine::tension_curve::compute_tension_curve(melody, boundaries, style, intensity));
}

}  // namespace harmony_core::api::planning_probes
