#pragma once
// Probes of the adapter's finishing passes: each reads the pass's probe
// record, runs the pass once on a copy of the voices and writes them.

#include "api/probes/convert.hpp"

namespace harmony_core::api::finishing_pass_probes {

// [FinalRangeFloorGuardProbeInput] -> voices.
ProbeResult output_adapter_final_range_floor_guard_run_output_adapter_final_range_floor_guard_pass(
    tsr::json::Value input);

// [MelodySemitoneSafetyProbeInput] -> voices.
ProbeResult output_adapter_melody_semitone_safety_run_output_adapter_melody_semitone_safety_pass(
    tsr::json::Value input);

// [EarlyNormalizationProbeInput] -> voices.
ProbeResult output_adapter_early_normalization_run_output_adapter_early_normalization_passes(tsr::json::Value input);

// [EarlySemitoneSmoothingProbeInput] -> voices.
ProbeResult output_adapter_early_semitone_smoothing_run_output_adapter_early_semitone_smoothing_passes(
    tsr::json::Value input);

// [SameSideDensityProbeInput] -> voices.
ProbeResult output_adapter_same_side_density_cleanup_run_output_adapter_same_side_density_cleanup_pass(
    tsr::json::Value input);

// [VoiceOrderingProbeInput] -> voices.
ProbeResult output_adapter_voice_ordering_run_output_adapter_voice_ordering_passes(tsr::json::Value input);

// [HotspotHarshnessProbeInput] -> voices.
ProbeResult output_adapter_hotspot_harshness_smoother_run_output_adapter_hotspot_harshness_smoother(
    tsr::json::Value input);

// [preset id or null] -> whether it names the full-chords family.
ProbeResult full_chords_family_is_full_chords_family_preset(tsr::json::Value input);

// [PlacementGuardProbeInput] -> voices.
ProbeResult output_adapter_placement_guard_run_output_adapter_placement_guard_passes(tsr::json::Value input);

// [SingleBelowSevereProbeInput] -> voices.
ProbeResult output_adapter_single_below_severe_cleanup_run_output_adapter_single_below_severe_cleanup_pass(
    tsr::json::Value input);

// [ClassicHarmony3rdsLateTruthProbeInput] -> voices.
ProbeResult output_adapter_interval_family_export_validation_validate_interval_family_final_export(
    tsr::json::Value input);
ProbeResult output_adapter_strict_interval_identity_lock_run_output_adapter_strict_interval_identity_lock_pass(
    tsr::json::Value input);
ProbeResult output_adapter_power_chords_below_family_run_output_adapter_power_chords_diatonic_scale_lock_rescue(
    tsr::json::Value input);
ProbeResult final_pass_interval_family_export_validation_reopen_apply_interval_family_export_validation_reopen(
    tsr::json::Value input);
ProbeResult output_adapter_interval_single_below_family_run_output_adapter_interval_single_below_finalization_passes(
    tsr::json::Value input);
ProbeResult output_adapter_classic_harmony3rds_late_truth_pass_apply_classic_harmony3rds_late_truth_pass(
    tsr::json::Value input);

}  // namespace harmony_core::api::finishing_pass_probes
