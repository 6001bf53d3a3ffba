/*
 * Turns the voices of a tier-3 result into harmony voices and runs a fixed sequence of correction
 * passes over them. One Run value holds the state: the passes change its voice list in turn, so
 * each starts from what the previous one left, while range context, melody and chord facts travel
 * beside it. The per-note chord facts are computed after the early passes, which therefore work
 * without them. Many later steps are gated by preset, placement and voice count. The arguments can
 * also be read from a positional JSON array, and an observer can follow the pass calls.
 */
#include "engine/output_adapter.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "engine/final_pass_close_harmony_3v_both.hpp"
#include "engine/final_pass_quartal_2v_both.hpp"
#include "engine/final_pass_quartal_2v_both_mild_smoothing.hpp"
#include "engine/final_pass_quartal_3v_above_stack_cleanup.hpp"
#include "engine/final_pass_quartal_3v_both.hpp"
#include "engine/final_pass_quartal_3v_both_mixed_stack_cleanup.hpp"
#include "engine/final_pass_simple_harmony_3rds_2v_above.hpp"
#include "engine/final_pass_simple_harmony_3rds_2v_below.hpp"
#include "engine/final_pass_simple_harmony_3rds_2v_both.hpp"
#include "engine/final_pass_simple_harmony_6ths_1v_below.hpp"
#include "engine/final_pass_simple_harmony_6ths_2v_above.hpp"
#include "engine/final_pass_simple_harmony_6ths_2v_below.hpp"
#include "engine/final_pass_simple_harmony_6ths_2v_both.hpp"
#include "engine/final_pass_smooth_pop_3v_above_stack_cleanup.hpp"
#include "engine/final_pass_smooth_pop_below_stack_normalization.hpp"
#include "engine/final_pass_smooth_pop_upper_m2_cleanup.hpp"
#include "engine/output_adapter_augmented_vertical_soften.hpp"
#include "engine/output_adapter_basic_triads_1v_above_cleanup.hpp"
#include "engine/output_adapter_basic_triads_1v_above_transition_cleanup.hpp"
#include "engine/output_adapter_basic_triads_1v_below_cleanup.hpp"
#include "engine/output_adapter_basic_triads_2v_above_cleanup.hpp"
#include "engine/output_adapter_basic_triads_2v_below_cleanup.hpp"
#include "engine/output_adapter_basic_triads_2v_below_harshness_rescue.hpp"
#include "engine/output_adapter_basic_triads_2v_both_cleanup.hpp"
#include "engine/output_adapter_basic_triads_3v_above_cleanup.hpp"
#include "engine/output_adapter_basic_triads_3v_above_redistributed_cleanup.hpp"
#include "engine/output_adapter_basic_triads_3v_above_redistributed_family.hpp"
#include "engine/output_adapter_basic_triads_3v_below_stack_cleanup.hpp"
#include "engine/output_adapter_basic_triads_3v_below_transition_cleanup.hpp"
#include "engine/output_adapter_basic_triads_3v_both_cleanup.hpp"
#include "engine/output_adapter_basic_triads_bass_deshadow.hpp"
#include "engine/output_adapter_below_hotspot_guard.hpp"
#include "engine/output_adapter_below_register_continuity.hpp"
#include "engine/output_adapter_below_stack_polish.hpp"
#include "engine/output_adapter_chord_metadata.hpp"
#include "engine/output_adapter_close_harmony_1v_above_cleanup.hpp"
#include "engine/output_adapter_close_harmony_1v_above_transition_cleanup.hpp"
#include "engine/output_adapter_close_harmony_1v_below_cleanup.hpp"
#include "engine/output_adapter_close_harmony_2v_above_cleanup.hpp"
#include "engine/output_adapter_close_harmony_2v_below_cleanup.hpp"
#include "engine/output_adapter_close_harmony_2v_both_cleanup.hpp"
#include "engine/output_adapter_close_harmony_3v_above.hpp"
#include "engine/output_adapter_close_harmony_3v_below_cleanup.hpp"
#include "engine/output_adapter_close_harmony_3v_both_cleanup.hpp"
#include "engine/output_adapter_close_harmony_chord_revoice.hpp"
#include "engine/output_adapter_closeness_register_shift.hpp"
#include "engine/output_adapter_counterpoint_1v_below_answer_reuse_cleanup.hpp"
#include "engine/output_adapter_counterpoint_1v_below_chord_identity_cleanup.hpp"
#include "engine/output_adapter_counterpoint_1v_below_consonance_finalization.hpp"
#include "engine/output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup.hpp"
#include "engine/output_adapter_early_normalization.hpp"
#include "engine/output_adapter_early_semitone_smoothing.hpp"
#include "engine/output_adapter_final_range_floor_guard.hpp"
#include "engine/output_adapter_final_same_side_voice_order.hpp"
#include "engine/output_adapter_gospel_1v_above_transition_cleanup.hpp"
#include "engine/output_adapter_gospel_1v_below_transition_cleanup.hpp"
#include "engine/output_adapter_gospel_3v_both_cleanup.hpp"
#include "engine/output_adapter_gospel_nct_density_cleanup.hpp"
#include "engine/output_adapter_gospel_register_band.hpp"
#include "engine/output_adapter_hotspot_harshness_smoother.hpp"
#include "engine/output_adapter_interval_single_above_family.hpp"
#include "engine/output_adapter_interval_single_below_family.hpp"
#include "engine/output_adapter_melody_semitone_safety.hpp"
#include "engine/output_adapter_open_harmony_3rds_2v_both.hpp"
#include "engine/output_adapter_parallel_perfect_repair.hpp"
#include "engine/output_adapter_pass_values.hpp"
#include "engine/output_adapter_pedal_bass_below_finalization.hpp"
#include "engine/output_adapter_placement_guard.hpp"
#include "engine/output_adapter_power_chords_2v_above_cleanup.hpp"
#include "engine/output_adapter_power_chords_2v_both_cleanup.hpp"
#include "engine/output_adapter_power_chords_below_family.hpp"
#include "engine/output_adapter_power_chords_single_above_cleanup.hpp"
#include "engine/output_adapter_projection.hpp"
#include "engine/output_adapter_quartal_1v_above_cleanup.hpp"
#include "engine/output_adapter_quartal_2v_above_cleanup.hpp"
#include "engine/output_adapter_quartal_2v_above_desticking.hpp"
#include "engine/output_adapter_quartal_2v_below_final_cleanup.hpp"
#include "engine/output_adapter_quartal_3v_above_soft_redistribution_cleanup.hpp"
#include "engine/output_adapter_quartal_3v_above_transition_cleanup.hpp"
#include "engine/output_adapter_range_policy.hpp"
#include "engine/output_adapter_same_side_density_cleanup.hpp"
#include "engine/output_adapter_single_below_severe_cleanup.hpp"
#include "engine/output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup.hpp"
#include "engine/output_adapter_smooth_pop_3v_below_finalization.hpp"
#include "engine/output_adapter_smooth_pop_3v_both_cleanup.hpp"
#include "engine/output_adapter_smooth_pop_pair_above_cleanup.hpp"
#include "engine/output_adapter_smooth_pop_pair_above_transition.hpp"
#include "engine/output_adapter_smooth_pop_single_above_transition.hpp"
#include "engine/output_adapter_smooth_pop_single_below_transition.hpp"
#include "engine/output_adapter_smooth_pop_split_3v_above_geometry.hpp"
#include "engine/output_adapter_smooth_pop_three_voice_polish.hpp"
#include "engine/output_adapter_strict_interval_identity_lock.hpp"
#include "engine/output_adapter_voice_order_normalization.hpp"
#include "engine/output_adapter_voice_ordering.hpp"
#include "engine/output_adapter_voicing_compaction.hpp"
#include "engine/tune_lookup.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::output_adapter {

namespace {

namespace pv = output_adapter_pass_values;
namespace rp = output_adapter_range_policy;
using output_adapter_chord_metadata::MetaChordState;
using output_adapter_types::OutputHarmonyVoice;
using rp::OutputAdapterRangeContext;
using Voices = std::vector<OutputHarmonyVoice>;
using OptText = std::optional<std::string_view>;

// Borrowed pointer to the observer of the current thread; null means no tracing. PassTraceScope
// sets it. Being thread_local, an observer installed on one thread sees nothing of a run on
// another.
thread_local const PassObserver* PASS_OBSERVER = nullptr;

// Every pass call of the dispatcher goes through here first.
void trace(std::string_view pass) {
  // Two tests are needed: one for no observer at all, one for an installed observer that itself
  // tests false. The name is reported before the pass runs, so a trace shows the calls and not
  // which of them changed a note.
  if (PASS_OBSERVER != nullptr && *PASS_OBSERVER) (*PASS_OBSERVER)(pass);
}

// Decides in adapt_oracle_output_inner whether the caller's spread and closeness levels are read;
// while it is false both stay "normal".
bool closeness_control_enabled() { return output_adapter_closeness_register_shift::closeness_control_enabled(); }

// The closeness register shift gets this switch whatever the level, while the compaction pass sees
// it only in combination with the level "roomy".
bool closeness_fix_ab() { return output_adapter_closeness_register_shift::closeness_fix_ab_enabled(); }


// Gives a view into the string, which must stay alive and unchanged while a pass uses it; the
// callers here pass strings held by the arguments or by Run. An absent string stays absent, while
// an empty one becomes a present, empty view.
OptText text(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// An absent string equals no value, not even an empty one, so a missing preset or placement closes
// the gates that name one.
bool is(const std::optional<std::string>& s, std::string_view v) { return s && *s == v; }

// The dispatcher's working values for one run.
struct Run {
  // Held by reference, so the caller's arguments must outlive the run; they are const and stay as
  // they came. The spans and views given to the passes point into these arguments or into Run
  // itself.
  const AdaptOracleOutputArgs& args;
  // The caller's list, given by address to the compaction pass. adapt_oracle_output drops it
  // afterwards and adapt_oracle_output_with_refused returns it.
  std::vector<double>& refusedTimes;
  // The list that passes change one after another. n() reads its size at the moment of the call
  // and is not a number fixed at the start.
  Voices voices;
  std::vector<types::Note> melody;  // empty when absent
  // Keeps an absent melody apart from an empty one, which look the same in `melody`: absent gives
  // false, an empty list gives true.
  bool melodyPresent = false;
  // The placement asked for, or args.placement when no separate request was given. It can differ
  // from the placement the passes work under.
  std::optional<std::string> requestedPlacement;
  // The preset name used for stack rules: "four-part-satb" is stored as "basic-triads", other
  // names as they are. It has a meaning only while hasStackPreset is true.
  std::string stackPreset;
  bool hasStackPreset = false;
  std::string spreadLevel = "normal";
  std::string closenessLevel = "normal";
  // Built once, after projection, from the melody's range and the number of projected voices. It
  // is not rebuilt when passes change the voices.
  OutputAdapterRangeContext rc;
  bool isOctavesFifths = false;
  bool isOctavesFifthsAbove = false;
  // Upper limit for voice 0 when it lies below the melody. It starts as harmonyMaxBelow and
  // run_early_passes tightens it when voice 0 is the bass.
  double belowVoice0Ceiling = 0;
  // Absent until run_chord_metadata fills it, together with the qualities and pitch classes, and
  // absent to the end when there is no melody or no chord state. All three also go into the
  // output.
  std::optional<std::vector<double>> chordRoots;
  std::optional<std::vector<std::string>> chordQualities;
  std::optional<std::vector<std::vector<double>>> chordPcs;
  // The per-position copies whose entries are all marked present.
  std::vector<std::optional<double>> rootsMarked;
  std::vector<std::optional<std::string>> qualitiesMarked;
  std::vector<double> scaleStore;

  std::size_t n() const { return voices.size(); }
  // Stricter than melodyPresent: a present but empty melody counts as not given.
  bool melodyGiven() const { return melodyPresent && !melody.empty(); }
  bool chordStatesPresent() const { return !args.tier3Output.chordStates.empty(); }
  // An absent count is treated as one voice above, so absent and 1 give true, while 0 and 2 give
  // false.
  bool aboveOne() const { return !args.aboveVoiceCount || *args.aboveVoiceCount == 1.0; }
  bool preset(std::string_view p) const { return is(args.preset, p); }
  // Compares the mapped name, so "four-part-satb" passes stack("basic-triads") but fails
  // preset("basic-triads").
  bool stack(std::string_view p) const { return hasStackPreset && stackPreset == p; }
  bool placement(std::string_view p) const { return is(args.placement, p); }
  OptText presetText() const { return text(args.preset); }
  OptText stackText() const { return hasStackPreset ? OptText(stackPreset) : OptText(); }
  OptText placementText() const { return text(args.placement); }
  // Absent and empty melodies both give an empty span, so a pass can't tell them apart from this
  // argument.
  std::span<const types::Note> mel() const { return melody; }
  std::optional<std::span<const double>> scale() const {
    // An absent scale stays distinct from one that is present and empty.
    if (!args.scalePitchClasses) return std::nullopt;
    return std::span<const double>(*args.scalePitchClasses);
  }
  // Absent throughout run_early_passes, because chordPcs is filled afterwards. The span points
  // into chordPcs and would dangle if that list were replaced during a pass.
  std::optional<std::span<const std::vector<double>>> cpc() const {
    if (!chordPcs) return std::nullopt;
    return std::span<const std::vector<double>>(*chordPcs);
  }
  // chordRoots decides whether there is a value and rootsMarked supplies the elements, as this
  // span is one of optionals. The two must be filled together and keep the same length.
  std::optional<std::span<const std::optional<double>>> roots() const {
    if (!chordRoots) return std::nullopt;
    return std::span<const std::optional<double>>(rootsMarked);
  }
  // Works as roots() does, with chordQualities as the test and qualitiesMarked as the data.
  std::optional<std::span<const std::optional<std::string>>> qualities() const {
    if (!chordQualities) return std::nullopt;
    return std::span<const std::optional<std::string>>(qualitiesMarked);
  }
  // The bass voice as an index; none when the context names no bass voice.
  std::optional<std::size_t> bassIndex() const {
    // NaN compares false with 0, so it needs a test of its own; without it NaN would reach the
    // cast. An index of 0 gives 0, while -1 gives none.
    if (std::isnan(rc.bassVoiceIdx) || rc.bassVoiceIdx < 0) return std::nullopt;
    return tsr::saturating_cast<std::size_t>(rc.bassVoiceIdx);
  }

  // Fresh chord lists built from the tier-3 chord states.
  std::vector<MetaChordState> meta() const {
    // Keeps the voicing's pitches as they are, in chord-state order. states() leaves the voicing
    // out and own() turns it into pitch classes, so the three lists are not interchangeable.
    std::vector<MetaChordState> out;
    for (const auto& s : args.tier3Output.chordStates) out.push_back(MetaChordState{s.position, s.chord, s.voicing});
    return out;
  }
  std::vector<pv::ChordStateRecord> states() const {
    std::vector<pv::ChordStateRecord> out;
    for (const auto& s : args.tier3Output.chordStates) out.push_back(pv::ChordStateRecord{s.position, s.chord});
    return out;
  }
  std::vector<pv::FamilyChordState> own() const {
    std::vector<pv::FamilyChordState> out;
    for (const auto& s : args.tier3Output.chordStates) {
      std::vector<double> pcs;
      // One entry per voicing pitch, in the voicing's order; repeated pitch classes are not
      // removed.
      for (const double p : s.voicing) pcs.push_back(output_adapter_chord_metadata::pitch_class(p));
      out.push_back(pv::FamilyChordState{s.position, s.chord, std::move(pcs)});
    }
    return out;
  }

  // Callbacks over the range context alone.
  pv::VoiceSideFlagFn sideFlag() const {
    // The lambda holds its own copy of the range context, so it does not depend on the lifetime of
    // Run and would not follow a later change of rc. The other callbacks built from rc work the
    // same way.
    const OutputAdapterRangeContext c = rc;
    return [c](std::size_t v) { return rp::get_voice_dir(c, v) == rp::VoiceDir::Below; };
  }
  pv::VoiceSideTextFn sideText() const {
    const OutputAdapterRangeContext c = rc;
    // Both results are string literals, so the returned view cannot dangle.
    return [c](std::size_t v) -> std::string_view {
      return rp::get_voice_dir(c, v) == rp::VoiceDir::Below ? "below" : "above";
    };
  }
  // Here true asks for the ceiling of a below voice. ceilingAboveFlag has the same function type
  // with the opposite meaning, so handing a pass the wrong one compiles and swaps the two
  // ceilings.
  pv::VoiceCeilingFlagFn ceilingBelowFlag() const {
    const OutputAdapterRangeContext c = rc;
    return [c](std::size_t v, bool below) {
      return rp::get_voice_max_pitch(c, below ? rp::VoiceDir::Below : rp::VoiceDir::Above, v);
    };
  }
  // The mirror of ceilingBelowFlag: true selects Above. The basic-triads cleanup for three voices
  // on both sides takes this form.
  pv::VoiceCeilingFlagFn ceilingAboveFlag() const {
    const OutputAdapterRangeContext c = rc;
    return [c](std::size_t v, bool above) {
      return rp::get_voice_max_pitch(c, above ? rp::VoiceDir::Above : rp::VoiceDir::Below, v);
    };
  }
  pv::VoiceCeilingTextFn ceilingText() const {
    const OutputAdapterRangeContext c = rc;
    // Just the exact text "above" selects Above; other text, an empty one included, falls to
    // Below.
    return [c](std::size_t v, std::string_view side) {
      return rp::get_voice_max_pitch(c, side == "above" ? rp::VoiceDir::Above : rp::VoiceDir::Below, v);
    };
  }
  static pv::NoteStartFn noteStart() {
    return [](const types::Note& note) { return note.start; };
  }
};

// ---------------------------------------------------------------------------
// Single pass calls, one helper per pass the dispatcher calls more than once.

void placement_guard(Run& r, OptText preset) {
  // The chord pitch classes are absent when run_early_passes calls this and can be present in the
  // calls from run_late_first_half, so the same guard may have more to go by later.
  trace("run_output_adapter_placement_guard_passes");
  output_adapter_placement_guard::run_output_adapter_placement_guard_passes(
      r.voices, {r.args.aboveVoiceCount, r.rc.harmonyMaxAboveStrictParallel, r.rc, preset, r.placementText(), r.mel(),
                 r.scale(), r.cpc(), r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
}

void final_range_floor_guard(Run& r, OptText preset) {
  // The preset is a parameter because the two callers differ: run_family_chain passes the mapped
  // name, run_late_first_half the caller's own. A "four-part-satb" run is thus guarded first as
  // "basic-triads" and later under its own name.
  trace("run_output_adapter_final_range_floor_guard_pass");
  output_adapter_final_range_floor_guard::run_output_adapter_final_range_floor_guard_pass(
      r.voices, {r.args.aboveVoiceCount, r.rc, preset, r.placementText(), r.mel(), r.scale(), r.cpc(),
                 r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchBassStrictTriads, 38,
                 r.rc.harmonyMinPitchUpper, r.rc.harmonyMaxAboveStrictParallel});
}

// The early and the late caller both pass false for allow_four_part, so a four-part preset gets no
// special allowance from here.
void melody_semitone_safety(Run& r, bool allow_four_part) {
  trace("run_output_adapter_melody_semitone_safety_pass");
  output_adapter_melody_semitone_safety::run_output_adapter_melody_semitone_safety_pass(
      r.voices, {r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.bassVoiceIdx,
                 r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, allow_four_part});
}

void hotspot_smoother(Run& r) {
  trace("run_output_adapter_hotspot_harshness_smoother");
  // Built anew from the tier-3 chord states. The first smoothing, in run_early_passes, is a
  // separate call that takes a list prepared by the dispatcher.
  const auto states = r.states();
  output_adapter_hotspot_harshness_smoother::run_output_adapter_hotspot_harshness_smoother(
      r.voices, {r.args.tonic, r.mel(), states, r.rc, r.presetText(), r.placementText(), r.scale(), r.rc.bassVoiceIdx,
                 r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, false});
}

// Reads belowVoice0Ceiling, so it has to run after run_early_passes has taken the bass limit into
// account.
void single_below_severe(Run& r, std::size_t count) {
  trace("run_output_adapter_single_below_severe_cleanup_pass");
  const auto own = r.own();
  (void)count;  // the pass reads the count from the list
  output_adapter_single_below_severe_cleanup::run_output_adapter_single_below_severe_cleanup_pass(
      r.voices, {r.args.tonic, own, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass,
                 r.belowVoice0Ceiling});
}

// Runs twice in run_late_first_half, before and after the preset-specific re-runs, since those can
// move pitches again.
void same_side_order(Run& r) {
  trace("normalize_final_same_side_voice_order");
  output_adapter_final_same_side_voice_order::normalize_final_same_side_voice_order(r.voices, r.n(), r.placementText(),
                                                                                    r.args.aboveVoiceCount, r.mel());
}

// The last two flags are neighbours of the same type: first the one limited to the placement
// "above", then the general one. Swapping them would compile and make "below" and "both" runs of
// that preset look like "above".
void strict_identity_lock(Run& r) {
  trace("run_output_adapter_strict_interval_identity_lock_pass");
  output_adapter_strict_interval_identity_lock::run_output_adapter_strict_interval_identity_lock_pass(
      r.voices, r.n(),
      {r.presetText(), r.placementText(), r.mel(), r.scale(), r.cpc(), r.rc.bassVoiceIdx, r.rc,
       r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, false, r.isOctavesFifthsAbove, r.isOctavesFifths});
}

// Hands over chord pitch classes, roots and qualities. For three smooth-pop voices below the
// melody it is called three times in a run: in run_family_chain and once in each late half.
void smooth_pop_3v_below_finalization_at(Run& r) {
  trace("run_output_adapter_smooth_pop_3v_below_finalization_passes");
  const auto meta = r.meta();
  output_adapter_smooth_pop_3v_below_finalization::run_output_adapter_smooth_pop_3v_below_finalization_passes(
      r.voices, r.n(),
      {r.args.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.cpc(), r.roots(),
       r.qualities(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
}

// Absent values stand where the finalization above receives pitch classes, roots and qualities, so
// no per-note chord facts reach this pass even when they have been computed.
void smooth_pop_3v_below_transition_finalization_at(Run& r) {
  trace("run_output_adapter_smooth_pop_3v_below_transition_finalization_passes");
  const auto meta = r.meta();
  output_adapter_smooth_pop_3v_below_finalization::
      run_output_adapter_smooth_pop_3v_below_transition_finalization_passes(
          r.voices, r.n(),
          {r.args.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), std::nullopt, std::nullopt,
           std::nullopt, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
}

// Both callers pass false for final_flag. The limits are positional: 84 stands before
// harmonyMinPitchUpper here but after it in smooth_pop_pair_above_transition_at, so one argument
// list can't be copied over the other.
void smooth_pop_pair_above_cleanup_at(Run& r, bool final_flag) {
  trace("run_output_adapter_smooth_pop_pair_above_cleanup_finalization_passes");
  const auto meta = r.meta();
  output_adapter_smooth_pop_pair_above_cleanup::run_output_adapter_smooth_pop_pair_above_cleanup_finalization_passes(
      r.voices, r.n(),
      {r.args.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), 84, r.rc.harmonyMinPitchUpper,
       96, final_flag});
}

// Follows the pair cleanup in both places where it is called, so it starts from pitches that the
// cleanup has already dealt with.
void smooth_pop_pair_above_transition_at(Run& r) {
  trace("run_output_adapter_smooth_pop_pair_above_transition_finalization_passes");
  const auto meta = r.meta();
  output_adapter_smooth_pop_pair_above_transition::
      run_output_adapter_smooth_pop_pair_above_transition_finalization_passes(
          r.voices, r.n(),
          {r.args.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchUpper,
           84, 96});
}

// The upper limit comes from the range context, unlike the fixed 84 and 96 of the pair passes.
void smooth_pop_single_above_transition_at(Run& r) {
  trace("run_output_adapter_smooth_pop_single_above_transition_finalization_passes");
  const auto meta = r.meta();
  output_adapter_smooth_pop_single_above_transition::
      run_output_adapter_smooth_pop_single_above_transition_finalization_passes(
          r.voices, r.n(),
          {r.args.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchUpper,
           r.rc.harmonyMaxAboveStrictParallel});
}

// Gets the bass minimum as its explicit limit and no explicit maximum; ceilings can be reached
// through the range context beside it.
void smooth_pop_single_below_transition_at(Run& r) {
  trace("run_output_adapter_smooth_pop_single_below_transition_finalization_passes");
  const auto meta = r.meta();
  output_adapter_smooth_pop_single_below_transition::
      run_output_adapter_smooth_pop_single_below_transition_finalization_passes(
          r.voices, r.n(),
          {r.args.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass});
}

void gospel_1v_above_transition_at(Run& r) {
  trace("run_output_adapter_gospel_1v_above_transition_cleanup_pass");
  const auto own = r.own();
  output_adapter_gospel_1v_above_transition_cleanup::run_output_adapter_gospel_1v_above_transition_cleanup_pass(
      r.voices, r.n(),
      {r.args.tonic, own, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
       r.rc.harmonyMinPitchUpper, 96});
}

// Called from run_family_chain whatever the preset is, and again from run_late_first_half for
// "gospel-voicings" with melody and chord states. The later call acts on voices the guards may
// have moved.
void gospel_3v_both_cleanup(Run& r) {
  trace("run_output_adapter_gospel_3v_both_cleanup_pass");
  const auto meta = r.meta();
  output_adapter_gospel_3v_both_cleanup::run_output_adapter_gospel_3v_both_cleanup_pass(
      r.voices, r.n(),
      {r.args.tonic, r.args.aboveVoiceCount, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), 96,
       r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
}

// ---------------------------------------------------------------------------
// Phase 1: early passes, called unconditionally.

void run_early_passes(Run& r, const std::vector<pv::ChordStateRecord>& states_a,
                      const std::vector<pv::ChordStateRecord>& states_b) {
  // No per-note chord facts exist yet, so passes that need the harmony get lists built from the
  // tier-3 chord states. The order is part of the result, because a pass moved up or down would
  // start from other pitches.
  const auto& a = r.args;
  trace("run_output_adapter_early_normalization_passes");
  output_adapter_early_normalization::run_output_adapter_early_normalization_passes(
      r.voices, r.n(),
      {a.aboveVoiceCount, r.rc, r.mel(), r.placementText(), r.presetText(), r.scale(), r.rc.bassVoiceIdx,
       r.rc.harmonyMaxBelow, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  trace("run_output_adapter_early_semitone_smoothing_passes");
  output_adapter_early_semitone_smoothing::run_output_adapter_early_semitone_smoothing_passes(
      r.voices, r.n(),
      {a.aboveVoiceCount, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.bassVoiceIdx,
       r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  // states_a serves this pass and states_b the hotspot smoother further down. Both have the same
  // content, as do the lists that states() builds in between.
  trace("run_output_adapter_same_side_density_cleanup_pass");
  output_adapter_same_side_density_cleanup::run_output_adapter_same_side_density_cleanup_pass(
      r.voices, r.n(),
      {a.tonic, a.aboveVoiceCount, states_a, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(),
       r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  {
    trace("run_output_adapter_gospel_nct_density_cleanup_pass");
    const auto states = r.states();
    output_adapter_gospel_nct_density_cleanup::run_output_adapter_gospel_nct_density_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, a.aboveVoiceCount, states, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  trace("run_output_adapter_voice_ordering_passes");
  // The list is moved in and replaced by the returned one, so no other argument of this call may
  // read r.voices or r.n(). Voice indices can mean other voices afterwards, and the later passes
  // take them as they are.
  r.voices = output_adapter_voice_ordering::run_output_adapter_voice_ordering_passes(
      std::move(r.voices), r.mel(), r.placementText(), a.aboveVoiceCount);
  {
    trace("run_output_adapter_smooth_pop_three_voice_chord_tone_polish_passes");
    const auto states = r.states();
    output_adapter_smooth_pop_three_voice_polish::run_output_adapter_smooth_pop_three_voice_chord_tone_polish_passes(
        r.voices, r.n(),
        {r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc, r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass,
         r.rc.harmonyMinPitchUpper, a.aboveVoiceCount, a.tonic, states, std::nullopt});
  }
  {
    trace("run_output_adapter_shared_below_stack_polish_passes");
    const auto states = r.states();
    output_adapter_below_stack_polish::run_output_adapter_shared_below_stack_polish_passes(
        r.voices, r.n(),
        {a.tonic, a.aboveVoiceCount, states, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  placement_guard(r, r.presetText());  // no chord pitch classes yet
  // Comes after the placement guard, so it works on notes the guard has handled.
  // run_late_first_half repeats the two in the same order.
  melody_semitone_safety(r, false);
  {
    trace("run_output_adapter_hotspot_harshness_smoother");
    // Differs from hotspot_smoother() only in the chord list, which is handed in; the other values
    // are the same.
    output_adapter_hotspot_harshness_smoother::run_output_adapter_hotspot_harshness_smoother(
        r.voices, {a.tonic, r.mel(), states_b, r.rc, r.presetText(), r.placementText(), r.scale(), r.rc.bassVoiceIdx,
                   r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, false});
  }
  {
    trace("run_output_adapter_quartal_2v_above_desticking_pass");
    const auto meta = r.meta();
    output_adapter_quartal_2v_above_desticking::run_output_adapter_quartal_2v_above_desticking_pass(
        r.voices, r.n(),
        {r.presetText(), r.placementText(), r.mel(), a.tonic, meta, r.scale(), r.sideFlag(), r.ceilingBelowFlag(),
         r.bassIndex(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  // Voice 0 may rise to harmonyMaxBelow, or to the lower of that and the bass maximum when it is
  // the bass voice. With harmonyMaxBelow 60 and a bass maximum of 55, bass index 0 gives 55 and
  // bass index 2 gives 60. A NaN index also gives 60, as NaN equals nothing.
  r.belowVoice0Ceiling = r.rc.harmonyMaxBelow;
  if (r.rc.harmonyMaxPitchBass && r.rc.bassVoiceIdx == 0)
    r.belowVoice0Ceiling = rp::math_min(r.rc.harmonyMaxBelow, *r.rc.harmonyMaxPitchBass);
  {
    // The ceiling has to be settled before this point: this pass, single_below_severe and the
    // later one-voice counterpoint passes read it.
    trace("run_output_adapter_counterpoint_1v_below_answer_reuse_cleanup_pass");
    const auto states = r.states();
    output_adapter_counterpoint_1v_below_answer_reuse_cleanup::
        run_output_adapter_counterpoint_1v_below_answer_reuse_cleanup_pass(
            r.voices, r.n(),
            {a.tonic, states, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass,
             r.belowVoice0Ceiling});
  }
  {
    trace("run_output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup_pass");
    const auto meta = r.meta();
    output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup::
        run_output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup_pass(
            r.voices, r.n(),
            {a.tonic, meta, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc, r.rc.harmonyMinPitchUpper,
             96});
  }
  single_below_severe(r, r.n());
  {
    trace("run_output_adapter_gospel_1v_below_transition_cleanup_pass");
    const auto own = r.own();
    output_adapter_gospel_1v_below_transition_cleanup::run_output_adapter_gospel_1v_below_transition_cleanup_pass(
        r.voices, r.n(), {a.tonic, own, r.presetText(), r.placementText(), r.mel(), r.scale(), r.ceilingText(), 36});
  }
}

// Phase 2: the chord facts per melody note.
void run_chord_metadata(Run& r) {
  // Without a melody there are no times to look up, and without chord states there is nothing to
  // find. The chord facts then stay absent in Run and in the output.
  if (!r.melodyGiven() || !r.chordStatesPresent()) return;
  const auto meta = r.meta();
  std::vector<double> times;
  // One lookup time per melody note, in melody order, so position i of the chord facts belongs to
  // melody note i.
  for (const auto& note : r.melody) times.push_back(note.start);
  // A missing tonic is taken as 0 here, while the passes receive the optional itself and can see
  // that it is missing.
  const double tonic = r.args.tonic.value_or(0);
  auto rq = output_adapter_chord_metadata::extract_chord_metadata_at_times(meta, times, tonic);
  // The lists are moved out of `rq`, so the marked copies below have to be built from Run's
  // members and no longer from `rq`.
  r.chordRoots = std::move(rq.roots);
  r.chordQualities = std::move(rq.qualities);
  r.chordPcs = output_adapter_chord_metadata::extract_chord_pitch_classes_at_times(meta, times, tonic);
  // The marked lists are appended to and not rebuilt. This holds because the function runs once
  // per Run; a second call would double them while chordRoots and chordQualities kept their
  // length.
  for (const double root : *r.chordRoots) r.rootsMarked.emplace_back(root);
  for (const auto& q : *r.chordQualities) r.qualitiesMarked.emplace_back(q);
}

// Phase 3: stack cleanups behind the dispatcher's own tests.
void run_gated_stack_cleanups(Run& r) {
  // The gates are tested in sequence and not as alternatives, so one run can pass several. Three
  // smooth-pop voices below a melody with chord states get the m2 cleanup, the three-voice stack
  // cleanup, the below-stack normalization and the hotspot guard.
  const auto& a = r.args;
  const bool mel = r.melodyGiven();
  const bool cs = r.chordStatesPresent();
  if (r.preset("quartal-voicings") && r.placement("both") && r.n() == 2 && mel && cs) {
    trace("apply_quartal_2v_both_mild_tension_smoothing");
    const auto meta = r.meta();
    final_pass_quartal_2v_both_mild_smoothing::apply_quartal_2v_both_mild_tension_smoothing(
        r.voices, r.n(),
        {a.tonic, r.mel(), meta, r.sideFlag(), r.ceilingBelowFlag(), r.scale(), r.rc.bassVoiceIdx,
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  // Which placement is set doesn't matter, but one must be set. Chord states are not needed until
  // the inner three-voice step.
  if (r.preset("smooth-pop-chords") && mel && a.placement && r.n() >= 2) {
    trace("apply_smooth_pop_upper_same_side_m2_cleanup");
    final_pass_smooth_pop_upper_m2_cleanup::apply_smooth_pop_upper_same_side_m2_cleanup(
        r.voices, r.n(),
        {r.mel(), r.placementText(), a.aboveVoiceCount, r.scale(), r.rc, r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass,
         r.rc.harmonyMinPitchUpper});
    // Nested because it needs the outer conditions too and works on the voices the m2 cleanup has
    // just left. The voice count passed as 3 equals r.n() here.
    if (r.n() == 3 && cs) {
      trace("apply_smooth_pop_3v_above_soft_redistributed_stack_cleanup");
      const auto states = r.states();
      final_pass_smooth_pop_3v_above_stack_cleanup::apply_smooth_pop_3v_above_soft_redistributed_stack_cleanup(
          r.voices, 3,
          {r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc, r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass,
           r.rc.harmonyMinPitchUpper, a.aboveVoiceCount, a.tonic, states});
    }
  }
  // Unlike aboveOne(), an absent count does not qualify. For three quartal voices on "both", a
  // count of 2 or 3 opens the next gate, an absent count or 1 opens the mixed-stack gate further
  // down, and 0 opens neither.
  const bool both_two_up = r.placement("both") && a.aboveVoiceCount && *a.aboveVoiceCount >= 2;
  if (r.preset("quartal-voicings") && r.n() == 3 && (r.placement("above") || both_two_up) && mel && cs) {
    trace("apply_quartal_3v_above_soft_redistributed_stack_cleanup");
    const auto meta = r.meta();
    final_pass_quartal_3v_above_stack_cleanup::apply_quartal_3v_above_soft_redistributed_stack_cleanup(
        r.voices, r.n(),
        {r.presetText(), r.placementText(), a.aboveVoiceCount, r.mel(), r.scale(), meta, a.tonic, r.rc.bassVoiceIdx,
         r.sideFlag(), r.ceilingBelowFlag(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  // stack() lets "four-part-satb" in under the name "basic-triads". The strict-triads bass minimum
  // is passed before the upper minimum here, and the next block passes the two in the opposite
  // order.
  if (r.stack("basic-triads") && r.placement("below") && r.n() == 3 && mel && cs) {
    trace("run_output_adapter_basic_triads_3v_below_final_stack_cleanup");
    const auto meta = r.meta();
    output_adapter_basic_triads_3v_below_stack_cleanup::run_output_adapter_basic_triads_3v_below_final_stack_cleanup(
        r.voices, r.n(),
        {a.tonic, meta, r.mel(), r.scale(), Run::noteStart(), r.ceilingText(), r.rc.harmonyMinPitchBassStrictTriads,
         r.rc.harmonyMinPitchUpper});
  }
  // The ceiling callback takes true for above, while the quartal cleanups around this block take
  // true for below. It has to stay matched to its pass.
  if (r.stack("basic-triads") && r.placement("both") && r.n() == 3 && r.aboveOne() && mel && cs) {
    trace("run_output_adapter_basic_triads_3v_both_final_pass_cleanup");
    const auto meta = r.meta();
    output_adapter_basic_triads_3v_both_cleanup::run_output_adapter_basic_triads_3v_both_final_pass_cleanup(
        r.voices, r.n(),
        {a.tonic, meta, r.mel(), r.scale(), Run::noteStart(), r.ceilingAboveFlag(), r.rc.harmonyMinPitchUpper,
         r.rc.harmonyMinPitchBassStrictTriads});
  }
  // The same conditions open another quartal cleanup near the end of run_family_chain, so these
  // voices are worked on twice with the family passes in between.
  if (r.preset("quartal-voicings") && r.placement("both") && r.n() == 3 && r.aboveOne() && mel && cs) {
    trace("apply_quartal_3v_both_final_mixed_stack_cleanup");
    const auto meta = r.meta();
    final_pass_quartal_3v_both_mixed_stack_cleanup::apply_quartal_3v_both_final_mixed_stack_cleanup(
        r.voices, r.n(),
        {a.tonic, r.mel(), meta, r.ceilingBelowFlag(), r.scale(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  // Takes three or more voices and does not ask for chord states, so the chord list handed over
  // can be empty.
  if (r.preset("smooth-pop-chords") && r.n() >= 3 && mel && a.placement) {
    trace("apply_smooth_pop_below_stack_normalization");
    const auto meta = r.meta();
    final_pass_smooth_pop_below_stack_normalization::apply_smooth_pop_below_stack_normalization(
        r.voices, r.n(),
        {r.mel(), r.placementText(), a.aboveVoiceCount, r.scale(), meta, a.tonic, r.rc.bassVoiceIdx, r.rc,
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  // Tests melodyPresent and not melodyGiven(), so the guard is also called with an empty melody.
  // Preset and voice count are not tested here; the pass gets the mapped preset name.
  if (r.placement("below") && r.melodyPresent) {
    trace("run_output_adapter_below_hotspot_guard_passes");
    const auto own = r.own();
    output_adapter_below_hotspot_guard::run_output_adapter_below_hotspot_guard_passes(
        r.voices, r.n(),
        {a.tonic, r.mel(), own, r.ceilingText(), r.stackText(), r.placementText(), r.cpc(), r.scale(), r.bassIndex(),
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchBassStrictTriads, r.rc.harmonyMinPitchUpper});
  }
}

}  // namespace

// Stores the address of the caller's observer in the pointer of the constructing thread, so the
// observer must live at least as long as the scope. A temporary would leave the pointer dangling
// once its statement ends.
PassTraceScope::PassTraceScope(const PassObserver& observer) : ScopedAssign(PASS_OBSERVER, &observer) {}

// The index runs from the top voice down: soprano 0, alto 1, tenor 2, bass 3. Alto has no test of
// its own and shares the result 1 with an absent role and with unknown text. The comparison is
// exact, so "Bass" also gives 1.
std::size_t resolve_satb_role(std::optional<std::string_view> role) {
  if (!role) return 1;
  if (*role == "soprano") return 0;
  if (*role == "tenor") return 2;
  if (*role == "bass") return 3;
  return 1;
}

namespace {

// These phases are defined after the dispatcher, in a reopened unnamed namespace, and need the
// declarations to be callable from it.
void run_family_chain(Run& r);
void run_late_first_half(Run& r);
void run_late_second_half(Run& r);
void run_closing_phase(Run& r);

}  // namespace

// Prepares Run, sends it through the phases and moves the results out. The preparation has an
// order of its own: the melody is stored before its highest and lowest pitch are taken, and the
// projection is done before the range context, which needs the voice count. refused_times is not
// cleared here, so entries a caller left in it stay.
OracleOutputHashed adapt_oracle_output_inner(const AdaptOracleOutputArgs& args, std::vector<double>& refused_times) {
  // The melody-lookup mode holds for this run only, also when a pass throws.
  const tune_lookup::Scope mode_scope(args.melodyLookupMode);
  // Run is an aggregate filled by position, so a field added, removed or moved in the struct needs
  // the same change in this list. Several neighbours share a type and would accept a shifted value
  // without an error.
  Run r{args, refused_times, {},    {}, false, {}, {}, false, "normal", "normal",
        {},   false,         false, 0,  {},    {}, {}, {},    {},       {}};
  if (args.melodyNotes) {
    r.melody = *args.melodyNotes;
    r.melodyPresent = true;
  }
  // With no separate request the two placements are equal. With a request for "above" and a
  // working placement of "both", the three-voice close-harmony pass is told both names and
  // parallel_break in run_closing_phase is false.
  r.requestedPlacement = args.requestedPlacement ? args.requestedPlacement : args.placement;
  // While the control is off, levels given by the caller are ignored and both stay "normal". While
  // it is on, a missing level also becomes "normal".
  if (closeness_control_enabled()) {
    r.spreadLevel = args.sharedSpreadLevel.value_or("normal");
    r.closenessLevel = args.sharedClosenessLevel.value_or("normal");
  }
  // Passes that get stackText() see four-part voices as triads, while presetText() still tells the
  // two apart. With no preset, hasStackPreset stays false and stackText() is absent, not empty.
  if (args.preset) {
    r.hasStackPreset = true;
    r.stackPreset = (*args.preset == "four-part-satb") ? std::string("basic-triads") : *args.preset;
  }
  std::vector<output_adapter_projection::ProjectionVoice> projection;
  // A tier-3 voice without notes still gives a projection voice, so the indices line up. Pitch,
  // start and duration are carried over; the two remaining values are left absent.
  for (const auto& voice : args.tier3Output.voices) {
    output_adapter_projection::ProjectionVoice pvoice;
    for (const auto& note : voice.notes)
      pvoice.notes.push_back({note.pitch, note.start, note.duration, std::nullopt, std::nullopt});
    projection.push_back(std::move(pvoice));
  }
  r.voices = output_adapter_projection::project_tier3_voices_to_harmony_voices(projection, 4);
  // Both stay absent for a missing or empty melody. For pitches 60, 67 and 64 the loop ends with
  // hi 67 and lo 60.
  std::optional<double> hi;
  std::optional<double> lo;
  for (const auto& note : r.melody) {
    hi = hi ? rp::math_max(*hi, note.pitch) : note.pitch;
    lo = lo ? rp::math_min(*lo, note.pitch) : note.pitch;
  }
  // The voice count that goes into the context is the one after projection and before the first
  // pass.
  r.rc = rp::build_output_adapter_range_context(
      {args.aboveVoiceCount, hi, lo, args.placement, args.preset, static_cast<double>(r.voices.size())});
  r.isOctavesFifths = r.preset("simple-harmony-octaves-fifths");
  r.isOctavesFifthsAbove = r.isOctavesFifths && r.placement("above");
  // A starting value without the bass limit, which run_early_passes takes into account before the
  // ceiling is first read.
  r.belowVoice0Ceiling = r.rc.harmonyMaxBelow;
  // Copied from the tier-3 result, which the passes do not change, so both lists stay right for
  // the run while the voices move on.
  const auto states_a = r.states();
  const auto states_b = r.states();

  // The order follows what the phases need. Chord facts come second, so that the gated cleanups
  // and the family chain can use them; the late halves go over the voices the chain has moved; the
  // closing passes have the last word on pitch and voice order.
  run_early_passes(r, states_a, states_b);
  run_chord_metadata(r);
  run_gated_stack_cleanups(r);
  run_family_chain(r);
  run_late_first_half(r);
  run_late_second_half(r);
  run_closing_phase(r);

  // The lists are moved out after the last phase, since spans given to the passes point into them.
  // Chord facts that were not computed stay absent in the output.
  OracleOutputHashed out;
  out.voices = std::move(r.voices);
  out.chordRoots = std::move(r.chordRoots);
  out.chordQualities = std::move(r.chordQualities);
  out.chordPitchClassesByPosition = std::move(r.chordPcs);
  // Copied from tier 3 as it stands and not recomputed after the passes have changed the voices.
  out.qualityScore = args.tier3Output.qualityScore.overallScore;
  return out;
}

// The inner function needs a list to write refused times to, so a local one is passed and then
// dropped.
OracleOutputHashed adapt_oracle_output(const AdaptOracleOutputArgs& args) {
  std::vector<double> refused;
  return adapt_oracle_output_inner(args, refused);
}

// `refused` is filled during the inner call, so it can be moved into the pair only after that call
// has returned.
std::pair<OracleOutputHashed, std::vector<double>> adapt_oracle_output_with_refused(const AdaptOracleOutputArgs& args) {
  std::vector<double> refused;
  OracleOutputHashed out = adapt_oracle_output_inner(args, refused);
  return {std::move(out), std::move(refused)};
}

namespace {

// Reads one optional argument by position. An index past the end and a null both count as absent:
// the field keeps its value and the result is still a success. For a two-item array ending in
// null, indices 1 and 2 both leave their field alone. A value that can't be read gives an error
// naming the argument. The true in a successful result has no further meaning, and `array` must
// already be known to be an array.
template <class T>
tsr::Result<bool> read_arg(const tsr::json::Value& array, std::size_t index, std::string_view name,
                           std::optional<T>& field) {
  const auto& items = array.as_array();
  // The size test has to come first, because it protects the access to items[index].
  if (index >= items.size() || items[index].is_null()) return true;
  auto read = tsr::json::Codec<T>::read(items[index]);
  if (!read) return tsr::error("adaptOracleOutput arg `" + std::string(name) + "`: " + read.error());
  field = std::move(*read);
  return true;
}

}  // namespace

// Position is the contract: item 0 is the required tier-3 result, items 1 to 9 are optional, and
// items after 9 are not looked at. Requested placement, lookup mode, strong phrase starts, repair
// mode, refusal recording and the vl1 voicing have no position here and keep their defaults.
tsr::Result<AdaptOracleOutputArgs> adapt_oracle_output_args_from_positional(const tsr::json::Value& value) {
  if (!value.is_array())
    return tsr::error("adaptOracleOutput: expected positional args array, got " + tsr::json::to_json_text(value));
  const auto& items = value.as_array();
  // empty() is tested before items[0] is touched. A null in the first place is reported as missing
  // and not as a malformed record.
  if (items.empty() || items[0].is_null()) return tsr::error("adaptOracleOutput: missing tier3Output (arg 0)");
  AdaptOracleOutputArgs args;
  auto tier3 = tsr::json::read_record<tier3_types::Tier3Output>(items[0]);
  if (!tier3) return tsr::error("adaptOracleOutput arg `tier3Output`: " + tier3.error());
  args.tier3Output = std::move(*tier3);
  // The numbers are fixed places, so an array of a tier-3 result, null and "above" leaves
  // melodyNotes absent and sets placement to "above". Inserting an argument in the middle would
  // shift the later ones for existing callers.
  TSR_TRY(m, read_arg(value, 1, "melodyNotes", args.melodyNotes));
  TSR_TRY(p, read_arg(value, 2, "placement", args.placement));
  TSR_TRY(t, read_arg(value, 3, "tonic", args.tonic));
  TSR_TRY(s, read_arg(value, 4, "scalePitchClasses", args.scalePitchClasses));
  TSR_TRY(c, read_arg(value, 5, "aboveVoiceCount", args.aboveVoiceCount));
  TSR_TRY(pr, read_arg(value, 6, "preset", args.preset));
  TSR_TRY(ro, read_arg(value, 7, "resolvedFourPartRole", args.resolvedFourPartRole));
  TSR_TRY(sp, read_arg(value, 8, "sharedSpreadLevel", args.sharedSpreadLevel));
  TSR_TRY(cl, read_arg(value, 9, "sharedClosenessLevel", args.sharedClosenessLevel));
  (void)m, (void)p, (void)t, (void)s, (void)c, (void)pr, (void)ro, (void)sp, (void)cl;
  return args;
}

}  // namespace harmony_core::engine::output_adapter

namespace harmony_core::engine::output_adapter {
namespace {

// Whether voice 0 holds two consecutive notes 12 or more semitones apart.
bool voice0_has_octave_leap(const Voices& voices) {
  // Neighbours in list order are compared in both directions: 60 to 72 and 72 to 60 count, 60 to
  // 71 does not. Fewer than two notes give false, and voices after the first are not looked at.
  if (voices.empty()) return false;
  const auto& notes = voices.front().notes;
  for (std::size_t i = 1; i < notes.size(); ++i) {
    if (std::abs(notes[i].pitch - notes[i - 1].pitch) >= 12) return true;  // NaN compares false
  }
  return false;
}

// The sixths block: one chord list and one copy of the per-note chord pitch
// classes serve every call; placement and voice count select at most one case.
void run_sixths_block(Run& r) {
  // Covers the placements "above" and "below"; this preset on "both" is handled in
  // run_thirds_block.
  if (!(r.preset("simple-harmony-6ths") && r.melodyGiven())) return;
  const auto& a = r.args;
  const auto meta = r.meta();
  const std::optional<std::vector<std::vector<double>>> cpc_copy = r.chordPcs;
  // Stays absent when run_chord_metadata computed nothing, so the pass can tell missing chord
  // facts from an empty list.
  std::optional<std::span<const std::vector<double>>> cpc;
  if (cpc_copy) cpc = std::span<const std::vector<double>>(*cpc_copy);
  if (r.placement("above") && r.n() == 2) {
    trace("apply_simple_harmony_6ths_2v_above_final_pass_cleanup");
    final_pass_simple_harmony_6ths_2v_above::apply_simple_harmony_6ths_2v_above_final_pass_cleanup(
        r.voices, r.n(), {a.tonic, r.mel(), meta, cpc, r.scale(), r.rc.harmonyMinPitchUpper, 96});
  }
  // Holds the inputs but not the voices, so the same value serves the first run, a repeat on
  // changed voices and the two-voice case.
  const final_pass_simple_harmony_6ths_1v_below::SimpleHarmony6thsBelowArgs below{
      a.tonic, r.mel(), meta, r.rc, r.scale(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper};
  if (r.placement("below") && r.n() == 1) {
    trace("apply_simple_harmony_6ths_1v_below_final_pass_cleanup");
    final_pass_simple_harmony_6ths_1v_below::apply_simple_harmony_6ths_1v_below_final_pass_cleanup(r.voices, r.n(),
                                                                                                  below);
    // The pass gets one more run if its own result still has an octave leap in voice 0, for
    // example 48 followed by 60. It is a single repeat and not a loop, so it ends even when the
    // leap stays, and a trace then shows the name twice.
    if (voice0_has_octave_leap(r.voices)) {
      trace("apply_simple_harmony_6ths_1v_below_final_pass_cleanup");
      final_pass_simple_harmony_6ths_1v_below::apply_simple_harmony_6ths_1v_below_final_pass_cleanup(r.voices,
                                                                                                    r.n(), below);
    }
  }
  // Two voices need chord states as well, which the one-voice case above does not ask for.
  if (r.placement("below") && r.chordStatesPresent() && r.n() == 2) {
    trace("apply_simple_harmony_6ths_2v_below_final_pass_cleanup");
    final_pass_simple_harmony_6ths_2v_below::apply_simple_harmony_6ths_2v_below_final_pass_cleanup(r.voices, r.n(),
                                                                                                  below);
  }
}

// The thirds block: one chord list; the five cases exclude each other.
void run_thirds_block(Run& r) {
  // Covers two-voice cases of three presets, with "simple-harmony-6ths" on "both" among them. No
  // two tests share both preset and placement, so their order does not decide which one matches.
  const auto& a = r.args;
  const auto meta = r.meta();
  const bool listed = !meta.empty();
  const bool melody = r.melodyGiven();
  // Tested in the "both" cases alone: an absent count or 1 lets them run, while 0 or 2 does not.
  const bool one_above = r.aboveOne();
  const bool two = r.n() == 2;
  if (r.preset("simple-harmony-3rds") && r.placement("above") && listed && two && melody) {
    trace("apply_simple_harmony_3rds_2v_above_final_pass_cleanup");
    final_pass_simple_harmony_3rds_2v_above::apply_simple_harmony_3rds_2v_above_final_pass_cleanup(
        r.voices, r.n(), {a.tonic, meta, r.rc, r.mel(), r.scale(), r.rc.harmonyMinPitchUpper, 96});
  } else if (r.preset("simple-harmony-3rds") && r.placement("both") && two && listed && melody && one_above) {
    trace("apply_simple_harmony_3rds_2v_both_final_pass_cleanup");
    final_pass_simple_harmony_3rds_2v_both::apply_simple_harmony_3rds_2v_both_final_pass_cleanup(
        r.voices, r.n(),
        {a.tonic, meta, r.rc, r.mel(), r.scale(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, 96});
  } else if (r.preset("simple-harmony-6ths") && r.placement("both") && two && listed && melody && one_above) {
    trace("apply_simple_harmony_6ths_2v_both_final_pass_cleanup");
    final_pass_simple_harmony_6ths_2v_both::apply_simple_harmony_6ths_2v_both_final_pass_cleanup(
        r.voices, r.n(), {a.tonic, r.mel(), meta, r.rc, r.scale(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  } else if (r.preset("open-harmony-3rds") && r.placement("both") && two && melody && one_above) {
    // The one case that does not ask for chord states. Its pass gets neither tonic nor chord list,
    // but the thirds orientation from the tier-3 metadata.
    trace("apply_open_harmony_3rds_2v_both_final_pass_cleanup");
    output_adapter_open_harmony_3rds_2v_both::apply_open_harmony_3rds_2v_both_final_pass_cleanup(
        r.voices, r.n(),
        {r.rc, r.mel(), r.scale(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper,
         text(a.tier3Output.metadata.openThirdsOrientation)});
  } else if (r.preset("simple-harmony-3rds") && r.placement("below") && listed && two && melody) {
    trace("apply_simple_harmony_3rds_2v_below_final_pass_cleanup");
    final_pass_simple_harmony_3rds_2v_below::apply_simple_harmony_3rds_2v_below_final_pass_cleanup(
        r.voices, r.n(),
        {a.tonic, meta, r.rc, r.mel(), r.scale(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
}

// Phase 4: the family chain. Every pass tests its own preset, placement and
// voice count; the dispatcher adds tests only around its blocks.
void run_family_chain(Run& r) {
  // Most calls here are made whatever the preset is, so a pass that does not apply has to leave
  // the voices alone by its own tests. Chord lists are rebuilt per block from the unchanged tier-3
  // result, while r.voices carries the changes from block to block.
  const auto& a = r.args;
  final_range_floor_guard(r, r.stackText());
  // The chord pitch classes it receives come from run_chord_metadata, so moving this call into the
  // early phase would take them away.
  strict_identity_lock(r);
  {
    trace("run_output_adapter_quartal_2v_above_cleanup_pass");
    const auto meta = r.meta();
    // bassIndex() is absent when there is no bass voice. Passes that are given rc.bassVoiceIdx
    // directly get the raw number instead, which can be NaN or negative.
    output_adapter_quartal_2v_above_cleanup::run_output_adapter_quartal_2v_above_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, meta, r.ceilingBelowFlag(), r.presetText(), r.placementText(), r.mel(), r.scale(), r.bassIndex(),
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  trace("run_output_adapter_power_chords_single_above_cleanup_pass");
  output_adapter_power_chords_single_above_cleanup::run_output_adapter_power_chords_single_above_cleanup_pass(
      r.voices, r.n(), {r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchUpper, 108});
  {
    trace("run_output_adapter_power_chords_2v_above_cleanup_pass");
    const auto meta = r.meta();
    output_adapter_power_chords_2v_above_cleanup::run_output_adapter_power_chords_2v_above_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, meta, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchUpper, 108});
  }
  {
    trace("run_output_adapter_power_chords_2v_both_cleanup_pass");
    const auto meta = r.meta();
    output_adapter_power_chords_2v_both_cleanup::run_output_adapter_power_chords_2v_both_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.bassVoiceIdx,
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  {
    trace("run_output_adapter_power_chords_single_below_finalization_passes");
    const auto meta = r.meta();
    output_adapter_power_chords_below_family::run_output_adapter_power_chords_single_below_finalization_passes(
        r.voices, r.n(),
        {a.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass});
  }
  {
    trace("run_output_adapter_power_chords_pair_below_finalization_passes");
    const auto meta = r.meta();
    output_adapter_power_chords_below_family::run_output_adapter_power_chords_pair_below_finalization_passes(
        r.voices, r.n(),
        {a.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass});
  }
  smooth_pop_3v_below_finalization_at(r);
  {
    trace("run_output_adapter_close_harmony_3v_below_cleanup_pass");
    const auto meta = r.meta();
    output_adapter_close_harmony_3v_below_cleanup::run_output_adapter_close_harmony_3v_below_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, meta, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  {
    trace("run_output_adapter_close_harmony_2v_both_cleanup_pass");
    const auto own = r.own();
    output_adapter_close_harmony_2v_both_cleanup::run_output_adapter_close_harmony_2v_both_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, own, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.bassVoiceIdx,
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, r.rc.harmonyMaxAboveHeadroom});
  }
  {
    trace("run_output_adapter_close_harmony_3v_both_cleanup_pass");
    const auto meta = r.meta();
    // The pass is told both placements. They differ when the caller asked for one and the run
    // works under another; with no request recorded, the working placement is passed twice.
    const OptText requested = r.requestedPlacement ? text(r.requestedPlacement) : r.placementText();
    output_adapter_close_harmony_3v_both_cleanup::run_output_adapter_close_harmony_3v_both_cleanup_pass(
        r.voices, r.n(),
        {a.aboveVoiceCount, a.tonic, meta, r.rc, r.presetText(), r.placementText(), requested, r.mel(), r.scale(),
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  {
    namespace ch = output_adapter_close_harmony_3v_above;
    // Three passes for three close-harmony voices above follow one another from here, and an
    // ordering guard of the same family comes later. Each takes the voices as they were left, so
    // exchanging them would change the result.
    trace("run_output_adapter_close_harmony_3v_above_decrunch_pass");
    const auto meta = r.meta();
    // The pass's return value is dropped, so later blocks see its effect through r.voices alone.
    const ch::CloseHarmony3vAboveArgs values{a.tonic,        meta,          r.ceilingText(),         r.presetText(),
                                             r.placementText(), r.mel(),    r.scale(),               r.rc.bassVoiceIdx,
                                             r.rc.harmonyMinPitchBass,      r.rc.harmonyMinPitchUpper};
    (void)ch::run_output_adapter_close_harmony_3v_above_decrunch_pass(r.voices, r.n(), values);
  }
  {
    namespace ch = output_adapter_close_harmony_3v_above;
    trace("run_output_adapter_close_harmony_3v_above_cleanup_pass");
    const auto meta = r.meta();
    ch::run_output_adapter_close_harmony_3v_above_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, meta, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.bassVoiceIdx,
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  {
    trace("run_output_adapter_close_harmony_3v_above_overflow_cleanup_pass");
    const auto meta = r.meta();
    // Gets the upper minimum but neither the bass index nor the bass minimum, which the two passes
    // before it receive.
    output_adapter_close_harmony_3v_above::run_output_adapter_close_harmony_3v_above_overflow_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, meta, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMinPitchUpper});
  }
  {
    trace("run_output_adapter_close_harmony_1v_below_cleanup_pass");
    const auto own = r.own();
    output_adapter_close_harmony_1v_below_cleanup::run_output_adapter_close_harmony_1v_below_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, own, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMinPitchUpper});
  }
  {
    trace("run_output_adapter_close_harmony_1v_above_cleanup_pass");
    const auto states = r.states();
    output_adapter_close_harmony_1v_above_cleanup::run_output_adapter_close_harmony_1v_above_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, states, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMinPitchUpper});
  }
  {
    // Unlike the cleanup before it, this pass is also given a maximum,
    // harmonyMaxAboveStrictParallel. It runs second and so starts from the cleaned voice.
    trace("run_output_adapter_close_harmony_1v_above_transition_cleanup_pass");
    const auto own = r.own();
    output_adapter_close_harmony_1v_above_transition_cleanup::
        run_output_adapter_close_harmony_1v_above_transition_cleanup_pass(
            r.voices, r.n(),
            {a.tonic, own, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
             r.rc.harmonyMinPitchUpper, r.rc.harmonyMaxAboveStrictParallel});
  }
  {
    // Gets the per-note chord pitch classes, roots and qualities and the strict-triads bass
    // minimum. The two one-voice passes for "above" that follow work from the chord list without
    // those per-note facts.
    trace("run_output_adapter_basic_triads_1v_below_cleanup_pass");
    const auto own = r.own();
    output_adapter_basic_triads_1v_below_cleanup::run_output_adapter_basic_triads_1v_below_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, own, Run::noteStart(), r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.cpc(),
         r.roots(), r.qualities(), r.scale(), r.rc.harmonyMinPitchBassStrictTriads});
  }
  {
    trace("run_output_adapter_basic_triads_1v_above_cleanup_pass");
    const auto own = r.own();
    output_adapter_basic_triads_1v_above_cleanup::run_output_adapter_basic_triads_1v_above_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, own, Run::noteStart(), r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMinPitchUpper, r.rc.harmonyMaxAboveStrictParallel});
  }
  {
    trace("run_output_adapter_basic_triads_1v_above_transition_cleanup_pass");
    const auto own = r.own();
    output_adapter_basic_triads_1v_above_transition_cleanup::
        run_output_adapter_basic_triads_1v_above_transition_cleanup_pass(
            r.voices, r.n(),
            {a.tonic, own, Run::noteStart(), r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
             r.rc.harmonyMinPitchUpper, r.rc.harmonyMaxAboveStrictParallel});
  }
  {
    // Two maxima come in a row, headroom first and strict parallel second, ahead of the minimum.
    // They are plain numbers from the same context, so a swap would be easy to miss.
    trace("run_output_adapter_close_harmony_2v_above_cleanup_pass");
    const auto meta = r.meta();
    output_adapter_close_harmony_2v_above_cleanup::run_output_adapter_close_harmony_2v_above_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, meta, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMaxAboveHeadroom, r.rc.harmonyMaxAboveStrictParallel, r.rc.harmonyMinPitchUpper});
  }
  // Works without tonic and chord list. It stands after the other three-voice above passes because
  // they could undo an order set earlier.
  trace("run_output_adapter_close_harmony_3v_above_ordering_guard_pass");
  output_adapter_close_harmony_3v_above::run_output_adapter_close_harmony_3v_above_ordering_guard_pass(
      r.voices, r.n(), {r.ceilingText(), r.rc, r.presetText(), r.placementText(), r.mel(), r.scale()});
  {
    trace("run_output_adapter_close_harmony_2v_below_cleanup_pass");
    const auto own = r.own();
    output_adapter_close_harmony_2v_below_cleanup::run_output_adapter_close_harmony_2v_below_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, own, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  {
    trace("run_output_adapter_quartal_1v_above_cleanup_pass");
    const auto meta = r.meta();
    output_adapter_quartal_1v_above_cleanup::run_output_adapter_quartal_1v_above_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchUpper,
         r.rc.harmonyMaxAboveStrictParallel});
  }
  {
    trace("apply_output_adapter_quartal_2v_below_final_cleanup");
    const auto meta = r.meta();
    output_adapter_quartal_2v_below_final_cleanup::apply_output_adapter_quartal_2v_below_final_cleanup(
        r.voices, r.n(),
        {a.tonic, meta, r.presetText(), r.placementText(), r.mel(), r.scale(), 96.0, r.ceilingText(),
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  {
    trace("run_output_adapter_smooth_pop_3v_both_cleanup_passes");
    const auto meta = r.meta();
    output_adapter_smooth_pop_3v_both_cleanup::run_output_adapter_smooth_pop_3v_both_cleanup_passes(
        r.voices, r.n(),
        {a.tonic, a.aboveVoiceCount, meta, r.ceilingBelowFlag(), r.presetText(), r.placementText(), r.mel(),
         r.scale(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, 96});
  }
  gospel_3v_both_cleanup(r);
  smooth_pop_pair_above_cleanup_at(r, false);
  {
    trace("run_output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup_passes");
    const auto meta = r.meta();
    output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup::
        run_output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup_passes(
            r.voices, r.n(),
            {a.tonic, a.aboveVoiceCount, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(),
             r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, 96});
  }
  {
    // Rows 31 to 33 share one chord list; each sees the voices the previous left.
    const auto states = r.states();
    // The shared list stays right because these passes change r.voices and not the chord states it
    // was copied from. The last two of them also receive the melody coverage of the vl1 voicing.
    trace("run_output_adapter_basic_triads_3v_above_cleanup_pass");
    output_adapter_basic_triads_3v_above_cleanup::run_output_adapter_basic_triads_3v_above_cleanup_pass(
        r.voices, r.n(),
        {a.aboveVoiceCount, a.tonic, states, r.rc, r.presetText(), r.mel(), r.placementText(), r.scale(),
         r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
    trace("run_output_adapter_basic_triads_3v_above_redistributed_cleanup_pass");
    output_adapter_basic_triads_3v_above_redistributed_cleanup::
        run_output_adapter_basic_triads_3v_above_redistributed_cleanup_pass(
            r.voices, r.n(),
            {a.aboveVoiceCount, a.tonic, states, r.rc, r.presetText(), r.mel(), r.placementText(), r.scale(),
             r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, a.vl1Voicing.melody_coverage});
    trace("run_output_adapter_basic_triads_3v_above_redistributed_finalization_passes");
    output_adapter_basic_triads_3v_above_redistributed_family::
        run_output_adapter_basic_triads_3v_above_redistributed_finalization_passes(
            r.voices, r.n(),
            {a.aboveVoiceCount, a.tonic, states, r.rc, r.presetText(), r.mel(), r.placementText(), r.scale(),
             r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, a.vl1Voicing.melody_coverage});
  }
  {
    trace("run_output_adapter_basic_triads_2v_both_cleanup_pass");
    const auto meta = r.meta();
    output_adapter_basic_triads_2v_both_cleanup::run_output_adapter_basic_triads_2v_both_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, meta, Run::noteStart(), r.sideFlag(), r.ceilingText(), r.presetText(), r.placementText(), r.mel(),
         r.scale(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  {
    trace("run_output_adapter_basic_triads_2v_above_cleanup_pass");
    const auto own = r.own();
    output_adapter_basic_triads_2v_above_cleanup::run_output_adapter_basic_triads_2v_above_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, own, r.presetText(), r.placementText(), r.mel(), r.scale(), std::nullopt, std::nullopt,
         std::nullopt, r.rc, r.rc.harmonyMinPitchUpper, 96});
  }
  {
    // The one pass that gets the spread level. The closeness level also goes to the closeness
    // shift and, as a test for "roomy", to compaction. Both levels are "normal" unless closeness
    // control is on.
    trace("run_output_adapter_basic_triads_2v_below_cleanup_pass");
    const auto own = r.own();
    output_adapter_basic_triads_2v_below_cleanup::run_output_adapter_basic_triads_2v_below_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, own, Run::noteStart(), r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
         std::nullopt, std::nullopt, std::nullopt, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper,
         r.spreadLevel, r.closenessLevel});
  }
  {
    trace("run_output_adapter_quartal_3v_above_soft_redistribution_cleanup_pass");
    const auto meta = r.meta();
    output_adapter_quartal_3v_above_soft_redistribution_cleanup::
        run_output_adapter_quartal_3v_above_soft_redistribution_cleanup_pass(
            r.voices, r.n(),
            {a.aboveVoiceCount, a.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), 84,
             r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  {
    trace("run_output_adapter_quartal_3v_above_transition_cleanup_pass");
    const auto meta = r.meta();
    output_adapter_quartal_3v_above_transition_cleanup::run_output_adapter_quartal_3v_above_transition_cleanup_pass(
        r.voices, r.n(),
        {a.aboveVoiceCount, a.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMaxAboveHeadroom, 84, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  {
    trace("run_output_adapter_interval_single_above_finalization_passes");
    const auto meta = r.meta();
    output_adapter_interval_single_above_family::run_output_adapter_interval_single_above_finalization_passes(
        r.voices, r.n(),
        {a.tonic, meta, r.cpc(), r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMinPitchUpper});
  }
  run_sixths_block(r);
  {
    trace("run_output_adapter_smooth_pop_split_3v_above_geometry_finalization_passes");
    const auto meta = r.meta();
    output_adapter_smooth_pop_split_3v_above_geometry::
        run_output_adapter_smooth_pop_split_3v_above_geometry_finalization_passes(
            r.voices, r.n(),
            {a.tonic, a.aboveVoiceCount, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), 84,
             r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, 96});
  }
  run_thirds_block(r);
  {
    // Unlike the single-above counterpart earlier in the chain, this call passes no per-note chord
    // pitch classes, but it adds the bass minimum.
    trace("run_output_adapter_interval_single_below_finalization_passes");
    const auto meta = r.meta();
    output_adapter_interval_single_below_family::run_output_adapter_interval_single_below_finalization_passes(
        r.voices, r.n(),
        {a.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass,
         r.rc.harmonyMinPitchUpper});
  }
  // The four smooth-pop transition steps come after the smooth-pop cleanups of this chain.
  // run_late_first_half repeats them behind exact preset, placement and voice-count tests once the
  // guards have run.
  smooth_pop_single_below_transition_at(r);
  smooth_pop_single_above_transition_at(r);
  smooth_pop_3v_below_transition_finalization_at(r);
  smooth_pop_pair_above_transition_at(r);
  {
    trace("run_output_adapter_pedal_bass_below_finalization_passes");
    const auto states = r.states();
    // An absent list and an empty list of strong starts stay different for the pass. The span
    // points into the arguments, which outlive the call.
    std::optional<std::span<const double>> strong;
    if (a.strongPhraseStartTimes) strong = std::span<const double>(*a.strongPhraseStartTimes);
    output_adapter_pedal_bass_below_finalization::run_output_adapter_pedal_bass_below_finalization_passes(
        r.voices, r.n(),
        {a.tonic, states, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass, strong});
  }
  {
    trace("run_output_adapter_counterpoint_1v_below_chord_identity_cleanup_pass");
    const auto states = r.states();
    // The pitches of the first tier-3 voice as they came in; r.voices may no longer hold them
    // after projection and so many passes. With no tier-3 voices the list is empty and the pass is
    // still called.
    std::vector<double> tier3_pitches;
    if (!a.tier3Output.voices.empty()) {
      for (const auto& note : a.tier3Output.voices.front().notes) tier3_pitches.push_back(note.pitch);
    }
    output_adapter_counterpoint_1v_below_chord_identity_cleanup::
        run_output_adapter_counterpoint_1v_below_chord_identity_cleanup_pass(
            r.voices, r.n(),
            {a.tonic, states, tier3_pitches, r.presetText(), r.placementText(), r.mel(), r.scale(),
             r.rc.harmonyMinPitchBass, r.belowVoice0Ceiling});
  }
  // Follows the chord-identity cleanup, so it starts from the pitches that pass has left. Both use
  // the ceiling settled in run_early_passes.
  if (r.preset("counterpoint") && r.placement("below") && r.n() == 1) {
    trace("run_output_adapter_counterpoint_1v_below_consonance_finalization_pass");
    const auto states = r.states();
    output_adapter_counterpoint_1v_below_consonance_finalization::
        run_output_adapter_counterpoint_1v_below_consonance_finalization_pass(
            r.voices, r.n(),
            {a.tonic, states, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass,
             r.belowVoice0Ceiling});
  }
  // Runs after the family passes on the same kind of voices that the mixed-stack cleanup handled
  // before them. An above count of 2 goes to neither, since aboveOne() is then false.
  if (r.preset("quartal-voicings") && r.placement("both") && r.n() == 3 && r.melodyGiven() && r.aboveOne() &&
      r.chordStatesPresent()) {
    trace("apply_quartal_3v_both_final_pass_cleanup");
    const auto meta = r.meta();
    final_pass_quartal_3v_both::apply_quartal_3v_both_final_pass_cleanup(
        r.voices, r.n(),
        {a.tonic, r.mel(), meta, r.ceilingBelowFlag(), 3, r.scale(), r.rc.harmonyMinPitchBass,
         r.rc.harmonyMinPitchUpper, 96});
  }
  {
    // Uses the strict-triads bass minimum, as the three-voice stack cleanup in
    // run_gated_stack_cleanups does. With a lower floor here, this pass could move notes beneath
    // the one used there.
    trace("run_output_adapter_basic_triads_3v_below_transition_cleanup_pass");
    const auto meta = r.meta();
    output_adapter_basic_triads_3v_below_transition_cleanup::
        run_output_adapter_basic_triads_3v_below_transition_cleanup_pass(
            r.voices, r.n(),
            {a.tonic, meta, Run::noteStart(), r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
             r.rc.harmonyMinPitchBassStrictTriads, r.rc.harmonyMinPitchUpper});
  }
}

// Phase 5, first half: preset-gated re-runs between the guards.
void run_late_first_half(Run& r) {
  // The guards run again because the family passes may have moved notes since the early phase. The
  // floor guard gets the caller's own preset name this time.
  placement_guard(r, r.presetText());
  melody_semitone_safety(r, false);
  final_range_floor_guard(r, r.presetText());
  // A second smoothing for this preset alone. It stands before the repeated placement guard, which
  // then sees the smoothed notes.
  if (r.preset("smooth-pop-chords")) hotspot_smoother(r);
  // The guard is repeated since the semitone, floor and smoothing passes may have moved notes
  // after its first call. Smooth pop above the melody skips the repeat and goes on with the voices
  // as the smoother left them.
  if (!(r.preset("smooth-pop-chords") && r.placement("above"))) placement_guard(r, r.presetText());
  same_side_order(r);
  // One block serves gospel runs of different sizes: voice count and placement are not tested
  // here, so a pass that does not fit has to decline by itself.
  if (r.preset("gospel-voicings") && r.melodyGiven() && r.chordStatesPresent()) {
    single_below_severe(r, r.n());
    gospel_1v_above_transition_at(r);
    gospel_3v_both_cleanup(r);
  }
  // From here the smooth-pop re-runs exclude one another by placement and voice count: one or two
  // voices above, one or three below. Two voices below, three above and the placement "both" get
  // none.
  if (r.preset("smooth-pop-chords") && r.placement("above") && r.n() == 2) {
    smooth_pop_pair_above_cleanup_at(r, false);
    smooth_pop_pair_above_transition_at(r);
  }
  if (r.preset("smooth-pop-chords") && r.placement("above") && r.n() == 1) smooth_pop_single_above_transition_at(r);
  if (r.preset("smooth-pop-chords") && r.placement("below") && r.n() == 1) {
    single_below_severe(r, 1);
    smooth_pop_single_below_transition_at(r);
  }
  // The finalization goes before the transition pass, as in run_family_chain, so the transition
  // pass again has the later say.
  if (r.preset("smooth-pop-chords") && r.placement("below") && r.n() == 3) {
    smooth_pop_3v_below_finalization_at(r);
    smooth_pop_3v_below_transition_finalization_at(r);
  }
  // Repeated because the re-runs above may have changed which voice lies higher.
  same_side_order(r);
}

// Phase 5, second half.
void run_late_second_half(Run& r) {
  // The last of the three finalization calls for this case. It comes after the same-side ordering,
  // and no further same_side_order call follows it.
  if (r.preset("smooth-pop-chords") && r.placement("below") && r.n() == 3) smooth_pop_3v_below_finalization_at(r);
}

// Phase 6: the closing passes.
void run_closing_phase(Run& r) {
  const auto& a = r.args;
  // Open to "four-part-satb" through stack(). The pass receives the caller's preset and the mapped
  // name, so it can tell the two apart.
  if (r.stack("basic-triads") && r.placement("below") && r.n() == 2 && r.melodyGiven()) {
    trace("run_basic_triads_2v_below_harshness_rescue");
    output_adapter_basic_triads_2v_below_harshness_rescue::run_basic_triads_2v_below_harshness_rescue(
        r.voices, 2,
        {a.tonic, r.rc, r.presetText(), r.stackText(), r.placementText(), r.mel(), r.scale(), r.cpc(),
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  // Goes by the preset alone; placement, voice count and melody are not tested here.
  if (r.preset("simple-harmony-octaves-fifths")) {
    trace("run_output_adapter_power_chords_diatonic_scale_lock_rescue");
    output_adapter_power_chords_below_family::run_output_adapter_power_chords_diatonic_scale_lock_rescue(
        r.voices, r.n(), {r.presetText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass});
  }
  // This pass and the register continuity after it are called without a gate, also with no melody,
  // where r.mel() is an empty span.
  trace("run_output_adapter_augmented_vertical_soften_pass");
  output_adapter_augmented_vertical_soften::run_output_adapter_augmented_vertical_soften_pass(
      r.voices,
      {r.rc, r.presetText(), r.mel(), r.cpc(), r.scale(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  trace("run_output_adapter_below_register_continuity_pass");
  output_adapter_below_register_continuity::run_output_adapter_below_register_continuity_pass(
      r.voices, r.n(), {r.rc.harmonyMinPitchBass, r.presetText(), r.mel(), r.ceilingText()});
  // Compares the caller's own preset name, so "four-part-satb" does not enter, although stack()
  // would count it as "basic-triads".
  if ((r.preset("basic-triads") || r.preset("gospel-voicings")) && r.n() == 3) {
    trace("run_basic_triads_bass_deshadow_pass");
    output_adapter_basic_triads_bass_deshadow::run_basic_triads_bass_deshadow_pass(
        r.voices, r.n(), {r.presetText(), r.mel(), r.roots(), r.rc.harmonyMinPitchBass});
  }
  // Called for every level, "normal" included. Roots and qualities are absent when no chord facts
  // were computed.
  trace("run_output_adapter_closeness_register_shift_pass");
  output_adapter_closeness_register_shift::run_output_adapter_closeness_register_shift_pass(
      r.voices, r.n(),
      {r.rc.harmonyMinPitchBass, std::nullopt, r.presetText(), r.closenessLevel, r.mel(), r.roots(), r.qualities(),
       r.ceilingText(), closeness_fix_ab()});
  // First of two calls of this pass. Its leading flag is true for "basic-triads" alone and the
  // mode comes from the arguments; the second call, near the end, has parallel_break, true and 0
  // in the same places. Compaction comes in between and may move voices again.
  trace("run_parallel_perfect_repair_pass");
  output_adapter_parallel_perfect_repair::run_parallel_perfect_repair_pass(
      r.voices, r.n(),
      {r.preset("basic-triads"), false, a.parallelRepairMode, r.presetText(), r.mel(), r.cpc(), r.roots(),
       r.rc.harmonyMinPitchBass, r.rc});
  // A later one of these four steps can move notes placed by an earlier one, so their order
  // matters. The fixed limits are 36 for the second step and 84 for the last two, while the first
  // uses the bass minimum of the range context.
  if (r.preset("gospel-voicings")) {
    trace("run_gospel_extension_color_pass");
    output_adapter_gospel_register_band::run_gospel_extension_color_pass(
        r.voices, r.n(),
        {r.rc.harmonyMinPitchBass, r.presetText(), r.mel(), r.cpc(), r.roots(), r.scale(), r.ceilingText()});
    trace("run_gospel_sub_bass_floor_pass");
    output_adapter_gospel_register_band::run_gospel_sub_bass_floor_pass(
        r.voices, r.n(), {a.aboveVoiceCount, 36.0, r.presetText(), r.placementText(), r.mel()});
    trace("run_gospel_above_honor_pass");
    output_adapter_gospel_register_band::run_gospel_above_honor_pass(
        r.voices, r.n(), {84.0, r.presetText(), r.placementText(), r.mel()});
    trace("run_gospel_low_cluster_spread_pass");
    output_adapter_gospel_register_band::run_gospel_low_cluster_spread_pass(
        r.voices, r.n(), {84.0, r.presetText(), r.placementText(), r.mel()});
  }
  // The one place where refusedTimes is handed to a pass; the recording flag is set when
  // recordCompactionRefusals is not 0. The last flag needs both the level "roomy" and the
  // closeness fix, so with closeness control off it is false.
  trace("run_voicing_compaction_pass");
  output_adapter_voicing_compaction::run_voicing_compaction_pass(
      r.voices, r.n(),
      {r.presetText(), r.placementText(), r.mel(), r.roots(), r.rc.harmonyMinPitchBass, r.rc, &r.refusedTimes,
       a.recordCompactionRefusals != 0, r.closenessLevel == "roomy" && closeness_fix_ab()});
  // Revoicing comes before the close-harmony compaction, which then works on the revoiced chords.
  // In the reverse order the revoiced chords would go out uncompacted.
  trace("run_close_harmony_chord_revoice_pass");
  output_adapter_close_harmony_chord_revoice::run_close_harmony_chord_revoice_pass(
      r.voices, r.n(),
      {r.rc.harmonyMinPitchBass, 84.0, r.presetText(), r.placementText(), r.mel(), r.roots(), r.qualities(),
       r.scale()});
  trace("run_close_harmony_compaction_pass");
  output_adapter_close_harmony_chord_revoice::run_close_harmony_compaction_pass(
      r.voices, r.n(), {r.rc.harmonyMinPitchBass, r.presetText(), r.placementText(), r.mel()});
  // True for three voices of a preset the repair module accepts, with one voice above, a non-empty
  // melody and the module's switch on. Both placements must be "both", so a request for "above"
  // that runs as "both" is left out. The switch stands last and is not read when an earlier
  // condition fails.
  const bool parallel_break = output_adapter_parallel_perfect_repair::is_close_harmony_parallel_break_preset(
                                  r.presetText()) &&
                              r.placement("both") && is(r.requestedPlacement, "both") &&
                              r.n() == 3 && r.aboveOne() && r.melodyGiven() &&
                              output_adapter_parallel_perfect_repair::close_harmony_parallel_break_enabled();
  // Called also when parallel_break is false, with the flag telling the pass so. It runs after
  // revoicing and compaction, so it sees the pitches those steps have left.
  trace("run_parallel_perfect_repair_pass");
  output_adapter_parallel_perfect_repair::run_parallel_perfect_repair_pass(
      r.voices, r.n(),
      {parallel_break, true, 0, r.presetText(), r.mel(), r.cpc(), r.roots(), r.rc.harmonyMinPitchBass, r.rc});
  // Stands last, so the order it sets is the order that is returned. The voices are passed without
  // a move and replaced by the returned list; other presets keep the order they have.
  if (output_adapter_voice_order_normalization::is_homophonic_chord_preset(r.presetText())) {
    trace("normalize_chord_voice_register_order");
    r.voices = output_adapter_voice_order_normalization::normalize_chord_voice_register_order(r.voices);
  }
}

}  // namespace
}  // namespace harmony_core::engine::output_adapter
