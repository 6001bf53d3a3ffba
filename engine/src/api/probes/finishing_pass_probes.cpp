/*
 * Turns one JSON argument list into one run of a finishing pass and the pass's result back into
 * JSON. Nearly all functions take the same path: decode a single record, give it to the probe that
 * sits beside the pass in the engine, and serialize the return value. Decoding comes first and
 * returns early on failure, so a pass runs only on a complete record. Nothing is kept between
 * calls, so they can come in any order. The preset test takes a nullable string in place of a
 * record, and the reopen probe has a second point of failure after decoding.
 */
#include "api/probes/finishing_pass_probes.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "adapter/output_adapter_early_normalization.hpp"
#include "adapter/output_adapter_early_semitone_smoothing.hpp"
#include "adapter/output_adapter_final_range_floor_guard.hpp"
#include "adapter/output_adapter_hotspot_harshness_smoother.hpp"
#include "adapter/output_adapter_melody_semitone_safety.hpp"
#include "adapter/output_adapter_placement_guard.hpp"
#include "adapter/output_adapter_same_side_density_cleanup.hpp"
#include "adapter/output_adapter_single_below_severe_cleanup.hpp"
#include "adapter/output_adapter_voice_ordering.hpp"
#include "families/full_chords/full_chords_family.hpp"
#include "families/intervals/output_adapter_classic_harmony_3rds_late_truth.hpp"
#include "families/intervals/output_adapter_interval_family_export_validation.hpp"
#include "families/intervals/output_adapter_interval_family_export_validation_reopen.hpp"
#include "families/intervals/output_adapter_interval_single_below_family.hpp"
#include "families/intervals/output_adapter_strict_interval_identity_lock.hpp"
#include "families/power_chords/output_adapter_power_chords_below_family.hpp"

namespace harmony_core::api::finishing_pass_probes {

namespace frf = engine::output_adapter_final_range_floor_guard;
namespace mss = engine::output_adapter_melody_semitone_safety;
namespace pg = engine::output_adapter_placement_guard;
namespace en = engine::output_adapter_early_normalization;
namespace es = engine::output_adapter_early_semitone_smoothing;
namespace sd = engine::output_adapter_same_side_density_cleanup;
namespace vo = engine::output_adapter_voice_ordering;
namespace hs = engine::output_adapter_hotspot_harshness_smoother;
namespace sb = engine::output_adapter_single_below_severe_cleanup;

ProbeResult output_adapter_early_normalization_run_output_adapter_early_normalization_passes(tsr::json::Value input) {
  // The JSON value is moved into the decoder, so input must not be read after this line. From here
  // on args owns the decoded record, wrapped in a tuple because the JSON input is an argument
  // list, here with a single entry.
  TSR_TRY(args, de<en::EarlyNormalizationProbeInput>(std::move(input)));
  // std::get<0> refers to the record inside args and does not copy it by itself; args stays alive
  // until the return value has been built.
  return ser(en::early_normalization_probe(std::get<0>(args)));
}

ProbeResult output_adapter_early_semitone_smoothing_run_output_adapter_early_semitone_smoothing_passes(
    tsr::json::Value input) {
  TSR_TRY(args, de<es::EarlySemitoneSmoothingProbeInput>(std::move(input)));
  return ser(es::early_semitone_smoothing_probe(std::get<0>(args)));
}

ProbeResult output_adapter_same_side_density_cleanup_run_output_adapter_same_side_density_cleanup_pass(
    tsr::json::Value input) {
  // The record type named here has to be the one that the probe below accepts. When a pass gets a
  // new input record, change both lines together.
  TSR_TRY(args, de<sd::SameSideDensityProbeInput>(std::move(input)));
  return ser(sd::same_side_density_cleanup_probe(std::get<0>(args)));
}

ProbeResult output_adapter_voice_ordering_run_output_adapter_voice_ordering_passes(tsr::json::Value input) {
  TSR_TRY(args, de<vo::VoiceOrderingProbeInput>(std::move(input)));
  // The record is the only thing handed over, so whatever the ordering passes need besides the
  // voices has to be a field of it; no setting is added at this level.
  return ser(vo::voice_ordering_probe(std::get<0>(args)));
}

ProbeResult output_adapter_final_range_floor_guard_run_output_adapter_final_range_floor_guard_pass(
    tsr::json::Value input) {
  // The record is decoded afresh on each call, so repeating a call never starts from the voices
  // that an earlier run left behind.
  TSR_TRY(args, de<frf::FinalRangeFloorGuardProbeInput>(std::move(input)));
  return ser(frf::final_range_floor_guard_probe(std::get<0>(args)));
}

ProbeResult output_adapter_melody_semitone_safety_run_output_adapter_melody_semitone_safety_pass(
    tsr::json::Value input) {
  TSR_TRY(args, de<mss::MelodySemitoneSafetyProbeInput>(std::move(input)));
  return ser(mss::melody_semitone_safety_probe(std::get<0>(args)));
}

ProbeResult output_adapter_hotspot_harshness_smoother_run_output_adapter_hotspot_harshness_smoother(
    tsr::json::Value input) {
  TSR_TRY(args, de<hs::HotspotHarshnessProbeInput>(std::move(input)));
  return ser(hs::hotspot_harshness_smoother_probe(std::get<0>(args)));
}

ProbeResult output_adapter_placement_guard_run_output_adapter_placement_guard_passes(tsr::json::Value input) {
  TSR_TRY(args, de<pg::PlacementGuardProbeInput>(std::move(input)));
  return ser(pg::placement_guard_probe(std::get<0>(args)));
}

ProbeResult output_adapter_single_below_severe_cleanup_run_output_adapter_single_below_severe_cleanup_pass(
    tsr::json::Value input) {
  TSR_TRY(args, de<sb::SingleBelowSevereProbeInput>(std::move(input)));
  return ser(sb::single_below_severe_probe(std::get<0>(args)));
}

// Null is a valid argument here and not a decoding failure: it arrives as an empty optional and is
// passed on, so the engine's own rule decides what a missing preset means.
ProbeResult full_chords_family_is_full_chords_family_preset(tsr::json::Value input) {
  TSR_TRY(args, de<std::optional<std::string>>(std::move(input)));
  const std::optional<std::string>& preset = std::get<0>(args);
  // Absent and empty stay distinct: [null] passes nullopt, while [""] passes a present view of
  // length zero. The string is dereferenced only when present, and the view borrows its characters
  // from args, which outlives the call.
  return ser(engine::full_chords_family::is_full_chords_family_preset(
      preset ? std::optional<std::string_view>(*preset) : std::nullopt));
}

ProbeResult output_adapter_classic_harmony3rds_late_truth_pass_apply_classic_harmony3rds_late_truth_pass(
    tsr::json::Value input) {
  namespace lt = engine::output_adapter_classic_harmony_3rds_late_truth;
  // The alias above is local to this function, so its short name cannot clash with the file-wide
  // ones.
  TSR_TRY(args, de<lt::ClassicHarmony3rdsLateTruthProbeInput>(std::move(input)));
  return ser(lt::classic_harmony_3rds_late_truth_probe(std::get<0>(args)));
}

ProbeResult output_adapter_interval_single_below_family_run_output_adapter_interval_single_below_finalization_passes(
    tsr::json::Value input) {
  namespace sb1 = engine::output_adapter_interval_single_below_family;
  // sb1 is a different namespace from the file-wide sb, which belongs to the severe cleanup. Keep
  // the two names apart, since each has its own record and probe.
  TSR_TRY(args, de<sb1::IntervalSingleBelowProbeInput>(std::move(input)));
  return ser(sb1::interval_single_below_probe(std::get<0>(args)));
}

ProbeResult output_adapter_interval_family_export_validation_validate_interval_family_final_export(
    tsr::json::Value input) {
  namespace ev = engine::output_adapter_interval_family_export_validation;
  TSR_TRY(args, de<ev::ValidateFinalExportProbeInput>(std::move(input)));
  return ser(ev::validate_final_export_probe(std::get<0>(args)));
}

ProbeResult output_adapter_strict_interval_identity_lock_run_output_adapter_strict_interval_identity_lock_pass(
    tsr::json::Value input) {
  namespace sl = engine::output_adapter_strict_interval_identity_lock;
  TSR_TRY(args, de<sl::StrictIntervalIdentityLockProbeInput>(std::move(input)));
  return ser(sl::strict_interval_identity_lock_probe(std::get<0>(args)));
}

ProbeResult output_adapter_power_chords_below_family_run_output_adapter_power_chords_diatonic_scale_lock_rescue(
    tsr::json::Value input) {
  namespace pcb = engine::output_adapter_power_chords_below_family;
  TSR_TRY(args, de<pcb::PowerChordsDiatonicScaleLockRescueProbeInput>(std::move(input)));
  return ser(pcb::power_chords_diatonic_scale_lock_rescue_probe(std::get<0>(args)));
}

ProbeResult final_pass_interval_family_export_validation_reopen_apply_interval_family_export_validation_reopen(
    tsr::json::Value input) {
  namespace ro = engine::output_adapter_interval_family_export_validation_reopen;
  TSR_TRY(args, de<ro::ReopenProbeInput>(std::move(input)));
  // This probe returns a result that can itself be an error, so it is unwrapped before
  // serializing. A failure here goes to the caller just as a decoding failure does, and ser sees
  // only a successful value.
  TSR_TRY(out, ro::reopen_probe(std::get<0>(args)));
  return ser(out);
}

}  // namespace harmony_core::api::finishing_pass_probes
