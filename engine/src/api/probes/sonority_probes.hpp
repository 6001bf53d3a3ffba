#pragma once
// Probes of the read-only sonority analyses: one vertical stack against the
// scale and a planned chord, chord recognition from pitch classes, the
// pitch-class set functions and the pitch class that carries a chord's
// identity.
//
// The analyses order pitch classes, which a number that is not finite cannot
// take part in; the probes refuse such numbers with the finite-only text
// instead of running the analysis.

#include "api/probes/convert.hpp"

namespace harmony_core::api::sonority_probes {

// [VerticalSonorityInput] -> VerticalSonorityAnalysis.
ProbeResult vertical_sonority_microscope_analyze_vertical_sonority(tsr::json::Value input);
// [pitch classes, support pitch classes] -> RecognizedChord, or null.
ProbeResult vertical_sonority_microscope_recognize_chord_from_pitch_classes(tsr::json::Value input);
// [values] -> ascending distinct pitch classes.
ProbeResult vertical_sonority_microscope_unique_pitch_classes(tsr::json::Value input);
// [first, second] -> ascending distinct pitch classes of first that occur in second.
ProbeResult vertical_sonority_microscope_intersect_pitch_classes(tsr::json::Value input);
// [root or null, quality or null, chord pitch classes] -> identity pitch class, or null.
ProbeResult vertical_sonority_microscope_resolve_chord_identity_support_pitch_class(tsr::json::Value input);

// [preset id] -> "adventurous", "moderate" or "conservative".
ProbeResult vertical_sonority_analyzer_resolve_preset_substitution_intensity(tsr::json::Value input);
// [PresetChordAlternativeInput] -> PresetChordAlternative list.
ProbeResult vertical_sonority_analyzer_suggest_preset_chord_alternatives(tsr::json::Value input);
// [ChordalMelodyBlockedPitchClassArgs] -> boolean.
ProbeResult chordal_melody_blockers_is_chordal_melody_blocked_pitch_class(tsr::json::Value input);

// [BuildFinalExportWindowsProbeInput] -> BuildFinalExportWindowsResult.
ProbeResult final_export_windowing_build_final_export_windows(tsr::json::Value input);
// [melody notes, note index] -> the window end (0 past the melody).
ProbeResult final_export_windowing_get_melody_window_end(tsr::json::Value input);
// [melody placement notes, beat] -> pitch, or null.
ProbeResult exported_placement_truth_get_exported_melody_pitch_at_beat(tsr::json::Value input);
// [voice placement notes, melody placement notes] -> ExportedPlacementStats, or null.
ProbeResult exported_placement_truth_get_exported_voice_placement_stats(tsr::json::Value input);
// [melody placement notes, placement voices] -> ExportedPlacementTruth.
ProbeResult exported_placement_truth_resolve_exported_placement_truth(tsr::json::Value input);
// [ExportedPlacementStats or null] -> "above", "below", "mixed" or "unresolved".
ProbeResult exported_placement_truth_resolve_exported_voice_placement(tsr::json::Value input);

}  // namespace harmony_core::api::sonority_probes
