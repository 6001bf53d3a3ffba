#pragma once
// Probes of the tier-1 planning steps: cadence planning and its rules, the
// two chord-skeleton generators, the skeleton planner's dynamic programs and
// single-position choice (run in the fixed probe context of
// dependency_context.hpp), and the melody analyses that feed tier 1.
//
// Where a number that is not finite would break an analysis's invariants
// (the generators order pitch classes and key their pace windows by
// position), the probe refuses it with the finite-only text instead of
// running the analysis; such numbers only occur in values built in code,
// never in parsed JSON. The per-beat curves are bounded in length, so that no
// input asks for an unbounded list.

#include <cstddef>

#include "api/probes/convert.hpp"

namespace harmony_core::api::planning_probes {

// [melody, phrase boundaries, scale, beats per chord or null] -> CadencePlanResult.
ProbeResult cadence_detector_plan_cadences(tsr::json::Value input);
// [cadence type, minor] -> chord symbols.
ProbeResult cadence_detector_get_cadence_chords(tsr::json::Value input);
// [cadence position, cadence type, beats per chord] -> beat.
ProbeResult cadence_detector_calculate_preparation_start(tsr::json::Value input);
// [scale] -> whether the minor third above the tonic is in the scale.
ProbeResult cadence_detector_is_minor_scale(tsr::json::Value input);
// [pitch, scale] -> 1-based degree, 0 outside the scale.
ProbeResult cadence_detector_get_scale_degree(tsr::json::Value input);

// [melody, phrase boundaries, cadences, scale, configuration] -> HarmonicSkeletonResult.
ProbeResult harmonic_skeleton_generate_harmonic_skeleton(tsr::json::Value input);
// [melody, scale, configuration] -> HarmonicSkeletonResult.
ProbeResult harmonic_skeleton_generate_melody_aligned_skeleton(tsr::json::Value input);

// [boundary positions, skeleton positions] -> break positions.
ProbeResult skeleton_planner_get_phrase_break_positions(tsr::json::Value input);
// [start, end, skeleton positions, end beat, melody, chord before or null,
//  chord after or null, tonic, candidates] -> SkeletonPlannerChord list.
ProbeResult skeleton_planner_plan_chord_sequence_for_fill_segment(tsr::json::Value input);
// [melody, tonic, candidates, melody-aligned scorers] -> SkeletonPlannerChord list.
ProbeResult skeleton_planner_plan_chord_sequence_for_melody_aligned_notes(tsr::json::Value input);
// [position, next, after next, melody, previous chord or null, fallback chord,
//  tonic, candidates] -> SkeletonPlannerChord.
ProbeResult skeleton_planner_select_chord_for_fill(tsr::json::Value input);

// [melody] -> start plus duration of the last note.
ProbeResult tier1_orchestrator_get_melody_duration(tsr::json::Value input);
// [melody] -> MelodyRangeAnalysis.
ProbeResult tier1_orchestrator_analyze_melody_range(tsr::json::Value input);
// [length, style] -> tension values.
ProbeResult tier1_orchestrator_compute_default_tension_curve(tsr::json::Value input);

// [melody, scale] -> share of notes outside the scale.
ProbeResult melody_analysis_compute_chromatic_ratio(tsr::json::Value input);
// [melody] -> RegisterZone list.
ProbeResult melody_analysis_compute_register_zones(tsr::json::Value input);

// [melody, phrase boundaries, style, intensity or null] -> tension values.
ProbeResult tension_curve_compute_tension_curve(tsr::json::Value input);

}  // namespace harmony_core::api::planning_probes
