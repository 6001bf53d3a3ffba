#include "families/intervals/output_adapter_interval_family_export_validation_reopen.hpp"

#include <string>
#include <utility>

#include "families/intervals/final_pass_simple_harmony_3rds_2v_above.hpp"
#include "families/intervals/final_pass_simple_harmony_3rds_2v_below.hpp"
#include "families/intervals/final_pass_simple_harmony_3rds_2v_both.hpp"
#include "families/intervals/final_pass_simple_harmony_6ths_1v_below.hpp"
#include "families/intervals/final_pass_simple_harmony_6ths_2v_above.hpp"
#include "families/intervals/final_pass_simple_harmony_6ths_2v_below.hpp"
#include "families/intervals/final_pass_simple_harmony_6ths_2v_both.hpp"
#include "families/intervals/output_adapter_interval_single_above_family.hpp"
#include "families/intervals/output_adapter_interval_single_below_family.hpp"
#include "families/intervals/output_adapter_open_harmony_3rds_2v_both.hpp"
#include "families/intervals/output_adapter_simple_harmony_6ths_2v_above_desticking.hpp"
#include "families/intervals/output_adapter_strict_interval_identity_lock.hpp"
#include "families/power_chords/output_adapter_power_chords_2v_above_cleanup.hpp"
#include "families/power_chords/output_adapter_power_chords_2v_both_cleanup.hpp"
#include "families/power_chords/output_adapter_power_chords_below_family.hpp"
#include "families/power_chords/output_adapter_power_chords_single_above_cleanup.hpp"
#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_interval_family_export_validation_reopen {

namespace ev = output_adapter_interval_family_export_validation;
namespace pol = output_adapter_interval_family_reopen_policy;
namespace rp = output_adapter_range_policy;
using output_adapter_types::OutputHarmonyVoice;
using Decision = pol::IntervalFamilyExportReopenDecision;

namespace {

using Snapshot = std::vector<std::vector<double>>;

Snapshot snapshot(const std::vector<OutputHarmonyVoice>& voices) {
  Snapshot out;
  for (const auto& v : voices) {
    out.emplace_back();
    for (const auto& n : v.notes) out.back().push_back(n.pitch);
  }
  return out;
}

// Pitches back up to the shorter of the two lengths.
void restore(std::vector<OutputHarmonyVoice>& voices, const Snapshot& s) {
  for (std::size_t j = 0; j < s.size() && j < voices.size(); ++j)
    for (std::size_t k = 0; k < s[j].size() && k < voices[j].notes.size(); ++k) voices[j].notes[k].pitch = s[j][k];
}

std::optional<IntervalFamilyExportValidationResult> validate(const IntervalFamilyExportReopenArgs& a,
                                                             const std::vector<OutputHarmonyVoice>& voices) {
  IntervalFamilyExportValidationInput in = a.validation;
  in.voices = voices;
  in.bassVoiceIdx = a.validation.bassVoiceIdx.value_or(a.rangeContext.bassVoiceIdx);
  in.harmonyMinPitchBass = a.validation.harmonyMinPitchBass.value_or(a.rangeContext.harmonyMinPitchBass);
  in.harmonyMinPitchUpper = a.validation.harmonyMinPitchUpper.value_or(a.rangeContext.harmonyMinPitchUpper);
  return ev::validate_interval_family_final_export(in);
}

}  // namespace

double reopen_score(const IntervalFamilyExportValidationResult& r) {
  return static_cast<double>(r.warningCount) + 1000 * static_cast<double>(r.hardFailureCount);
}

bool run_supported_interval_family_reopen_pass(const IntervalFamilyExportReopenArgs& a,
                                               std::vector<OutputHarmonyVoice>& voices) {
  const auto& v = a.validation;
  if (!v.preset || v.melodyNotes.empty() || !v.placement) return false;
  const std::string_view preset = *v.preset;
  const std::string_view placement = *v.placement;
  const std::size_t n = voices.size();
  const auto& rc = a.rangeContext;
  const double bass_floor = v.harmonyMinPitchBass.value_or(rc.harmonyMinPitchBass);
  const double upper_floor = v.harmonyMinPitchUpper.value_or(rc.harmonyMinPitchUpper);
  const double bass_index = v.bassVoiceIdx.value_or(rc.bassVoiceIdx);
  const auto is = [&](std::string_view p, std::string_view pl, std::size_t count) {
    return preset == p && placement == pl && n == count;
  };
  const final_pass_simple_harmony_6ths_1v_below::SimpleHarmony6thsBelowArgs sixths{
      a.tonic, v.melodyNotes, a.chordStates, rc, v.scalePitchClasses, bass_floor, upper_floor};
  if (is("open-harmony-3rds", "both", 2)) {
    const bool exchange = v.openThirdsOrientation == "inverted" && rp::get_voice_dir(rc, 0) == rp::VoiceDir::Below;
    if (exchange) std::swap(voices[0], voices[1]);
    output_adapter_open_harmony_3rds_2v_both::apply_open_harmony_3rds_2v_both_final_pass_cleanup(
        voices, 2, {rc, v.melodyNotes, v.scalePitchClasses, bass_floor, upper_floor, v.openThirdsOrientation});
    if (exchange) std::swap(voices[0], voices[1]);
  } else if (is("simple-harmony-octaves-fifths", "both", 2)) {
    output_adapter_power_chords_2v_both_cleanup::run_output_adapter_power_chords_2v_both_cleanup_pass(
        voices, 2, {a.tonic, a.chordStates, rc, v.preset, v.placement, v.melodyNotes, v.scalePitchClasses, bass_index,
                    bass_floor, upper_floor});
  } else if (is("simple-harmony-octaves-fifths", "above", 1)) {
    output_adapter_power_chords_single_above_cleanup::run_output_adapter_power_chords_single_above_cleanup_pass(
        voices, 1, {v.preset, v.placement, v.melodyNotes, v.scalePitchClasses, upper_floor, rc.harmonyMaxAbove});
  } else if (is("simple-harmony-octaves-fifths", "above", 2)) {
    output_adapter_power_chords_2v_above_cleanup::run_output_adapter_power_chords_2v_above_cleanup_pass(
        voices, 2, {a.tonic, a.chordStates, v.preset, v.placement, v.melodyNotes, v.scalePitchClasses, upper_floor,
                    rc.harmonyMaxAbove});
  } else if (is("simple-harmony-octaves-fifths", "below", 1) || is("simple-harmony-octaves-fifths", "below", 2)) {
    const output_adapter_power_chords_below_family::PowerChordsBelowArgs below{
        a.tonic, a.chordStates, rc, v.preset, v.placement, v.melodyNotes, v.scalePitchClasses, bass_floor};
    if (n == 1)
      output_adapter_power_chords_below_family::run_output_adapter_power_chords_single_below_finalization_passes(
          voices, 1, below);
    else
      output_adapter_power_chords_below_family::run_output_adapter_power_chords_pair_below_finalization_passes(
          voices, 2, below);
  } else if (is("simple-harmony-3rds", "both", 2)) {
    final_pass_simple_harmony_3rds_2v_both::apply_simple_harmony_3rds_2v_both_final_pass_cleanup(
        voices, 2, {a.tonic, a.chordStates, rc, v.melodyNotes, v.scalePitchClasses, bass_floor, upper_floor,
                    a.harmonyMaxAboveStrictParallel});
  } else if (is("simple-harmony-3rds", "above", 1) || is("simple-harmony-6ths", "above", 1)) {
    output_adapter_interval_single_above_family::run_output_adapter_interval_single_above_finalization_passes(
        voices, 1,
        {a.tonic, a.chordStates, v.chordPitchClassesByPosition, rc, v.preset, v.placement, v.melodyNotes,
         v.scalePitchClasses, upper_floor});
  } else if (is("simple-harmony-3rds", "above", 2)) {
    final_pass_simple_harmony_3rds_2v_above::apply_simple_harmony_3rds_2v_above_final_pass_cleanup(
        voices, 2,
        {a.tonic, a.chordStates, rc, v.melodyNotes, v.scalePitchClasses, upper_floor, a.harmonyMaxAboveStrictParallel});
  } else if (is("simple-harmony-3rds", "below", 1)) {
    output_adapter_interval_single_below_family::run_output_adapter_interval_single_below_finalization_passes(
        voices, 1,
        {a.tonic, a.chordStates, rc, v.preset, v.placement, v.melodyNotes, v.scalePitchClasses, bass_floor,
         upper_floor});
  } else if (is("simple-harmony-3rds", "below", 2)) {
    final_pass_simple_harmony_3rds_2v_below::apply_simple_harmony_3rds_2v_below_final_pass_cleanup(
        voices, 2, {a.tonic, a.chordStates, rc, v.melodyNotes, v.scalePitchClasses, bass_floor, upper_floor});
  } else if (is("simple-harmony-6ths", "both", 2)) {
    final_pass_simple_harmony_6ths_2v_both::apply_simple_harmony_6ths_2v_both_final_pass_cleanup(
        voices, 2, {a.tonic, v.melodyNotes, a.chordStates, rc, v.scalePitchClasses, bass_floor, upper_floor});
  } else if (is("simple-harmony-6ths", "above", 2)) {
    output_adapter_simple_harmony_6ths_2v_above_desticking::run_output_adapter_simple_harmony_6ths_2v_above_desticking_pass(
        voices, {a.tonic, a.chordStates, rc, v.preset, v.placement, v.melodyNotes, v.scalePitchClasses, bass_index,
                 bass_floor, upper_floor});
    final_pass_simple_harmony_6ths_2v_above::apply_simple_harmony_6ths_2v_above_final_pass_cleanup(
        voices, 2,
        {a.tonic, v.melodyNotes, a.chordStates, std::nullopt, v.scalePitchClasses, upper_floor,
         a.harmonyMaxAboveStrictParallel});
  } else if (is("simple-harmony-6ths", "below", 1)) {
    final_pass_simple_harmony_6ths_1v_below::apply_simple_harmony_6ths_1v_below_final_pass_cleanup(voices, 1, sixths);
  } else if (is("simple-harmony-6ths", "below", 2)) {
    final_pass_simple_harmony_6ths_2v_below::apply_simple_harmony_6ths_2v_below_final_pass_cleanup(voices, 2, sixths);
  } else {
    return false;
  }
  return true;
}

bool run_targeted_classic_harmony_3rds_truth_reopen_pass(const IntervalFamilyExportReopenArgs&,
                                                         std::vector<OutputHarmonyVoice>&,
                                                         std::span<const IntervalFamilyExportValidationDiagnostic>) {
  TSR_PENDING("run_targeted_classic_harmony_3rds_truth_reopen_pass");
  return false;
}

bool run_targeted_wide_harmony_sixths_truth_reopen_pass(const IntervalFamilyExportReopenArgs&,
                                                        std::vector<OutputHarmonyVoice>&,
                                                        std::span<const IntervalFamilyExportValidationDiagnostic>) {
  TSR_PENDING("run_targeted_wide_harmony_sixths_truth_reopen_pass");
  return false;
}

// Re-runs the configuration and keeps the best validated state.
IntervalFamilyExportReopenOutcome apply_interval_family_export_validation_reopen(
    const IntervalFamilyExportValidationResult& entry, const IntervalFamilyExportReopenArgs& a,
    std::vector<OutputHarmonyVoice>& voices, std::size_t) {
  if (entry.accepted) return pol::apply_interval_family_export_reopen_policy(entry);
  const IntervalFamilyExportReopenOutcome entry_outcome{entry, Decision::LocalReopen, entry.repairedAtLevel};
  const Snapshot entry_pitches = snapshot(voices);
  if (!run_supported_interval_family_reopen_pass(a, voices)) return entry_outcome;
  const auto diagnostics_of = [&](const std::optional<IntervalFamilyExportValidationResult>& r) {
    return r ? r->diagnostics : entry.diagnostics;
  };

  auto v1 = validate(a, voices);
  {
    const auto d = diagnostics_of(v1);
    const bool thirds = run_targeted_classic_harmony_3rds_truth_reopen_pass(a, voices, d);
    const bool sixths = run_targeted_wide_harmony_sixths_truth_reopen_pass(a, voices, d);
    if (thirds || sixths) v1 = validate(a, voices);
  }
  std::optional<Snapshot> stored;
  if (v1 && reopen_score(*v1) < reopen_score(entry)) stored = snapshot(voices);

  const auto& preset = a.validation.preset;
  if (preset && (*preset == "simple-harmony-octaves-fifths" || *preset == "simple-harmony-3rds" ||
                 *preset == "simple-harmony-6ths")) {
    output_adapter_strict_interval_identity_lock::StrictIntervalIdentityLockArgs lock;
    lock.preset = a.validation.preset;
    lock.placement = a.validation.placement;
    lock.melodyNotes = a.validation.melodyNotes;
    lock.scalePitchClasses = a.validation.scalePitchClasses;
    lock.chordPitchClassesByPosition = a.validation.chordPitchClassesByPosition;
    lock.bassVoiceIdx = a.validation.bassVoiceIdx.value_or(a.rangeContext.bassVoiceIdx);
    lock.rangeContext = a.rangeContext;
    lock.harmonyMinPitchBass = a.validation.harmonyMinPitchBass.value_or(a.rangeContext.harmonyMinPitchBass);
    lock.harmonyMinPitchUpper = a.validation.harmonyMinPitchUpper.value_or(a.rangeContext.harmonyMinPitchUpper);
    output_adapter_strict_interval_identity_lock::run_output_adapter_strict_interval_identity_lock_pass(
        voices, voices.size(), lock);
    static_cast<void>(run_supported_interval_family_reopen_pass(a, voices));
    run_targeted_classic_harmony_3rds_truth_reopen_pass(a, voices, diagnostics_of(validate(a, voices)));
    run_targeted_wide_harmony_sixths_truth_reopen_pass(a, voices, diagnostics_of(validate(a, voices)));
    const auto v2 = validate(a, voices);
    if (v2 && reopen_score(*v2) < reopen_score(entry) && (!v1 || reopen_score(*v2) < reopen_score(*v1))) {
      v1 = v2;
      stored = snapshot(voices);
    }
  }
  if (stored) {
    restore(voices, *stored);
    const std::uint8_t level = (v1->repairedAtLevel != 0 || v1->accepted) ? 1 : 0;
    return {*v1, pol::reopen_decision(*v1), level};
  }
  restore(voices, entry_pitches);
  return entry_outcome;
}

tsr::Result<ReopenProbeOutput> reopen_probe(const ReopenProbeInput& in) {
  std::vector<std::vector<double>> chords;
  if (in.chordPitchClassesByPosition)
    for (const auto& c : *in.chordPitchClassesByPosition) chords.push_back(c.value_or(std::vector<double>{}));
  const auto rc = rp::from_scalars(in.placement, in.voiceCount, in.aboveVoiceCount, in.bassVoiceIdx,
                                   in.harmonyMaxBelow, in.harmonyMaxAbove, in.harmonyMinPitchBass,
                                   in.harmonyMinPitchUpper);
  const auto side = [rc](std::size_t v) -> std::string_view {
    return rp::get_voice_dir(rc, v) == rp::VoiceDir::Above ? "above" : "below";
  };
  const auto ceiling = [rc](std::size_t v, std::string_view dir) {
    return rp::get_voice_max_pitch(rc, dir == "above" ? rp::VoiceDir::Above : rp::VoiceDir::Below, v);
  };
  IntervalFamilyExportReopenArgs a;
  a.validation.voices = in.voices;
  a.validation.preset = in.preset;
  a.validation.placement = in.placement;
  if (in.melodyNotes) a.validation.melodyNotes = *in.melodyNotes;
  a.validation.openThirdsOrientation = in.openThirdsOrientation;
  if (in.scalePitchClasses) a.validation.scalePitchClasses = std::span<const double>(*in.scalePitchClasses);
  if (in.chordPitchClassesByPosition) a.validation.chordPitchClassesByPosition = std::span<const std::vector<double>>(chords);
  if (in.chordRoots) a.validation.chordRoots = std::span<const std::optional<double>>(*in.chordRoots);
  if (in.chordQualities) a.validation.chordQualities = std::span<const std::optional<std::string>>(*in.chordQualities);
  a.validation.bassVoiceIdx = in.bassVoiceIdx;
  a.validation.harmonyMinPitchBass = in.harmonyMinPitchBass;
  a.validation.harmonyMinPitchUpper = in.harmonyMinPitchUpper;
  a.validation.voiceSide = side;
  a.validation.voiceCeiling = ceiling;
  a.chordStates = in.chordStates;
  a.tonic = in.tonic;
  a.harmonyMaxAboveStrictParallel = in.harmonyMaxAboveStrictParallel;
  a.rangeContext = rc;
  const auto entry = ev::validate_interval_family_final_export(a.validation);
  if (!entry) return tsr::error("reopen_probe: interval-family validation must produce a result");
  auto voices = in.voices;
  const auto outcome = apply_interval_family_export_validation_reopen(*entry, a, voices, voices.size());
  const auto verdict = ev::to_probe_output(outcome.validation);
  ReopenProbeOutput out{std::move(voices), std::string(pol::reopen_decision_text(outcome.decision)), verdict.preset,
                        verdict.accepted, verdict.trapped, outcome.repairedAtLevel, verdict.hardFailureCount,
                        verdict.hardFailureCodes, verdict.warningCount, verdict.warningCodes, verdict.diagnostics};
  return out;
}

}  // namespace harmony_core::engine::output_adapter_interval_family_export_validation_reopen
