/*
 * Turns the voices of a tier-3 result into final harmony voices by sending them through a long,
 * fixed chain of passes that edit one shared Run record in place. The run first projects the
 * voices, builds the range context and makes the early passes, then goes through chord facts,
 * gated stack cleanups, the family chain, two late halves and the closing passes. Each pass sees
 * the voices the one before it left, so the order of calls is part of the result. Chord roots,
 * qualities and pitch classes are absent until the chord-fact phase has run. A spent work budget
 * ends the chain between phases, and the voices go out as they stand.
 */
#include "pipeline/output_adapter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "adapter/output_adapter_augmented_vertical_soften.hpp"
#include "adapter/output_adapter_below_hotspot_guard.hpp"
#include "adapter/output_adapter_below_register_continuity.hpp"
#include "adapter/output_adapter_below_stack_polish.hpp"
#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_closeness_register_shift.hpp"
#include "adapter/output_adapter_early_normalization.hpp"
#include "adapter/output_adapter_early_semitone_smoothing.hpp"
#include "families/output_adapter_export_checks.hpp"
#include "adapter/output_adapter_final_range_floor_guard.hpp"
#include "adapter/output_adapter_final_same_side_voice_order.hpp"
#include "adapter/output_adapter_hotspot_harshness_smoother.hpp"
#include "pipeline/output_adapter_late_checks.hpp"
#include "pipeline/output_adapter_late_inline_repairs.hpp"
#include "adapter/output_adapter_melody_semitone_safety.hpp"
#include "adapter/output_adapter_parallel_perfect_repair.hpp"
#include "pipeline/output_adapter_pass_memo.hpp"
#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_placement_guard.hpp"
#include "pipeline/output_adapter_projection.hpp"
#include "request/work_count.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_same_side_density_cleanup.hpp"
#include "adapter/output_adapter_single_below_severe_cleanup.hpp"
#include "adapter/output_adapter_voice_order_normalization.hpp"
#include "adapter/output_adapter_voice_ordering.hpp"
#include "adapter/output_adapter_voicing_compaction.hpp"
#include "analysis/final_export_windowing.hpp"
#include "analysis/melody_clarity_analysis.hpp"
#include "analysis/satb_machine_clear_analysis.hpp"
#include "analysis/voice_leading_machine_clear.hpp"
#include "families/basic_triads/output_adapter_basic_triads_1v_above_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_1v_above_transition_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_1v_below_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_1v_below_out_of_range_rescue.hpp"
#include "families/basic_triads/output_adapter_basic_triads_2v_above_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_2v_below_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_2v_below_harshness_rescue.hpp"
#include "families/basic_triads/output_adapter_basic_triads_2v_both_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_above_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_above_cliff_replay.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_above_redistributed_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_above_redistributed_family.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_below_stack_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_below_transition_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_both_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_coverage_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_bass_deshadow.hpp"
#include "families/basic_triads/output_adapter_basic_triads_final_machine_clear_rescue.hpp"
#include "families/close_harmony/final_pass_close_harmony_3v_both.hpp"
#include "families/close_harmony/output_adapter_close_harmony_1v_above_cleanup.hpp"
#include "families/close_harmony/output_adapter_close_harmony_1v_above_transition_cleanup.hpp"
#include "families/close_harmony/output_adapter_close_harmony_1v_below_cleanup.hpp"
#include "families/close_harmony/output_adapter_close_harmony_2v_above_cleanup.hpp"
#include "families/close_harmony/output_adapter_close_harmony_2v_below_cleanup.hpp"
#include "families/close_harmony/output_adapter_close_harmony_2v_both_cleanup.hpp"
#include "families/close_harmony/output_adapter_close_harmony_3v_above.hpp"
#include "families/close_harmony/output_adapter_close_harmony_3v_below_cleanup.hpp"
#include "families/close_harmony/output_adapter_close_harmony_3v_both_cleanup.hpp"
#include "families/close_harmony/output_adapter_close_harmony_3v_both_machine_clear_rescue.hpp"
#include "families/close_harmony/output_adapter_close_harmony_chord_revoice.hpp"
#include "families/counterpoint/counter_melody_composer.hpp"
#include "families/counterpoint/output_adapter_counterpoint_1v_below_answer_reuse_cleanup.hpp"
#include "families/counterpoint/output_adapter_counterpoint_1v_below_chord_identity_cleanup.hpp"
#include "families/counterpoint/output_adapter_counterpoint_1v_below_consonance_finalization.hpp"
#include "families/counterpoint/output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup.hpp"
#include "families/four_part_satb/output_adapter_four_part_satb_held_run_flattener.hpp"
#include "families/four_part_satb/output_adapter_four_part_satb_integrity.hpp"
#include "families/four_part_satb/output_adapter_four_part_satb_tenor_split_anchored_lower_rescue.hpp"
#include "families/four_part_satb/output_adapter_satb_export_authority.hpp"
#include "families/full_chords/output_adapter_full_chords_blocked_third_soften.hpp"
#include "families/full_chords/output_adapter_full_chords_chord_tone_integrity.hpp"
#include "families/gospel/output_adapter_gospel_1v_above_transition_cleanup.hpp"
#include "families/gospel/output_adapter_gospel_1v_below_transition_cleanup.hpp"
#include "families/gospel/output_adapter_gospel_3v_both_cleanup.hpp"
#include "families/gospel/output_adapter_gospel_nct_density_cleanup.hpp"
#include "families/gospel/output_adapter_gospel_register_band.hpp"
#include "families/intervals/final_pass_simple_harmony_3rds_2v_above.hpp"
#include "families/intervals/final_pass_simple_harmony_3rds_2v_below.hpp"
#include "families/intervals/final_pass_simple_harmony_3rds_2v_both.hpp"
#include "families/intervals/final_pass_simple_harmony_6ths_1v_below.hpp"
#include "families/intervals/final_pass_simple_harmony_6ths_2v_above.hpp"
#include "families/intervals/final_pass_simple_harmony_6ths_2v_below.hpp"
#include "families/intervals/final_pass_simple_harmony_6ths_2v_both.hpp"
#include "families/intervals/output_adapter_classic_harmony_3rds_late_truth.hpp"
#include "families/intervals/output_adapter_interval_family_export_validation.hpp"
#include "families/intervals/output_adapter_interval_family_export_validation_reopen.hpp"
#include "families/intervals/output_adapter_interval_single_above_family.hpp"
#include "families/intervals/output_adapter_interval_single_below_family.hpp"
#include "families/intervals/output_adapter_open_harmony_3rds_2v_both.hpp"
#include "families/intervals/output_adapter_strict_interval_identity_lock.hpp"
#include "families/pedal_bass/output_adapter_pedal_bass_below_finalization.hpp"
#include "families/power_chords/output_adapter_power_chords_2v_above_cleanup.hpp"
#include "families/power_chords/output_adapter_power_chords_2v_both_cleanup.hpp"
#include "families/power_chords/output_adapter_power_chords_below_family.hpp"
#include "families/power_chords/output_adapter_power_chords_single_above_cleanup.hpp"
#include "families/quartal/final_pass_quartal_2v_both.hpp"
#include "families/quartal/final_pass_quartal_2v_both_mild_smoothing.hpp"
#include "families/quartal/final_pass_quartal_3v_above_open_stack.hpp"
#include "families/quartal/final_pass_quartal_3v_above_stack_cleanup.hpp"
#include "families/quartal/final_pass_quartal_3v_both.hpp"
#include "families/quartal/final_pass_quartal_3v_both_mixed_stack_cleanup.hpp"
#include "families/quartal/output_adapter_quartal_1v_above_cleanup.hpp"
#include "families/quartal/output_adapter_quartal_2v_above_cleanup.hpp"
#include "families/quartal/output_adapter_quartal_2v_above_desticking.hpp"
#include "families/quartal/output_adapter_quartal_2v_below_final_cleanup.hpp"
#include "families/quartal/output_adapter_quartal_2v_below_machine_clear.hpp"
#include "families/quartal/output_adapter_quartal_2v_both_cleanup.hpp"
#include "families/quartal/output_adapter_quartal_3v_above_soft_redistribution_cleanup.hpp"
#include "families/quartal/output_adapter_quartal_3v_above_transition_cleanup.hpp"
#include "families/quartal/output_adapter_quartal_extreme_top_3v_fallback.hpp"
#include "families/smooth_pop/final_pass_smooth_pop_3v_above_stack_cleanup.hpp"
#include "families/smooth_pop/final_pass_smooth_pop_below_stack_normalization.hpp"
#include "families/smooth_pop/final_pass_smooth_pop_upper_m2_cleanup.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_3v_above_sequence_cleanup.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_3v_below_finalization.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_3v_both_cleanup.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_common_tone_retention.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_final_semitone_gate.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_cleanup.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_transition.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_single_above_transition.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_single_below_transition.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_split_3v_above_geometry.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_three_voice_polish.hpp"
#include "request/defaults.hpp"
#include "request/tune_lookup.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/numeric.hpp"
#include "tessiro/text.hpp"
#include "voicing/joint_voicing.hpp"

namespace harmony_core::engine::output_adapter {

namespace {

namespace pv = output_adapter_pass_values;
namespace rp = output_adapter_range_policy;
using output_adapter_chord_metadata::MetaChordState;
using output_adapter_types::OutputHarmonyVoice;
using rp::OutputAdapterRangeContext;
using Voices = std::vector<OutputHarmonyVoice>;
using OptText = std::optional<std::string_view>;

// Points at an observer owned by the caller; null means that no pass names are reported. The
// pointer is per thread, so a scope opened on one thread reports nothing about a run on another.
thread_local const PassObserver* PASS_OBSERVER = nullptr;

// Every pass call of the dispatcher goes through here first.
void trace(std::string_view pass) {
  // There are two tests because there are two ways to have no observer: no scope has set the
  // pointer, or the observer it points at converts to false, as a callable without a target does.
  // Either way the pass goes on unreported.
  if (PASS_OBSERVER != nullptr && *PASS_OBSERVER) (*PASS_OBSERVER)(pass);
}

// While this is off, adapt_oracle_output_inner leaves both the spread and the closeness level at
// "normal", whatever levels the request carries.
bool closeness_control_enabled() { return output_adapter_closeness_register_shift::closeness_control_enabled(); }

// Read in two places of the closing phase: the register shift pass gets it as it is, and the
// compaction pass gets it only together with a closeness level of "roomy".
bool closeness_fix_ab() { return output_adapter_closeness_register_shift::closeness_fix_ab_enabled(); }


// The view borrows the characters of the string inside the optional, so that optional must outlive
// every use of the result. The callers pass fields of the request or of the Run, which last for
// the whole run; a temporary would leave the view dangling. An absent string stays absent.
OptText text(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// An absent value matches no name at all, so a request without a preset or placement fails every
// test built on this and skips the blocks behind those tests.
bool is(const std::optional<std::string>& s, std::string_view v) { return s && *s == v; }

// The dispatcher's working values for one run.
struct Run {
  // Borrowed from the caller and not copied. The text views and spans made by the accessors below
  // point into it, so neither the Run nor anything a pass receives from it may outlast the call
  // that supplied the arguments.
  const AdaptOracleOutputArgs& args;
  // The caller's list, reached by reference. The compaction pass in the closing phase is handed
  // its address, which is how adapt_oracle_output_with_refused comes by its second value.
  std::vector<double>& refusedTimes;
  Voices voices;
  std::vector<types::Note> melody;  // empty when absent
  bool melodyPresent = false;
  // The placement as the request asked for it, falling back to args.placement when the request
  // names none. It can differ from the placement in force; the three-voice close-harmony cleanup
  // receives both, and the parallel break at the end asks for "both" in each.
  std::optional<std::string> requestedPlacement;
  // The preset with "four-part-satb" folded into "basic-triads", so the triad passes serve both.
  // For a four-part request stack("basic-triads") is true while preset("basic-triads") is false.
  // Choosing between the two tests therefore decides whether a block also touches four-part
  // voices.
  std::string stackPreset;
  bool hasStackPreset = false;
  std::string spreadLevel = "normal";
  std::string closenessLevel = "normal";
  // Assigned once in this code, from the melody's extremes, the placement, the preset and the
  // projected voice count. The side and ceiling callbacks copy it, so a change made later would
  // not reach the callbacks that already exist.
  OutputAdapterRangeContext rc;
  bool isOctavesFifths = false;
  bool isOctavesFifthsAbove = false;
  // The upper limit handed to the passes that work on a single voice below. It starts as
  // harmonyMaxBelow and is tightened during the early passes when voice 0 is the bass. With
  // harmonyMaxBelow at 60 and a bass maximum of 55 it becomes 55.
  double belowVoice0Ceiling = 0;
  // These three lists stay absent until run_chord_metadata fills them, and remain so when there is
  // no melody or no chord state. Passes then receive an absent value, not an empty list. They are
  // moved into the result at the end of the run, so nothing may read them after that.
  std::optional<std::vector<double>> chordRoots;
  std::optional<std::vector<std::string>> chordQualities;
  std::optional<std::vector<std::vector<double>>> chordPcs;
  // The per-position copies whose entries are all marked present.
  std::vector<std::optional<double>> rootsMarked;
  std::vector<std::optional<std::string>> qualitiesMarked;
  std::vector<double> scaleStore;
  // The four-part integrity pass runs again late in the chain on voices it
  // often left as they were; everything else it reads stays as it is
  // through the run.
  output_adapter_pass_memo::NoChangeMemo satbIntegrityMemo;
  // The voicings the four-part integrity pass worked out, kept for its later calls.
  output_adapter_four_part_satb_integrity::KeptAcrossCalls satbKept;
  // The chord-tone integrity pass runs up to four times with the same inputs
  // but the voices, often on voices its last call left as they were.
  output_adapter_pass_memo::NoChangeMemo chordToneIntegrityMemo;
  // The three-voice below stack cleanup runs twice, mostly on stacks its
  // first call searched and kept.
  output_adapter_basic_triads_3v_below_stack_cleanup::BelowStackMemo belowStackMemo;
  // The chord-tone integrity pass's searches below the melody, over its calls.
  output_adapter_full_chords_chord_tone_integrity::BelowStackSearches belowStackSearches;

  // Read from the live list at each call, so a test written with n() reflects the voices as the
  // preceding passes left them.
  std::size_t n() const { return voices.size(); }
  // Needs a melody that was passed and holds at least one note. Some gates test melodyPresent
  // alone, and those also let an empty melody through, so the two are not interchangeable.
  bool melodyGiven() const { return melodyPresent && !melody.empty(); }
  bool chordStatesPresent() const { return !args.tier3Output.chordStates.empty(); }
  // A missing above count reads as one voice above. This is the opposite default from the "two or
  // more above" tests, which demand an explicit count: with placement "both" and no count,
  // aboveOne() is true and those tests are false.
  bool aboveOne() const { return !args.aboveVoiceCount || *args.aboveVoiceCount == 1.0; }
  bool preset(std::string_view p) const { return is(args.preset, p); }
  bool stack(std::string_view p) const { return hasStackPreset && stackPreset == p; }
  bool placement(std::string_view p) const { return is(args.placement, p); }
  OptText presetText() const { return text(args.preset); }
  OptText stackText() const { return hasStackPreset ? OptText(stackPreset) : OptText(); }
  OptText placementText() const { return text(args.placement); }
  std::span<const types::Note> mel() const { return melody; }
  // Keeps an absent scale apart from one that was passed but is empty: the first gives no span,
  // the second a span of length zero. The span views the request's own vector.
  std::optional<std::span<const double>> scale() const {
    if (!args.scalePitchClasses) return std::nullopt;
    return std::span<const double>(*args.scalePitchClasses);
  }
  std::optional<std::span<const std::vector<double>>> cpc() const {
    if (!chordPcs) return std::nullopt;
    return std::span<const std::vector<double>>(*chordPcs);
  }
  // The passes take roots as optionals while the extraction yields plain numbers, so the span runs
  // over the marked copy. Presence is decided by chordRoots, because rootsMarked is empty both
  // before the extraction and after one that yields no entries.
  std::optional<std::span<const std::optional<double>>> roots() const {
    if (!chordRoots) return std::nullopt;
    return std::span<const std::optional<double>>(rootsMarked);
  }
  std::optional<std::span<const std::optional<std::string>>> qualities() const {
    if (!chordQualities) return std::nullopt;
    return std::span<const std::optional<std::string>>(qualitiesMarked);
  }
  // The bass voice as an index; none when the context names no bass voice.
  std::optional<std::size_t> bassIndex() const {
    // NaN has to be tested by name, since NaN < 0 is false and the value would otherwise reach the
    // integer conversion. An index of 0 gives voice 0, while -1 and NaN both give no bass voice.
    if (std::isnan(rc.bassVoiceIdx) || rc.bassVoiceIdx < 0) return std::nullopt;
    return tsr::saturating_cast<std::size_t>(rc.bassVoiceIdx);
  }

  // Chord lists built from the tier-3 chord states, once per run: the states
  // stay as they are through the run, so every pass reads the same lists.
  const std::vector<MetaChordState>& meta() const {
    // The list is built on the first call and then reused. Because the store is filled just once,
    // the references held by callers stay valid until the Run ends. This shape keeps the voicing
    // pitches as the tier-3 state gives them.
    if (!metaStore) {
      auto& out = metaStore.emplace();
      for (const auto& s : args.tier3Output.chordStates) out.push_back(MetaChordState{s.position, s.chord, s.voicing});
    }
    return *metaStore;
  }
  // The lean shape of the same states, with position and chord but no voicing, for passes whose
  // argument lists take ChordStateRecord. Order and length match the tier-3 states, as in the
  // other two shapes.
  const std::vector<pv::ChordStateRecord>& states() const {
    if (!statesStore) {
      auto& out = statesStore.emplace();
      for (const auto& s : args.tier3Output.chordStates) out.push_back(pv::ChordStateRecord{s.position, s.chord});
    }
    return *statesStore;
  }
  // The third shape replaces the voicing by pitch classes, one entry for each voicing pitch and in
  // the same order. Nothing is deduplicated, so a chord tone that is doubled in the voicing
  // appears twice in the list.
  const std::vector<pv::FamilyChordState>& own() const {
    if (!ownStore) {
      auto& out = ownStore.emplace();
      for (const auto& s : args.tier3Output.chordStates) {
        std::vector<double> pcs;
        for (const double p : s.voicing) pcs.push_back(output_adapter_chord_metadata::pitch_class(p));
        out.push_back(pv::FamilyChordState{s.position, s.chord, std::move(pcs)});
      }
    }
    return *ownStore;
  }
  // Mutable so that the const accessors can fill them on demand. An empty optional means "not
  // built yet", which keeps a list that was built from zero chord states from being built again.
  mutable std::optional<std::vector<MetaChordState>> metaStore;
  mutable std::optional<std::vector<pv::ChordStateRecord>> statesStore;
  mutable std::optional<std::vector<pv::FamilyChordState>> ownStore;

  // Callbacks over the range context alone.
  pv::VoiceSideFlagFn sideFlag() const {
    const OutputAdapterRangeContext c = rc;
    return [c](std::size_t v) { return rp::get_voice_dir(c, v) == rp::VoiceDir::Below; };
  }
  // The same answer as sideFlag in words. Both results are string literals, so the returned view
  // never dangles.
  pv::VoiceSideTextFn sideText() const {
    const OutputAdapterRangeContext c = rc;
    return [c](std::size_t v) -> std::string_view {
      return rp::get_voice_dir(c, v) == rp::VoiceDir::Below ? "below" : "above";
    };
  }
  // Here the flag means "below": passing true asks for the ceiling of the voice on the below side.
  // ceilingAboveFlag has the same function type but reads its flag the other way round, so
  // swapping the two compiles and silently yields the ceiling of the wrong side.
  pv::VoiceCeilingFlagFn ceilingBelowFlag() const {
    const OutputAdapterRangeContext c = rc;
    return [c](std::size_t v, bool below) {
      return rp::get_voice_max_pitch(c, below ? rp::VoiceDir::Below : rp::VoiceDir::Above, v);
    };
  }
  // The mirror of ceilingBelowFlag, with true meaning above. The three-voice "both" cleanup of the
  // triads takes this one, while the quartal and smooth-pop passes take the other. Which of them a
  // pass expects has to be checked at the pass itself.
  pv::VoiceCeilingFlagFn ceilingAboveFlag() const {
    const OutputAdapterRangeContext c = rc;
    return [c](std::size_t v, bool above) {
      return rp::get_voice_max_pitch(c, above ? rp::VoiceDir::Above : rp::VoiceDir::Below, v);
    };
  }
  // Any text other than exactly "above" selects the below ceiling, including an empty or
  // misspelled side. Passes that use sideText get one of the two words this callback
  // distinguishes.
  pv::VoiceCeilingTextFn ceilingText() const {
    const OutputAdapterRangeContext c = rc;
    return [c](std::size_t v, std::string_view side) {
      return rp::get_voice_max_pitch(c, side == "above" ? rp::VoiceDir::Above : rp::VoiceDir::Below, v);
    };
  }
  static pv::NoteStartFn noteStart() {
    return [](const types::Note& note) { return note.start; };
  }
};

// What the dispatcher counts against the request's work budget for the
// passes that walk every voice at each melody note, per voice and note: one
// phase of the guards and cleanups, the four-part analyses of the export
// authority check (melody clarity and the voice-leading check, with the
// canonical voices they read), and one four-part check. Where the voice
// search weighs many candidates a position, its weights, measured on whole
// requests, take in most of these walks' time; with five and six voices it
// weighs few, and the walks take most of the request's time. They count at
// about a third of what they take (measured in bench/,
// BM_ManyVoicesLongMelody, against the time of one candidate pair of the
// search), so that the requests the search's count already weighs keep their
// share (BM_DensePlacedRequests, BM_PageDenseRequests).
constexpr std::uint64_t kPhaseUnitsPerVoicePosition = 24;
constexpr std::uint64_t kAuthorityUnitsPerVoicePosition = 240;
constexpr std::uint64_t kSatbCheckUnitsPerVoicePosition = 96;

// The unit in which the walks are counted: 100 melody notes with 3 voices make 300 positions,
// which at 24 units each come to 7200 units for one phase. Without a melody the product is zero,
// so the walks add nothing.
std::size_t voice_positions(std::size_t melody_notes, std::size_t voices) { return melody_notes * voices; }
std::size_t voice_positions(const Run& r) { return voice_positions(r.mel().size(), r.n()); }

// ---------------------------------------------------------------------------
// Single pass calls, one helper per pass the dispatcher calls more than once.

void placement_guard(Run& r, OptText preset) {
  // The preset comes from the caller because the guard runs under two readings of it. With
  // presetText a four-part request is seen under its own name; with stackText, or the literal
  // "basic-triads", it is treated as a triad stack. The chord pitch classes are passed at each
  // call but are absent during the early passes.
  trace("run_output_adapter_placement_guard_passes");
  output_adapter_placement_guard::run_output_adapter_placement_guard_passes(
      r.voices, {r.args.aboveVoiceCount, r.rc.harmonyMaxAboveStrictParallel, r.rc, preset, r.placementText(), r.mel(),
                 r.scale(), r.cpc(), r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
}

// Receives the general bass floor and the separate one for strict triads, and the caller decides
// by the preset text how a four-part request is presented. The family chain and the triad block
// pass stackText, while the late generic run passes presetText.
void final_range_floor_guard(Run& r, OptText preset) {
  trace("run_output_adapter_final_range_floor_guard_pass");
  output_adapter_final_range_floor_guard::run_output_adapter_final_range_floor_guard_pass(
      r.voices, {r.args.aboveVoiceCount, r.rc, preset, r.placementText(), r.mel(), r.scale(), r.cpc(),
                 r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchBassStrictTriads, 38,
                 r.rc.harmonyMinPitchUpper, r.rc.harmonyMaxAboveStrictParallel});
}

// The flag tells the pass whether it may work on four-part voices. The calls made through this
// helper pass false; the one place that allows it goes through
// checkpoint_melody_semitone_safety_four_part, and does so after a harshness finding.
void melody_semitone_safety(Run& r, bool allow_four_part) {
  trace("run_output_adapter_melody_semitone_safety_pass");
  output_adapter_melody_semitone_safety::run_output_adapter_melody_semitone_safety_pass(
      r.voices, {r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.bassVoiceIdx,
                 r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, allow_four_part});
}

void hotspot_smoother(Run& r) {
  trace("run_output_adapter_hotspot_harshness_smoother");
  const auto& states = r.states();
  output_adapter_hotspot_harshness_smoother::run_output_adapter_hotspot_harshness_smoother(
      r.voices, {r.args.tonic, r.mel(), states, r.rc, r.presetText(), r.placementText(), r.scale(), r.rc.bassVoiceIdx,
                 r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, false});
}

// Hands over belowVoice0Ceiling, so it must come after the early passes have settled that value.
// Its first call, in run_early_passes, stands below the lines that do this.
void single_below_severe(Run& r, std::size_t count) {
  trace("run_output_adapter_single_below_severe_cleanup_pass");
  const auto& own = r.own();
  (void)count;  // the pass reads the count from the list
  output_adapter_single_below_severe_cleanup::run_output_adapter_single_below_severe_cleanup_pass(
      r.voices, {r.args.tonic, own, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass,
                 r.belowVoice0Ceiling});
}

// Several preset groups of the first late half end with this call, so that the group after them
// starts from voices in order. It looks at the live voice count and the placement and takes no
// chord facts.
void same_side_order(Run& r) {
  trace("normalize_final_same_side_voice_order");
  output_adapter_final_same_side_voice_order::normalize_final_same_side_voice_order(r.voices, r.n(), r.placementText(),
                                                                                    r.args.aboveVoiceCount, r.mel());
}

// Passes on the two octaves-and-fifths flags computed at the start of the run. The "above" flag
// implies the general one, so the pass can meet both true, just the general one, or neither.
void strict_identity_lock(Run& r) {
  trace("run_output_adapter_strict_interval_identity_lock_pass");
  output_adapter_strict_interval_identity_lock::run_output_adapter_strict_interval_identity_lock_pass(
      r.voices, r.n(),
      {r.presetText(), r.placementText(), r.mel(), r.scale(), r.cpc(), r.rc.bassVoiceIdx, r.rc,
       r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, false, r.isOctavesFifthsAbove, r.isOctavesFifths});
}

// This finalization receives the chord pitch classes, roots and qualities, unlike the transition
// finalization that follows it. Before the chord-fact phase they would be absent, so its first
// call stands in the family chain.
void smooth_pop_3v_below_finalization_at(Run& r) {
  trace("run_output_adapter_smooth_pop_3v_below_finalization_passes");
  const auto& meta = r.meta();
  output_adapter_smooth_pop_3v_below_finalization::run_output_adapter_smooth_pop_3v_below_finalization_passes(
      r.voices, r.n(),
      {r.args.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.cpc(), r.roots(),
       r.qualities(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
}

// The three empty slots are the pitch classes, roots and qualities that the plain finalization
// does receive. The transition pass is deliberately given none of them, although they may be known
// by now, and has the chord list alone to go by.
void smooth_pop_3v_below_transition_finalization_at(Run& r) {
  trace("run_output_adapter_smooth_pop_3v_below_transition_finalization_passes");
  const auto& meta = r.meta();
  output_adapter_smooth_pop_3v_below_finalization::
      run_output_adapter_smooth_pop_3v_below_transition_finalization_passes(
          r.voices, r.n(),
          {r.args.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), std::nullopt, std::nullopt,
           std::nullopt, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
}

// The last argument is false for the routine calls. Only smooth_pop_pair_export_check passes true,
// and only when its decision asks for that second run.
void smooth_pop_pair_above_cleanup_at(Run& r, bool diminished_tritone_ok) {
  trace("run_output_adapter_smooth_pop_pair_above_cleanup_finalization_passes");
  const auto& meta = r.meta();
  output_adapter_smooth_pop_pair_above_cleanup::run_output_adapter_smooth_pop_pair_above_cleanup_finalization_passes(
      r.voices, r.n(),
      {r.args.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), 84, r.rc.harmonyMinPitchUpper,
       96, diminished_tritone_ok});
}

// The numeric bounds are positional and ordered differently from the pair-above cleanup: here the
// upper-voice floor comes first and 84 follows, there 84 comes first. Copying one list to the
// other would compile and swap a floor with a fixed bound.
void smooth_pop_pair_above_transition_at(Run& r) {
  trace("run_output_adapter_smooth_pop_pair_above_transition_finalization_passes");
  const auto& meta = r.meta();
  output_adapter_smooth_pop_pair_above_transition::
      run_output_adapter_smooth_pop_pair_above_transition_finalization_passes(
          r.voices, r.n(),
          {r.args.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchUpper,
           84, 96});
}

void smooth_pop_single_above_transition_at(Run& r) {
  trace("run_output_adapter_smooth_pop_single_above_transition_finalization_passes");
  const auto& meta = r.meta();
  output_adapter_smooth_pop_single_above_transition::
      run_output_adapter_smooth_pop_single_above_transition_finalization_passes(
          r.voices, r.n(),
          {r.args.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchUpper,
           r.rc.harmonyMaxAboveStrictParallel});
}

void smooth_pop_single_below_transition_at(Run& r) {
  trace("run_output_adapter_smooth_pop_single_below_transition_finalization_passes");
  const auto& meta = r.meta();
  output_adapter_smooth_pop_single_below_transition::
      run_output_adapter_smooth_pop_single_below_transition_finalization_passes(
          r.voices, r.n(),
          {r.args.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass});
}

void gospel_1v_above_transition_at(Run& r) {
  trace("run_output_adapter_gospel_1v_above_transition_cleanup_pass");
  const auto& own = r.own();
  output_adapter_gospel_1v_above_transition_cleanup::run_output_adapter_gospel_1v_above_transition_cleanup_pass(
      r.voices, r.n(),
      {r.args.tonic, own, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
       r.rc.harmonyMinPitchUpper, 96});
}

void gospel_3v_both_cleanup(Run& r) {
  trace("run_output_adapter_gospel_3v_both_cleanup_pass");
  const auto& meta = r.meta();
  output_adapter_gospel_3v_both_cleanup::run_output_adapter_gospel_3v_both_cleanup_pass(
      r.voices, r.n(),
      {r.args.tonic, r.args.aboveVoiceCount, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), 96,
       r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
}

// ---------------------------------------------------------------------------
// Phase 1: early passes, called unconditionally.

void shared_below_stack_polish(Run& r) {
  const auto& a = r.args;
  trace("run_output_adapter_shared_below_stack_polish_passes");
  const auto& states = r.states();
  output_adapter_below_stack_polish::run_output_adapter_shared_below_stack_polish_passes(
      r.voices, r.n(),
      {a.tonic, a.aboveVoiceCount, states, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(),
       r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
}

// Runs once among the early passes and again at the head of the quartal block in the first late
// half. The two callbacks agree in sense, since in sideFlag and ceilingBelowFlag alike true stands
// for below.
void quartal_2v_above_desticking(Run& r) {
  const auto& a = r.args;
  trace("run_output_adapter_quartal_2v_above_desticking_pass");
  const auto& meta = r.meta();
  output_adapter_quartal_2v_above_desticking::run_output_adapter_quartal_2v_above_desticking_pass(
      r.voices, r.n(),
      {r.presetText(), r.placementText(), r.mel(), a.tonic, meta, r.scale(), r.sideFlag(), r.ceilingBelowFlag(),
       r.bassIndex(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
}

void quartal_2v_above_cleanup(Run& r) {
  const auto& a = r.args;
  trace("run_output_adapter_quartal_2v_above_cleanup_pass");
  const auto& meta = r.meta();
  output_adapter_quartal_2v_above_cleanup::run_output_adapter_quartal_2v_above_cleanup_pass(
      r.voices, r.n(),
      {a.tonic, meta, r.ceilingBelowFlag(), r.presetText(), r.placementText(), r.mel(), r.scale(), r.bassIndex(),
       r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
}

void quartal_1v_above_cleanup(Run& r) {
  const auto& a = r.args;
  trace("run_output_adapter_quartal_1v_above_cleanup_pass");
  const auto& meta = r.meta();
  output_adapter_quartal_1v_above_cleanup::run_output_adapter_quartal_1v_above_cleanup_pass(
      r.voices, r.n(),
      {a.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchUpper,
       r.rc.harmonyMaxAboveStrictParallel});
}

void smooth_pop_3v_above_soft_redistribution_cleanup(Run& r) {
  const auto& a = r.args;
  trace("run_output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup_passes");
  const auto& meta = r.meta();
  output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup::
      run_output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup_passes(
          r.voices, r.n(),
          {a.tonic, a.aboveVoiceCount, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(),
           r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, 96});
}

void quartal_3v_above_soft_redistribution_cleanup(Run& r) {
  const auto& a = r.args;
  trace("run_output_adapter_quartal_3v_above_soft_redistribution_cleanup_pass");
  const auto& meta = r.meta();
  output_adapter_quartal_3v_above_soft_redistribution_cleanup::
      run_output_adapter_quartal_3v_above_soft_redistribution_cleanup_pass(
          r.voices, r.n(),
          {a.aboveVoiceCount, a.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), 84,
           r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
}

void smooth_pop_split_3v_above_geometry(Run& r) {
  const auto& a = r.args;
  trace("run_output_adapter_smooth_pop_split_3v_above_geometry_finalization_passes");
  const auto& meta = r.meta();
  output_adapter_smooth_pop_split_3v_above_geometry::
      run_output_adapter_smooth_pop_split_3v_above_geometry_finalization_passes(
          r.voices, r.n(),
          {a.tonic, a.aboveVoiceCount, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), 84,
           r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, 96});
}

// Called twice in the first late half without a test around it. The preset, placement and live
// voice count go in as arguments, so it is for the pass to decide whether the request concerns it.
void close_harmony_3v_above_final_scale_cleanup(Run& r) {
  const auto& a = r.args;
  trace("run_output_adapter_close_harmony_3v_above_final_scale_cleanup_pass");
  const auto& meta = r.meta();
  output_adapter_close_harmony_3v_above::run_output_adapter_close_harmony_3v_above_final_scale_cleanup_pass(
      r.voices, r.n(),
      {a.tonic, meta, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass,
       r.rc.harmonyMinPitchUpper, r.rc});
}

// These passes run for every request and are not counted by the phase loop. The chord facts are
// still absent here, so what a pass learns about harmony comes from the chord-state lists. The
// order matters: normalization and semitone smoothing come first, and the placement and melody
// guards follow the stack passes whose output they check.
void run_early_passes(Run& r, const std::vector<pv::ChordStateRecord>& states_a,
                      const std::vector<pv::ChordStateRecord>& states_b) {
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
  trace("run_output_adapter_same_side_density_cleanup_pass");
  output_adapter_same_side_density_cleanup::run_output_adapter_same_side_density_cleanup_pass(
      r.voices, r.n(),
      {a.tonic, a.aboveVoiceCount, states_a, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(),
       r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  {
    trace("run_output_adapter_gospel_nct_density_cleanup_pass");
    const auto& states = r.states();
    output_adapter_gospel_nct_density_cleanup::run_output_adapter_gospel_nct_density_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, a.aboveVoiceCount, states, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  // The voice list is moved into the call and replaced by the one it returns. The other arguments
  // must not read r.voices, since the order in which arguments are evaluated is not fixed and the
  // list may already be empty by then. They use the melody and the request alone.
  trace("run_output_adapter_voice_ordering_passes");
  r.voices = output_adapter_voice_ordering::run_output_adapter_voice_ordering_passes(
      std::move(r.voices), r.mel(), r.placementText(), a.aboveVoiceCount);
  {
    // The last value is the chord pitch classes, given as absent because they have not been
    // extracted yet. The same pass runs again late in the chain for three voices around the
    // melody, and there it does receive them.
    trace("run_output_adapter_smooth_pop_three_voice_chord_tone_polish_passes");
    const auto& states = r.states();
    output_adapter_smooth_pop_three_voice_polish::run_output_adapter_smooth_pop_three_voice_chord_tone_polish_passes(
        r.voices, r.n(),
        {r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc, r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass,
         r.rc.harmonyMinPitchUpper, a.aboveVoiceCount, a.tonic, states, std::nullopt});
  }
  shared_below_stack_polish(r);
  placement_guard(r, r.presetText());  // no chord pitch classes yet
  melody_semitone_safety(r, false);
  {
    trace("run_output_adapter_hotspot_harshness_smoother");
    output_adapter_hotspot_harshness_smoother::run_output_adapter_hotspot_harshness_smoother(
        r.voices, {a.tonic, r.mel(), states_b, r.rc, r.presetText(), r.placementText(), r.scale(), r.rc.bassVoiceIdx,
                   r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, false});
  }
  quartal_2v_above_desticking(r);
  // Has to stand above the single-voice passes further down, which take the ceiling as an
  // argument. It restarts from harmonyMaxBelow so that the tightening does not depend on an
  // earlier value.
  r.belowVoice0Ceiling = r.rc.harmonyMaxBelow;
  // The bass maximum applies only when it exists and voice 0 is the bass. A NaN bass index
  // compares unequal to 0, so a context without a bass voice keeps harmonyMaxBelow.
  if (r.rc.harmonyMaxPitchBass && r.rc.bassVoiceIdx == 0)
    r.belowVoice0Ceiling = rp::math_min(r.rc.harmonyMaxBelow, *r.rc.harmonyMaxPitchBass);
  {
    trace("run_output_adapter_counterpoint_1v_below_answer_reuse_cleanup_pass");
    const auto& states = r.states();
    output_adapter_counterpoint_1v_below_answer_reuse_cleanup::
        run_output_adapter_counterpoint_1v_below_answer_reuse_cleanup_pass(
            r.voices, r.n(),
            {a.tonic, states, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass,
             r.belowVoice0Ceiling});
  }
  {
    trace("run_output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup_pass");
    const auto& meta = r.meta();
    output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup::
        run_output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup_pass(
            r.voices, r.n(),
            {a.tonic, meta, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc, r.rc.harmonyMinPitchUpper,
             96});
  }
  single_below_severe(r, r.n());
  {
    // The floor given here is the fixed 36 and not harmonyMinPitchBass from the range context,
    // which the neighbouring single-voice passes use. A change to the context's floor therefore
    // does not reach this pass.
    trace("run_output_adapter_gospel_1v_below_transition_cleanup_pass");
    const auto& own = r.own();
    output_adapter_gospel_1v_below_transition_cleanup::run_output_adapter_gospel_1v_below_transition_cleanup_pass(
        r.voices, r.n(), {a.tonic, own, r.presetText(), r.placementText(), r.mel(), r.scale(), r.ceilingText(), 36});
  }
}

// Phase 2: the chord facts per melody note.
void run_chord_metadata(Run& r) {
  // On this early return the roots, qualities and pitch classes stay absent, both for the later
  // passes and in the result. That differs from lists that are present but hold nothing, so
  // callers can tell the two cases apart.
  if (!r.melodyGiven() || !r.chordStatesPresent()) return;
  const auto& meta = r.meta();
  // The note starts are collected in melody order, so position i in the extracted lists belongs to
  // melody note i. Notes that share a start time are both kept, because dropping one would shift
  // all later entries.
  std::vector<double> times;
  for (const auto& note : r.melody) times.push_back(note.start);
  // A missing tonic is read as 0 for the extraction only. Passes that receive args.tonic still see
  // that it was absent.
  const double tonic = r.args.tonic.value_or(0);
  auto rq = output_adapter_chord_metadata::extract_chord_metadata_at_times(meta, times, tonic);
  r.chordRoots = std::move(rq.roots);
  r.chordQualities = std::move(rq.qualities);
  r.chordPcs = output_adapter_chord_metadata::extract_chord_pitch_classes_at_times(meta, times, tonic);
  // Wraps each root as a present optional for the span that roots() hands out. Both loops append
  // without clearing, so this phase must run at most once per Run or the marked lists would
  // outgrow the plain ones.
  for (const double root : *r.chordRoots) r.rootsMarked.emplace_back(root);
  for (const auto& q : *r.chordQualities) r.qualitiesMarked.emplace_back(q);
}

// Phase 3: stack cleanups behind the dispatcher's own tests.
void run_gated_stack_cleanups(Run& r) {
  const auto& a = r.args;
  // The two conditions are taken once, as neither the melody nor the chord states change during
  // the run. The voice count is read afresh in each test below.
  const bool mel = r.melodyGiven();
  const bool cs = r.chordStatesPresent();
  if (r.preset("quartal-voicings") && r.placement("both") && r.n() == 2 && mel && cs) {
    trace("apply_quartal_2v_both_mild_tension_smoothing");
    const auto& meta = r.meta();
    final_pass_quartal_2v_both_mild_smoothing::apply_quartal_2v_both_mild_tension_smoothing(
        r.voices, r.n(),
        {a.tonic, r.mel(), meta, r.sideFlag(), r.ceilingBelowFlag(), r.scale(), r.rc.bassVoiceIdx,
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  if (r.preset("smooth-pop-chords") && mel && a.placement && r.n() >= 2) {
    trace("apply_smooth_pop_upper_same_side_m2_cleanup");
    final_pass_smooth_pop_upper_m2_cleanup::apply_smooth_pop_upper_same_side_m2_cleanup(
        r.voices, r.n(),
        {r.mel(), r.placementText(), a.aboveVoiceCount, r.scale(), r.rc, r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass,
         r.rc.harmonyMinPitchUpper});
    // Nested in the block for two or more voices, so three voices get both cleanups, with the
    // stack cleanup working on what the upper-voice cleanup left. It needs chord states, which the
    // first one does not.
    if (r.n() == 3 && cs) {
      trace("apply_smooth_pop_3v_above_soft_redistributed_stack_cleanup");
      const auto& states = r.states();
      final_pass_smooth_pop_3v_above_stack_cleanup::apply_smooth_pop_3v_above_soft_redistributed_stack_cleanup(
          r.voices, 3,
          {r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc, r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass,
           r.rc.harmonyMinPitchUpper, a.aboveVoiceCount, a.tonic, states});
    }
  }
  // An absent above count makes this false, while aboveOne() takes absence as one. For three
  // voices placed "both", a count of 2 selects the redistributed stack cleanup below, and a count
  // of 1 or none selects the mixed-stack one; the two never run for the same request.
  const bool both_two_up = r.placement("both") && a.aboveVoiceCount && *a.aboveVoiceCount >= 2;
  if (r.preset("quartal-voicings") && r.n() == 3 && (r.placement("above") || both_two_up) && mel && cs) {
    trace("apply_quartal_3v_above_soft_redistributed_stack_cleanup");
    const auto& meta = r.meta();
    final_pass_quartal_3v_above_stack_cleanup::apply_quartal_3v_above_soft_redistributed_stack_cleanup(
        r.voices, r.n(),
        {r.presetText(), r.placementText(), a.aboveVoiceCount, r.mel(), r.scale(), meta, a.tonic, r.rc.bassVoiceIdx,
         r.sideFlag(), r.ceilingBelowFlag(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  // The stack test lets four-part requests in along with basic triads. The memo passed at the end
  // is shared with checkpoint_basic_triads_3v_below_stack, so the late call can build on the
  // searches of this one.
  if (r.stack("basic-triads") && r.placement("below") && r.n() == 3 && mel && cs) {
    trace("run_output_adapter_basic_triads_3v_below_final_stack_cleanup");
    const auto& meta = r.meta();
    output_adapter_basic_triads_3v_below_stack_cleanup::run_output_adapter_basic_triads_3v_below_final_stack_cleanup(
        r.voices, r.n(),
        {a.tonic, meta, r.mel(), r.scale(), Run::noteStart(), r.ceilingText(), r.rc.harmonyMinPitchBassStrictTriads,
         r.rc.harmonyMinPitchUpper, &r.belowStackMemo});
  }
  // Takes the ceiling callback whose flag means "above", while the quartal cleanups around it take
  // the one whose flag means "below". Both have the same type, so the compiler would not notice a
  // mix-up.
  if (r.stack("basic-triads") && r.placement("both") && r.n() == 3 && r.aboveOne() && mel && cs) {
    trace("run_output_adapter_basic_triads_3v_both_final_pass_cleanup");
    const auto& meta = r.meta();
    output_adapter_basic_triads_3v_both_cleanup::run_output_adapter_basic_triads_3v_both_final_pass_cleanup(
        r.voices, r.n(),
        {a.tonic, meta, r.mel(), r.scale(), Run::noteStart(), r.ceilingAboveFlag(), r.rc.harmonyMinPitchUpper,
         r.rc.harmonyMinPitchBassStrictTriads});
  }
  if (r.preset("quartal-voicings") && r.placement("both") && r.n() == 3 && r.aboveOne() && mel && cs) {
    trace("apply_quartal_3v_both_final_mixed_stack_cleanup");
    const auto& meta = r.meta();
    final_pass_quartal_3v_both_mixed_stack_cleanup::apply_quartal_3v_both_final_mixed_stack_cleanup(
        r.voices, r.n(),
        {a.tonic, r.mel(), meta, r.ceilingBelowFlag(), r.scale(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  if (r.preset("smooth-pop-chords") && r.n() >= 3 && mel && a.placement) {
    trace("apply_smooth_pop_below_stack_normalization");
    const auto& meta = r.meta();
    final_pass_smooth_pop_below_stack_normalization::apply_smooth_pop_below_stack_normalization(
        r.voices, r.n(),
        {r.mel(), r.placementText(), a.aboveVoiceCount, r.scale(), meta, a.tonic, r.rc.bassVoiceIdx, r.rc,
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  // Tests melodyPresent and not melodyGiven, so it also runs for a melody without notes, and it
  // asks for no chord states. It receives the stack preset, which makes a four-part request look
  // like basic triads here.
  if (r.placement("below") && r.melodyPresent) {
    trace("run_output_adapter_below_hotspot_guard_passes");
    const auto& own = r.own();
    output_adapter_below_hotspot_guard::run_output_adapter_below_hotspot_guard_passes(
        r.voices, r.n(),
        {a.tonic, r.mel(), own, r.ceilingText(), r.stackText(), r.placementText(), r.cpc(), r.scale(), r.bassIndex(),
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchBassStrictTriads, r.rc.harmonyMinPitchUpper});
  }
}

}  // namespace

// Stores the address of the observer and makes no copy of it. The observer must therefore stay
// alive for as long as passes may be traced; a temporary passed here would be gone after the
// statement.
PassTraceScope::PassTraceScope(const PassObserver& observer) : ScopedAssign(PASS_OBSERVER, &observer) {}

namespace {

// The phase loop below takes these functions by address, but they are defined further down in the
// same unnamed namespace. The signatures must stay identical in both places, or the loop would
// refer to functions that have no definition.
void run_family_chain(Run& r);
void run_late_first_half(Run& r);
void run_late_second_half(Run& r);
void run_closing_phase(Run& r);

}  // namespace

// Carries one request from start to finish. The caller keeps ownership of the arguments and of the
// refused-times list, which a pass fills through the Run. The steps before the phases have a fixed
// order: the melody and voices must be in place before the range context can be built, and the
// context before the first pass.
OracleOutputHashed adapt_oracle_output_inner(const AdaptOracleOutputArgs& args, std::vector<double>& refused_times) {
  // The melody-lookup mode holds for this run only, also when a pass throws.
  const tune_lookup::Scope mode_scope(args.melodyLookupMode);
  // The initializers are matched to the fields of Run by position alone. A field added in the
  // middle shifts the values after it, and since many of them are empty braces the compiler may
  // accept the shifted list. New fields need their slot here at the same place.
  Run r{args, refused_times, {},    {}, false, {}, {}, false, "normal", "normal",
        {},   false,         false, 0,  {},    {}, {}, {},    {},       {}, {}, {}, {}, {}, {}, {}, {}, {}};
  // Presence is recorded apart from the notes, because an empty melody that was passed and a
  // missing one both leave the vector empty. The copy belongs to the Run, and the spans and the
  // time index used later point into it.
  if (args.melodyNotes) {
    r.melody = *args.melodyNotes;
    r.melodyPresent = true;
  }
  // The melody stays as it is from here on: its lookups by time go through
  // one ordered index.
  const tune_lookup::IndexScope melody_index(r.mel());
  r.requestedPlacement = args.requestedPlacement ? args.requestedPlacement : args.placement;
  // Without this switch the levels in the request are ignored and both stay at "normal". With it,
  // a missing level still becomes "normal", so the passes never have to handle an absent one.
  if (closeness_control_enabled()) {
    r.spreadLevel = args.sharedSpreadLevel.value_or("normal");
    r.closenessLevel = args.sharedClosenessLevel.value_or("normal");
  }
  // The one place where the four-part preset is folded into the triad stack. With no preset at
  // all, hasStackPreset stays false and stack() matches nothing.
  if (args.preset) {
    r.hasStackPreset = true;
    r.stackPreset = (*args.preset == "four-part-satb") ? std::string("basic-triads") : *args.preset;
  }
  // One projection voice is made for each tier-3 voice, in the same order, carrying pitch, start
  // and duration. The two remaining note fields are left absent.
  std::vector<output_adapter_projection::ProjectionVoice> projection;
  for (const auto& voice : args.tier3Output.voices) {
    output_adapter_projection::ProjectionVoice pvoice;
    for (const auto& note : voice.notes)
      pvoice.notes.push_back({note.pitch, note.start, note.duration, std::nullopt, std::nullopt});
    projection.push_back(std::move(pvoice));
  }
  r.voices = output_adapter_projection::project_tier3_voices_to_harmony_voices(projection, 4);
  // The extremes stay absent for an empty melody, so the range context is not given an invented
  // pitch. The first note sets both: pitches 60, 67, 64 end with a high of 67 and a low of 60.
  std::optional<double> hi;
  std::optional<double> lo;
  for (const auto& note : r.melody) {
    hi = hi ? rp::math_max(*hi, note.pitch) : note.pitch;
    lo = lo ? rp::math_min(*lo, note.pitch) : note.pitch;
  }
  // Has to follow the projection, since it takes the projected voice count and not the number of
  // tier-3 voices. The count is passed as a double, like the other numbers in that context.
  r.rc = rp::build_output_adapter_range_context(
      {args.aboveVoiceCount, hi, lo, args.placement, args.preset, static_cast<double>(r.voices.size())});
  r.isOctavesFifths = r.preset("simple-harmony-octaves-fifths");
  r.isOctavesFifthsAbove = r.isOctavesFifths && r.placement("above");
  r.belowVoice0Ceiling = r.rc.harmonyMaxBelow;
  const auto& states_a = r.states();
  const auto& states_b = r.states();

  // Runs ahead of the loop and outside its work count, so the early passes are applied even when
  // the budget does not cover the first phase.
  run_early_passes(r, states_a, states_b);
  // The sequence is binding. The chord facts come first because the phases after it read them, and
  // the closing passes come last because they work on the voices after the rescues and repairs. If
  // the budget gives out before the first late half, for example, the output is what the family
  // chain left.
  for (void (*phase)(Run&) : {run_chord_metadata, run_gated_stack_cleanups, run_family_chain, run_late_first_half,
                              run_late_second_half, run_closing_phase}) {
    // Each phase's guards and cleanups read every voice at each melody note:
    // that counts before it runs. An open request whose work is spent is
    // refused once the adapter returns: the phases after the one that spent
    // it are left out.
    if (!work_count::charge(voice_positions(r), kPhaseUnitsPerVoicePosition)) break;
    phase(r);
  }

  // The voices and chord facts are moved out, so the Run must not be used after this. If the
  // budget ran out before the chord-fact phase, the chord fields of the result are absent.
  OracleOutputHashed out;
  out.voices = std::move(r.voices);
  out.chordRoots = std::move(r.chordRoots);
  out.chordQualities = std::move(r.chordQualities);
  out.chordPitchClassesByPosition = std::move(r.chordPcs);
  // Taken over unchanged from the tier-3 result. It rates the voicing that came in and is not
  // recomputed for the voices the passes have changed.
  out.qualityScore = args.tier3Output.qualityScore.overallScore;
  return out;
}

// For callers that do not need the refused times. The list must still exist, because the
// compaction pass is given its address, and it is dropped on return.
OracleOutputHashed adapt_oracle_output(const AdaptOracleOutputArgs& args) {
  std::vector<double> refused;
  return adapt_oracle_output_inner(args, refused);
}

// The list is filled during the run and handed out beside the result. It is empty when nothing was
// recorded, which includes a run that ended before the closing phase.
std::pair<OracleOutputHashed, std::vector<double>> adapt_oracle_output_with_refused(const AdaptOracleOutputArgs& args) {
  std::vector<double> refused;
  OracleOutputHashed out = adapt_oracle_output_inner(args, refused);
  return {std::move(out), std::move(refused)};
}

namespace {

// Reads one optional argument. An array that is too short and an explicit null both count as "not
// given": the field stays as it is and the call succeeds. So an array of three entries leaves
// everything from index 3 on absent. The value must already be known to be an array. A value of
// the wrong shape is an error that names the argument.
template <class T>
tsr::Result<bool> read_arg(const tsr::json::Value& array, std::size_t index, std::string_view name,
                           std::optional<T>& field) {
  const auto& items = array.as_array();
  if (index >= items.size() || items[index].is_null()) return true;
  auto read = tsr::json::Codec<T>::read(items[index]);
  if (!read) return tsr::error("adaptOracleOutput arg `" + std::string(name) + "`: " + read.error());
  field = std::move(*read);
  return true;
}

}  // namespace

// Builds the arguments from a positional array in which index 0, the tier-3 output, is required
// and indexes 1 to 9 are optional. Entries beyond index 9 are ignored. Fields without a position
// here, such as the requested placement or the strong phrase starts, keep their defaults.
tsr::Result<AdaptOracleOutputArgs> adapt_oracle_output_args_from_positional(const tsr::json::Value& value) {
  if (!value.is_array())
    return tsr::error("adaptOracleOutput: expected positional args array, got " +
                      tsr::text::short_prefix(tsr::json::to_json_text(value)));
  const auto& items = value.as_array();
  // An empty array and a null first entry are reported as missing, which keeps them apart from a
  // first entry that is there but cannot be read; that case gets its own message with the reader's
  // error.
  if (items.empty() || items[0].is_null()) return tsr::error("adaptOracleOutput: missing tier3Output (arg 0)");
  AdaptOracleOutputArgs args;
  auto tier3 = tsr::json::read_record<tier3_types::Tier3Output>(items[0]);
  if (!tier3) return tsr::error("adaptOracleOutput arg `tier3Output`: " + tier3.error());
  args.tier3Output = std::move(*tier3);
  // From here on the index in each call is what ties a field to its place in the array: index 1 is
  // the melody, 6 the preset, 9 the closeness level. Reordering the lines changes nothing but
  // which error is met first, while changing an index breaks callers.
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
  // Compares neighbours, so a voice with a single note has no leap. The direction does not count:
  // 60 to 72 and 72 to 60 both qualify, 60 to 71 does not.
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
  if (!(r.preset("simple-harmony-6ths") && r.melodyGiven())) return;
  const auto& a = r.args;
  const auto& meta = r.meta();
  // The span made from this copy is handed to the pass for two voices above, so the copy must live
  // until the block ends. When the chord facts are absent the span is left absent too.
  const std::optional<std::vector<std::vector<double>>> cpc_copy = r.chordPcs;
  std::optional<std::span<const std::vector<double>>> cpc;
  if (cpc_copy) cpc = std::span<const std::vector<double>>(*cpc_copy);
  if (r.placement("above") && r.n() == 2) {
    trace("apply_simple_harmony_6ths_2v_above_final_pass_cleanup");
    final_pass_simple_harmony_6ths_2v_above::apply_simple_harmony_6ths_2v_above_final_pass_cleanup(
        r.voices, r.n(), {a.tonic, r.mel(), meta, cpc, r.scale(), r.rc.harmonyMinPitchUpper, 96});
  }
  // Shared by the cases for one and for two voices below. Building it once is sound because it
  // holds the melody, chord list, scale and limits, none of which the cleanups change; the voices
  // are passed separately at each call.
  const final_pass_simple_harmony_6ths_1v_below::SimpleHarmony6thsBelowArgs below{
      a.tonic, r.mel(), meta, r.rc, r.scale(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper};
  if (r.placement("below") && r.n() == 1) {
    trace("apply_simple_harmony_6ths_1v_below_final_pass_cleanup");
    final_pass_simple_harmony_6ths_1v_below::apply_simple_harmony_6ths_1v_below_final_pass_cleanup(r.voices, r.n(),
                                                                                                  below);
    // The leap is looked for in the output of the first run, and it triggers one further run and
    // no more. A leap that survives the second run stays, which keeps the block from looping.
    if (voice0_has_octave_leap(r.voices)) {
      trace("apply_simple_harmony_6ths_1v_below_final_pass_cleanup");
      final_pass_simple_harmony_6ths_1v_below::apply_simple_harmony_6ths_1v_below_final_pass_cleanup(r.voices,
                                                                                                    r.n(), below);
    }
  }
  // Unlike the case for one voice, this one also demands chord states. Without them two voices
  // below leave the block untouched.
  if (r.placement("below") && r.chordStatesPresent() && r.n() == 2) {
    trace("apply_simple_harmony_6ths_2v_below_final_pass_cleanup");
    final_pass_simple_harmony_6ths_2v_below::apply_simple_harmony_6ths_2v_below_final_pass_cleanup(r.voices, r.n(),
                                                                                                  below);
  }
}

// The thirds block: one chord list; the five cases exclude each other.
void run_thirds_block(Run& r) {
  const auto& a = r.args;
  const auto& meta = r.meta();
  // True exactly when there are chord states, as the list has one entry for each. The open-thirds
  // branch is the only one of the five that does not ask for it.
  const bool listed = !meta.empty();
  const bool melody = r.melodyGiven();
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
    // The sixths placed "both" are handled here and not in run_sixths_block, which covers
    // one-sided placements only. The else-if chain lets at most one branch run per request.
    trace("apply_simple_harmony_6ths_2v_both_final_pass_cleanup");
    final_pass_simple_harmony_6ths_2v_both::apply_simple_harmony_6ths_2v_both_final_pass_cleanup(
        r.voices, r.n(), {a.tonic, r.mel(), meta, r.rc, r.scale(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  } else if (r.preset("open-harmony-3rds") && r.placement("both") && two && melody && one_above) {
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
  // The passes are called in a fixed order on the same voices, and for most requests a large share
  // of them are not meant. The preset, placement and live voice count therefore travel with each
  // call. The guard and the identity lock at the top work on the voices as the gated stack
  // cleanups left them.
  const auto& a = r.args;
  final_range_floor_guard(r, r.stackText());
  strict_identity_lock(r);
  quartal_2v_above_cleanup(r);
  trace("run_output_adapter_power_chords_single_above_cleanup_pass");
  output_adapter_power_chords_single_above_cleanup::run_output_adapter_power_chords_single_above_cleanup_pass(
      r.voices, r.n(), {r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchUpper, 108});
  {
    trace("run_output_adapter_power_chords_2v_above_cleanup_pass");
    const auto& meta = r.meta();
    output_adapter_power_chords_2v_above_cleanup::run_output_adapter_power_chords_2v_above_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, meta, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchUpper, 108});
  }
  {
    trace("run_output_adapter_power_chords_2v_both_cleanup_pass");
    const auto& meta = r.meta();
    output_adapter_power_chords_2v_both_cleanup::run_output_adapter_power_chords_2v_both_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.bassVoiceIdx,
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  {
    trace("run_output_adapter_power_chords_single_below_finalization_passes");
    const auto& meta = r.meta();
    output_adapter_power_chords_below_family::run_output_adapter_power_chords_single_below_finalization_passes(
        r.voices, r.n(),
        {a.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass});
  }
  {
    trace("run_output_adapter_power_chords_pair_below_finalization_passes");
    const auto& meta = r.meta();
    output_adapter_power_chords_below_family::run_output_adapter_power_chords_pair_below_finalization_passes(
        r.voices, r.n(),
        {a.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass});
  }
  smooth_pop_3v_below_finalization_at(r);
  {
    trace("run_output_adapter_close_harmony_3v_below_cleanup_pass");
    const auto& meta = r.meta();
    output_adapter_close_harmony_3v_below_cleanup::run_output_adapter_close_harmony_3v_below_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, meta, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  {
    trace("run_output_adapter_close_harmony_2v_both_cleanup_pass");
    const auto& own = r.own();
    output_adapter_close_harmony_2v_both_cleanup::run_output_adapter_close_harmony_2v_both_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, own, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.bassVoiceIdx,
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, r.rc.harmonyMaxAboveHeadroom});
  }
  {
    trace("run_output_adapter_close_harmony_3v_both_cleanup_pass");
    const auto& meta = r.meta();
    // Gives the cleanup both the placement in force and the one the request asked for, so it can
    // tell the two apart. The view must refer to the Run's own string, which it does in either
    // branch.
    const OptText requested = r.requestedPlacement ? text(r.requestedPlacement) : r.placementText();
    output_adapter_close_harmony_3v_both_cleanup::run_output_adapter_close_harmony_3v_both_cleanup_pass(
        r.voices, r.n(),
        {a.aboveVoiceCount, a.tonic, meta, r.rc, r.presetText(), r.placementText(), requested, r.mel(), r.scale(),
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  {
    namespace ch = output_adapter_close_harmony_3v_above;
    trace("run_output_adapter_close_harmony_3v_above_decrunch_pass");
    const auto& meta = r.meta();
    // The values are matched by position, so the bass index and the two floors at the end must
    // keep their order. The pass's return value is dropped; what matters is its effect on the
    // voices, which the close-harmony cleanup right after it picks up.
    const ch::CloseHarmony3vAboveArgs values{a.tonic,        meta,          r.ceilingText(),         r.presetText(),
                                             r.placementText(), r.mel(),    r.scale(),               r.rc.bassVoiceIdx,
                                             r.rc.harmonyMinPitchBass,      r.rc.harmonyMinPitchUpper};
    (void)ch::run_output_adapter_close_harmony_3v_above_decrunch_pass(r.voices, r.n(), values);
  }
  {
    namespace ch = output_adapter_close_harmony_3v_above;
    trace("run_output_adapter_close_harmony_3v_above_cleanup_pass");
    const auto& meta = r.meta();
    ch::run_output_adapter_close_harmony_3v_above_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, meta, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.bassVoiceIdx,
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  {
    trace("run_output_adapter_close_harmony_3v_above_overflow_cleanup_pass");
    const auto& meta = r.meta();
    output_adapter_close_harmony_3v_above::run_output_adapter_close_harmony_3v_above_overflow_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, meta, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMinPitchUpper});
  }
  {
    trace("run_output_adapter_close_harmony_1v_below_cleanup_pass");
    const auto& own = r.own();
    output_adapter_close_harmony_1v_below_cleanup::run_output_adapter_close_harmony_1v_below_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, own, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMinPitchUpper});
  }
  {
    trace("run_output_adapter_close_harmony_1v_above_cleanup_pass");
    const auto& states = r.states();
    output_adapter_close_harmony_1v_above_cleanup::run_output_adapter_close_harmony_1v_above_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, states, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMinPitchUpper});
  }
  {
    trace("run_output_adapter_close_harmony_1v_above_transition_cleanup_pass");
    const auto& own = r.own();
    output_adapter_close_harmony_1v_above_transition_cleanup::
        run_output_adapter_close_harmony_1v_above_transition_cleanup_pass(
            r.voices, r.n(),
            {a.tonic, own, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
             r.rc.harmonyMinPitchUpper, r.rc.harmonyMaxAboveStrictParallel});
  }
  {
    // One of the first passes to receive the chord pitch classes, roots and qualities from the
    // chord-fact phase. Its floor is the one for strict triads, not the general bass floor that
    // the other single-voice passes below use.
    trace("run_output_adapter_basic_triads_1v_below_cleanup_pass");
    const auto& own = r.own();
    output_adapter_basic_triads_1v_below_cleanup::run_output_adapter_basic_triads_1v_below_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, own, Run::noteStart(), r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.cpc(),
         r.roots(), r.qualities(), r.scale(), r.rc.harmonyMinPitchBassStrictTriads});
  }
  {
    trace("run_output_adapter_basic_triads_1v_above_cleanup_pass");
    const auto& own = r.own();
    output_adapter_basic_triads_1v_above_cleanup::run_output_adapter_basic_triads_1v_above_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, own, Run::noteStart(), r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMinPitchUpper, r.rc.harmonyMaxAboveStrictParallel});
  }
  {
    trace("run_output_adapter_basic_triads_1v_above_transition_cleanup_pass");
    const auto& own = r.own();
    output_adapter_basic_triads_1v_above_transition_cleanup::
        run_output_adapter_basic_triads_1v_above_transition_cleanup_pass(
            r.voices, r.n(),
            {a.tonic, own, Run::noteStart(), r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
             r.rc.harmonyMinPitchUpper, r.rc.harmonyMaxAboveStrictParallel});
  }
  {
    trace("run_output_adapter_close_harmony_2v_above_cleanup_pass");
    const auto& meta = r.meta();
    output_adapter_close_harmony_2v_above_cleanup::run_output_adapter_close_harmony_2v_above_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, meta, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMaxAboveHeadroom, r.rc.harmonyMaxAboveStrictParallel, r.rc.harmonyMinPitchUpper});
  }
  // Stands after the decrunch, cleanup and overflow passes of the same family, so the order it
  // guards is that of the voices they produced. It runs again in the second late half, just before
  // the third is restored.
  trace("run_output_adapter_close_harmony_3v_above_ordering_guard_pass");
  output_adapter_close_harmony_3v_above::run_output_adapter_close_harmony_3v_above_ordering_guard_pass(
      r.voices, r.n(), {r.ceilingText(), r.rc, r.presetText(), r.placementText(), r.mel(), r.scale()});
  {
    trace("run_output_adapter_close_harmony_2v_below_cleanup_pass");
    const auto& own = r.own();
    output_adapter_close_harmony_2v_below_cleanup::run_output_adapter_close_harmony_2v_below_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, own, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  quartal_1v_above_cleanup(r);
  {
    trace("apply_output_adapter_quartal_2v_below_final_cleanup");
    const auto& meta = r.meta();
    output_adapter_quartal_2v_below_final_cleanup::apply_output_adapter_quartal_2v_below_final_cleanup(
        r.voices, r.n(),
        {a.tonic, meta, r.presetText(), r.placementText(), r.mel(), r.scale(), 96.0, r.ceilingText(),
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  {
    trace("run_output_adapter_smooth_pop_3v_both_cleanup_passes");
    const auto& meta = r.meta();
    output_adapter_smooth_pop_3v_both_cleanup::run_output_adapter_smooth_pop_3v_both_cleanup_passes(
        r.voices, r.n(),
        {a.tonic, a.aboveVoiceCount, meta, r.ceilingBelowFlag(), r.presetText(), r.placementText(), r.mel(),
         r.scale(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, 96});
  }
  gospel_3v_both_cleanup(r);
  smooth_pop_pair_above_cleanup_at(r, false);
  smooth_pop_3v_above_soft_redistribution_cleanup(r);
  {
    // Rows 31 to 33 share one chord list; each sees the voices the previous left.
    const auto& states = r.states();
    trace("run_output_adapter_basic_triads_3v_above_cleanup_pass");
    output_adapter_basic_triads_3v_above_cleanup::run_output_adapter_basic_triads_3v_above_cleanup_pass(
        r.voices, r.n(),
        {a.aboveVoiceCount, a.tonic, states, r.rc, r.presetText(), r.mel(), r.placementText(), r.scale(),
         r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
    // This pass and the finalization after it also take the melody coverage from the request's
    // vl1Voicing, which the first pass of the group does not. All three receive the plain preset,
    // so here a four-part request goes under its own name.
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
    const auto& meta = r.meta();
    output_adapter_basic_triads_2v_both_cleanup::run_output_adapter_basic_triads_2v_both_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, meta, Run::noteStart(), r.sideFlag(), r.ceilingText(), r.presetText(), r.placementText(), r.mel(),
         r.scale(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  {
    // Runs here with the plain preset and with the chord facts left out.
    // checkpoint_basic_triads_2v_above later calls the same pass with the stack preset and the
    // facts filled in, so the two calls can treat the same voices differently.
    trace("run_output_adapter_basic_triads_2v_above_cleanup_pass");
    const auto& own = r.own();
    output_adapter_basic_triads_2v_above_cleanup::run_output_adapter_basic_triads_2v_above_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, own, r.presetText(), r.placementText(), r.mel(), r.scale(), std::nullopt, std::nullopt,
         std::nullopt, r.rc, r.rc.harmonyMinPitchUpper, 96});
  }
  {
    // As with the pair above, the pitch classes, roots and qualities are withheld in this call and
    // supplied in the late checkpoint. The spread and closeness levels are passed both times and
    // read "normal" while closeness control is off.
    trace("run_output_adapter_basic_triads_2v_below_cleanup_pass");
    const auto& own = r.own();
    output_adapter_basic_triads_2v_below_cleanup::run_output_adapter_basic_triads_2v_below_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, own, Run::noteStart(), r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
         std::nullopt, std::nullopt, std::nullopt, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper,
         r.spreadLevel, r.closenessLevel});
  }
  quartal_3v_above_soft_redistribution_cleanup(r);
  {
    trace("run_output_adapter_quartal_3v_above_transition_cleanup_pass");
    const auto& meta = r.meta();
    output_adapter_quartal_3v_above_transition_cleanup::run_output_adapter_quartal_3v_above_transition_cleanup_pass(
        r.voices, r.n(),
        {a.aboveVoiceCount, a.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMaxAboveHeadroom, 84, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  {
    trace("run_output_adapter_interval_single_above_finalization_passes");
    const auto& meta = r.meta();
    output_adapter_interval_single_above_family::run_output_adapter_interval_single_above_finalization_passes(
        r.voices, r.n(),
        {a.tonic, meta, r.cpc(), r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMinPitchUpper});
  }
  // The sixths come before the thirds block, which holds the one sixths case placed "both". Since
  // the placements exclude each other, a sixths request is changed by one of the two blocks and
  // not by both.
  run_sixths_block(r);
  smooth_pop_split_3v_above_geometry(r);
  run_thirds_block(r);
  {
    trace("run_output_adapter_interval_single_below_finalization_passes");
    const auto& meta = r.meta();
    output_adapter_interval_single_below_family::run_output_adapter_interval_single_below_finalization_passes(
        r.voices, r.n(),
        {a.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass,
         r.rc.harmonyMinPitchUpper});
  }
  smooth_pop_single_below_transition_at(r);
  smooth_pop_single_above_transition_at(r);
  smooth_pop_3v_below_transition_finalization_at(r);
  smooth_pop_pair_above_transition_at(r);
  {
    trace("run_output_adapter_pedal_bass_below_finalization_passes");
    const auto& states = r.states();
    // Stays absent when the request names no strong phrase starts, which the pass can tell from an
    // empty list. The span points into the request.
    std::optional<std::span<const double>> strong;
    if (a.strongPhraseStartTimes) strong = std::span<const double>(*a.strongPhraseStartTimes);
    output_adapter_pedal_bass_below_finalization::run_output_adapter_pedal_bass_below_finalization_passes(
        r.voices, r.n(),
        {a.tonic, states, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass, strong});
  }
  {
    trace("run_output_adapter_counterpoint_1v_below_chord_identity_cleanup_pass");
    const auto& states = r.states();
    // Collects the pitches of the first tier-3 voice as they came in, not those of r.voices, which
    // the earlier passes may have moved. The pass thus has the incoming line to compare with. With
    // no tier-3 voice the list is empty.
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
  // Follows the chord-identity cleanup here and at the two places where the first late half
  // repeats the pair, so the consonance pass works on notes whose chord identity has been dealt
  // with.
  if (r.preset("counterpoint") && r.placement("below") && r.n() == 1) {
    trace("run_output_adapter_counterpoint_1v_below_consonance_finalization_pass");
    const auto& states = r.states();
    output_adapter_counterpoint_1v_below_consonance_finalization::
        run_output_adapter_counterpoint_1v_below_consonance_finalization_pass(
            r.voices, r.n(),
            {a.tonic, states, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass,
             r.belowVoice0Ceiling});
  }
  if (r.preset("quartal-voicings") && r.placement("both") && r.n() == 3 && r.melodyGiven() && r.aboveOne() &&
      r.chordStatesPresent()) {
    trace("apply_quartal_3v_both_final_pass_cleanup");
    const auto& meta = r.meta();
    final_pass_quartal_3v_both::apply_quartal_3v_both_final_pass_cleanup(
        r.voices, r.n(),
        {a.tonic, r.mel(), meta, r.ceilingBelowFlag(), 3, r.scale(), r.rc.harmonyMinPitchBass,
         r.rc.harmonyMinPitchUpper, 96});
  }
  {
    trace("run_output_adapter_basic_triads_3v_below_transition_cleanup_pass");
    const auto& meta = r.meta();
    output_adapter_basic_triads_3v_below_transition_cleanup::
        run_output_adapter_basic_triads_3v_below_transition_cleanup_pass(
            r.voices, r.n(),
            {a.tonic, meta, Run::noteStart(), r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
             r.rc.harmonyMinPitchBassStrictTriads, r.rc.harmonyMinPitchUpper});
  }
}

// ---------------------------------------------------------------------------
// Late phase: checkpoint runners. Each reads the dispatcher's state as it is
// at the call, builds its pass's chord list afresh, runs the pass on the
// voices and releases the list; what the pass wrote stands.

template <class Pass>
void with_output_adapter_checkpoint(std::string_view pass_name, Pass&& pass) {
  // The name is reported before the pass starts, so if the pass throws, its name is the last one
  // the observer saw. The callable runs at once and is not stored, which is why the checkpoints
  // may capture by reference.
  trace(pass_name);
  pass();
}

namespace ia = output_adapter_interval_family_export_validation;
namespace lc = output_adapter_late_checks;
namespace ec = output_adapter_export_checks;

// The late form of this cleanup: it reads the stack preset, so four-part requests pass as triads,
// and it receives the chord facts that the call in the family chain leaves out.
void checkpoint_basic_triads_2v_below(Run& r) {
  with_output_adapter_checkpoint("run_output_adapter_basic_triads_2v_below_cleanup_pass", [&] {
    const auto& own = r.own();
    output_adapter_basic_triads_2v_below_cleanup::run_output_adapter_basic_triads_2v_below_cleanup_pass(
        r.voices, r.n(),
        {r.args.tonic, own, Run::noteStart(), r.ceilingText(), r.stackText(), r.placementText(), r.mel(), r.scale(),
         r.cpc(), r.roots(), r.qualities(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, r.spreadLevel,
         r.closenessLevel});
  });
}

void checkpoint_close_harmony_1v_above_transition(Run& r) {
  with_output_adapter_checkpoint("run_output_adapter_close_harmony_1v_above_transition_cleanup_pass", [&] {
    const auto& own = r.own();
    output_adapter_close_harmony_1v_above_transition_cleanup::
        run_output_adapter_close_harmony_1v_above_transition_cleanup_pass(
            r.voices, r.n(),
            {r.args.tonic, own, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
             r.rc.harmonyMinPitchUpper, r.rc.harmonyMaxAboveStrictParallel});
  });
}

void checkpoint_basic_triads_3v_both(Run& r, std::span<const types::Note> melody) {
  with_output_adapter_checkpoint("run_output_adapter_basic_triads_3v_both_final_pass_cleanup", [&] {
    const auto& meta = r.meta();
    output_adapter_basic_triads_3v_both_cleanup::run_output_adapter_basic_triads_3v_both_final_pass_cleanup(
        r.voices, r.n(),
        {r.args.tonic, meta, melody, r.scale(), Run::noteStart(), r.ceilingAboveFlag(), r.rc.harmonyMinPitchUpper,
         r.rc.harmonyMinPitchBassStrictTriads});
  });
}

// The caller picks the preset text. The triad blocks pass the stack preset, so a four-part request
// counts as triads; the generic block near the end of the guards passes the plain preset and is
// itself closed to four-part requests.
void checkpoint_basic_triads_1v_above(Run& r, OptText preset) {
  with_output_adapter_checkpoint("run_output_adapter_basic_triads_1v_above_cleanup_pass", [&] {
    const auto& own = r.own();
    output_adapter_basic_triads_1v_above_cleanup::run_output_adapter_basic_triads_1v_above_cleanup_pass(
        r.voices, r.n(),
        {r.args.tonic, own, Run::noteStart(), r.ceilingText(), preset, r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMinPitchUpper, r.rc.harmonyMaxAboveStrictParallel});
  });
}

void checkpoint_basic_triads_1v_above_transition(Run& r, OptText preset) {
  with_output_adapter_checkpoint("run_output_adapter_basic_triads_1v_above_transition_cleanup_pass", [&] {
    const auto& own = r.own();
    output_adapter_basic_triads_1v_above_transition_cleanup::
        run_output_adapter_basic_triads_1v_above_transition_cleanup_pass(
            r.voices, r.n(),
            {r.args.tonic, own, Run::noteStart(), r.ceilingText(), preset, r.placementText(), r.mel(), r.scale(),
             r.rc.harmonyMinPitchUpper, r.rc.harmonyMaxAboveStrictParallel});
  });
}

void checkpoint_counterpoint_1v_below_consonance(Run& r) {
  with_output_adapter_checkpoint("run_output_adapter_counterpoint_1v_below_consonance_finalization_pass", [&] {
    const auto& states = r.states();
    output_adapter_counterpoint_1v_below_consonance_finalization::
        run_output_adapter_counterpoint_1v_below_consonance_finalization_pass(
            r.voices, r.n(),
            {r.args.tonic, states, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass,
             r.belowVoice0Ceiling});
  });
}

// The incoming pitches are collected again at each call from the tier-3 result, so a later run
// compares against the same line as the first one did, however far the voice has moved since.
void checkpoint_counterpoint_1v_below_chord_identity(Run& r) {
  with_output_adapter_checkpoint("run_output_adapter_counterpoint_1v_below_chord_identity_cleanup_pass", [&] {
    const auto& states = r.states();
    std::vector<double> tier3_pitches;
    if (!r.args.tier3Output.voices.empty()) {
      for (const auto& note : r.args.tier3Output.voices.front().notes) tier3_pitches.push_back(note.pitch);
    }
    output_adapter_counterpoint_1v_below_chord_identity_cleanup::
        run_output_adapter_counterpoint_1v_below_chord_identity_cleanup_pass(
            r.voices, r.n(),
            {r.args.tonic, states, tier3_pitches, r.presetText(), r.placementText(), r.mel(), r.scale(),
             r.rc.harmonyMinPitchBass, r.belowVoice0Ceiling});
  });
}

void checkpoint_close_harmony_1v_above(Run& r) {
  with_output_adapter_checkpoint("run_output_adapter_close_harmony_1v_above_cleanup_pass", [&] {
    const auto& states = r.states();
    output_adapter_close_harmony_1v_above_cleanup::run_output_adapter_close_harmony_1v_above_cleanup_pass(
        r.voices, r.n(),
        {r.args.tonic, states, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMinPitchUpper});
  });
}

// The caller says which voice is above and which is below, because the range context decides that
// and not the voice number. Both must be valid indexes into the voices.
void checkpoint_quartal_2v_both(Run& r, std::size_t above_voice, std::size_t below_voice) {
  with_output_adapter_checkpoint("apply_quartal_2v_both_final_pass_cleanup", [&] {
    const auto& meta = r.meta();
    final_pass_quartal_2v_both::apply_quartal_2v_both_final_pass_cleanup(
        r.voices, r.n(),
        {r.args.tonic, r.mel(), meta, r.scale(), above_voice, below_voice, r.rc.bassVoiceIdx, r.ceilingBelowFlag(),
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  });
}

void checkpoint_basic_triads_2v_both(Run& r) {
  with_output_adapter_checkpoint("run_output_adapter_basic_triads_2v_both_cleanup_pass", [&] {
    const auto& meta = r.meta();
    output_adapter_basic_triads_2v_both_cleanup::run_output_adapter_basic_triads_2v_both_cleanup_pass(
        r.voices, r.n(),
        {r.args.tonic, meta, Run::noteStart(), r.sideFlag(), r.ceilingText(), r.stackText(), r.placementText(),
         r.mel(), r.scale(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  });
}

void checkpoint_basic_triads_2v_above(Run& r) {
  with_output_adapter_checkpoint("run_output_adapter_basic_triads_2v_above_cleanup_pass", [&] {
    const auto& own = r.own();
    output_adapter_basic_triads_2v_above_cleanup::run_output_adapter_basic_triads_2v_above_cleanup_pass(
        r.voices, r.n(),
        {r.args.tonic, own, r.stackText(), r.placementText(), r.mel(), r.scale(), r.cpc(), r.roots(), r.qualities(),
         r.rc, r.rc.harmonyMinPitchUpper, 96});
  });
}

// Reports and runs the same pass as melody_semitone_safety, but with four-part work allowed. It is
// reached only for a bass melody with three voices above whose export flags show harshness against
// the melody.
void checkpoint_melody_semitone_safety_four_part(Run& r) {
  with_output_adapter_checkpoint("run_output_adapter_melody_semitone_safety_pass", [&] {
    output_adapter_melody_semitone_safety::run_output_adapter_melody_semitone_safety_pass(
        r.voices, {r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.bassVoiceIdx,
                   r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, true});
  });
}

void checkpoint_basic_triads_3v_above_redistributed(Run& r) {
  with_output_adapter_checkpoint("run_output_adapter_basic_triads_3v_above_redistributed_finalization_passes", [&] {
    const auto& states = r.states();
    output_adapter_basic_triads_3v_above_redistributed_family::
        run_output_adapter_basic_triads_3v_above_redistributed_finalization_passes(
            r.voices, r.n(),
            {r.args.aboveVoiceCount, r.args.tonic, states, r.rc, r.stackText(), r.mel(), r.placementText(), r.scale(),
             r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper,
             r.args.vl1Voicing.melody_coverage});
  });
}

// Passes the same memo as the first call in run_gated_stack_cleanups. The memo lives in the Run,
// so it never carries anything from one request to the next.
void checkpoint_basic_triads_3v_below_stack(Run& r) {
  with_output_adapter_checkpoint("run_output_adapter_basic_triads_3v_below_final_stack_cleanup", [&] {
    const auto& meta = r.meta();
    output_adapter_basic_triads_3v_below_stack_cleanup::run_output_adapter_basic_triads_3v_below_final_stack_cleanup(
        r.voices, r.n(),
        {r.args.tonic, meta, r.mel(), r.scale(), Run::noteStart(), r.ceilingText(),
         r.rc.harmonyMinPitchBassStrictTriads, r.rc.harmonyMinPitchUpper, &r.belowStackMemo});
  });
}

// A new line for voice 0 under the melody; an empty composition leaves the
// voice as it is, so a voice is never emptied.
void checkpoint_counter_melody(Run& r) {
  with_output_adapter_checkpoint("compose_counter_melody", [&] {
    if (r.voices.empty()) return;
    const auto& meta = r.meta();
    // The floor is the higher of 36 and the context's bass floor: 28 becomes 36 and 40 stays 40.
    // The NaN test is needed because std::max(NaN, 36.0) returns NaN, the comparison inside it
    // being false.
    const double low = std::isnan(r.rc.harmonyMinPitchBass) ? 36.0 : std::max(r.rc.harmonyMinPitchBass, 36.0);
    // An absent scale turns into an empty span here, so unlike the passes that take scale(), the
    // composer cannot tell a missing scale from an empty one.
    std::span<const double> scale;
    if (r.args.scalePitchClasses) scale = *r.args.scalePitchClasses;
    auto notes = counter_melody_composer::compose_counter_melody(
        {r.mel(), meta, r.args.tonic, scale, "below", low, r.belowVoice0Ceiling, 4.0, std::nullopt});
    if (!notes.empty()) r.voices.front().notes = std::move(notes);
  });
}

void checkpoint_power_chords_2v_both(Run& r) {
  with_output_adapter_checkpoint("run_output_adapter_power_chords_2v_both_cleanup_pass", [&] {
    const auto& meta = r.meta();
    output_adapter_power_chords_2v_both_cleanup::run_output_adapter_power_chords_2v_both_cleanup_pass(
        r.voices, r.n(),
        {r.args.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.bassVoiceIdx,
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  });
}

void checkpoint_power_chords_2v_above(Run& r) {
  with_output_adapter_checkpoint("run_output_adapter_power_chords_2v_above_cleanup_pass", [&] {
    const auto& meta = r.meta();
    output_adapter_power_chords_2v_above_cleanup::run_output_adapter_power_chords_2v_above_cleanup_pass(
        r.voices, r.n(),
        {r.args.tonic, meta, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchUpper, 108});
  });
}

void checkpoint_close_harmony_3v_both(Run& r) {
  with_output_adapter_checkpoint("apply_close_harmony_3v_both_final_pass_cleanup", [&] {
    const auto& meta = r.meta();
    final_pass_close_harmony_3v_both::apply_close_harmony_3v_both_final_pass_cleanup(
        r.voices, r.n(),
        {r.args.tonic, meta, r.mel(), r.scale(), r.ceilingText(), 3, r.rc.harmonyMinPitchBass,
         r.rc.harmonyMinPitchUpper, 96});
  });
}

void checkpoint_power_chords_pair_below(Run& r) {
  with_output_adapter_checkpoint("run_output_adapter_power_chords_pair_below_finalization_passes", [&] {
    const auto& meta = r.meta();
    output_adapter_power_chords_below_family::run_output_adapter_power_chords_pair_below_finalization_passes(
        r.voices, r.n(),
        {r.args.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass});
  });
}

void checkpoint_open_harmony_3rds_2v_both(Run& r) {
  with_output_adapter_checkpoint("apply_open_harmony_3rds_2v_both_final_pass_cleanup", [&] {
    output_adapter_open_harmony_3rds_2v_both::apply_open_harmony_3rds_2v_both_final_pass_cleanup(
        r.voices, r.n(),
        {r.rc, r.mel(), r.scale(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper,
         text(r.args.tier3Output.metadata.openThirdsOrientation)});
  });
}

void checkpoint_quartal_2v_below_final(Run& r) {
  with_output_adapter_checkpoint("apply_output_adapter_quartal_2v_below_final_cleanup", [&] {
    const auto& meta = r.meta();
    output_adapter_quartal_2v_below_final_cleanup::apply_output_adapter_quartal_2v_below_final_cleanup(
        r.voices, r.n(),
        {r.args.tonic, meta, r.presetText(), r.placementText(), r.mel(), r.scale(), 96.0, r.ceilingText(),
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  });
}

void checkpoint_counterpoint_2v_above_upper_answer(Run& r) {
  with_output_adapter_checkpoint("run_output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup_pass", [&] {
    const auto& meta = r.meta();
    output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup::
        run_output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup_pass(
            r.voices, r.n(),
            {r.args.tonic, meta, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc,
             r.rc.harmonyMinPitchUpper, 96});
  });
}

void checkpoint_quartal_3v_above_open_stack(Run& r) {
  // Takes harmonyMaxAbove as its upper limit, while other quartal passes for voices above receive
  // a ceiling callback or the fixed 84 and 96. A change to one of these limits does not carry over
  // to the rest.
  with_output_adapter_checkpoint("apply_quartal_3v_above_open_stack", [&] {
    const auto& meta = r.meta();
    final_pass_quartal_3v_above_open_stack::apply_quartal_3v_above_open_stack(
        r.voices, r.n(),
        {r.args.aboveVoiceCount, r.args.tonic, meta, r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMaxAbove});
  });
}

// ---------------------------------------------------------------------------
// Late phase: operations with logic of their own.

// The chord-tone integrity pass, asked with the same inputs at each of its
// call sites; only the voices differ between calls, so one memo serves them all.
void full_chords_chord_tone_integrity(Run& r) {
  trace("run_output_adapter_full_chords_chord_tone_integrity_pass");
  // No key is given, since apart from the voices the inputs are the same at each call. That holds
  // only because the calls come after the chord facts were extracted. An input that could differ
  // between calls would have to become part of the key, or a remembered "no change" would hide its
  // effect.
  r.chordToneIntegrityMemo.run(r.voices, std::nullopt, [&] {
    output_adapter_full_chords_chord_tone_integrity::run_output_adapter_full_chords_chord_tone_integrity_pass(
        r.voices, r.n(),
        {r.stackText(), r.presetText(), r.placementText(), r.mel(), r.cpc(), r.roots(), r.qualities(), r.scale(),
         r.args.aboveVoiceCount, r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, r.rc,
         &r.belowStackSearches});
  });
}

void run_satb_integrity_at(Run& r, OptText role) {
  // Returns before the trace, so an observer sees the pass named only when it is really requested.
  // The callers in the four-part blocks test for a melody as well.
  if (!r.melodyGiven()) return;
  trace("run_output_adapter_four_part_satb_integrity_pass");
  // The role is the memo's key, so an unchanged result remembered for one role is not taken as the
  // answer for another. The voicings kept in satbKept are separate from this and help the calls
  // that do run.
  r.satbIntegrityMemo.run(r.voices, role, [&] {
    output_adapter_four_part_satb_integrity::run_output_adapter_four_part_satb_integrity_pass(
        r.voices, r.n(),
        {r.presetText(), r.placementText(), r.mel(), r.args.aboveVoiceCount, r.rc.harmonyMinPitchBass,
         r.rc.harmonyMinPitchUpper, r.scale(), role, r.bassIndex(), r.roots(), r.qualities(), r.cpc(),
         r.ceilingText(), &r.satbKept});
  });
}

// Uses the role the request resolved to, which may be absent. It is the form the late phases call.
void run_satb_integrity_at(Run& r) { run_satb_integrity_at(r, text(r.args.resolvedFourPartRole)); }

// The export validation of the current voices; absent outside the interval family.
std::optional<ia::IntervalFamilyExportValidationResult> validate_export(Run& r) {
  trace("validate_interval_family_final_export");
  return ia::validate_interval_family_final_export(
      {r.voices, r.presetText(), r.placementText(), r.mel(), text(r.args.tier3Output.metadata.openThirdsOrientation),
       r.scale(), r.cpc(), r.roots(), r.qualities(), r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass,
       r.rc.harmonyMinPitchUpper, r.sideText(), r.ceilingText()});
}

void reopen_export(Run& r, const ia::IntervalFamilyExportValidationResult& validation) {
  trace("apply_interval_family_export_validation_reopen");
  // The chord list, the tonic and the strict above limit are what the reopen gets on top of the
  // values used for validation. The validation record itself must describe the voices as they are
  // on entry, so no pass may run between the two calls.
  const auto& meta = r.meta();
  const Voices current = r.voices;  // the validation record reads these while the reopen writes the voices
  output_adapter_interval_family_export_validation_reopen::apply_interval_family_export_validation_reopen(
      validation,
      {{current, r.presetText(), r.placementText(), r.mel(), text(r.args.tier3Output.metadata.openThirdsOrientation),
        r.scale(), r.cpc(), r.roots(), r.qualities(), r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass,
        r.rc.harmonyMinPitchUpper, r.sideText(), r.ceilingText()},
       meta,
       r.args.tonic,
       r.rc.harmonyMaxAboveStrictParallel,
       r.rc},
      r.voices, r.n());
}

// Validates once and reopens once. The result is not validated again here, so the work is bounded
// even when the reopen cannot clear a finding. Requests without a placement, melody or voices are
// left alone, as are those for which the validation has no answer.
void run_interval_family_export_reopen(Run& r) {
  if (!r.args.placement || !r.melodyGiven() || r.voices.empty()) return;
  const auto validation = validate_export(r);
  if (validation) reopen_export(r, *validation);
}

std::uint32_t satb_export_global_machine_clear_flags(const Run& r, std::size_t voice_count, OptText placement) {
  trace("satb_export_global_machine_clear_flags");
  return ec::satb_export_global_machine_clear_flags(
      r.voices, voice_count,
      {r.mel(), placement, r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, r.scale(), r.rc});
}

// The side of every voice by the range context, and how many stand above.
std::vector<rp::VoiceDir> voice_sides(const Run& r, std::size_t voice_count, double* above) {
  // One side per voice, in voice order, so index v in the list is voice v. The count of voices
  // above is written only when the caller passes a place for it; null is allowed.
  std::vector<rp::VoiceDir> sides;
  double count = 0;
  for (std::size_t v = 0; v < voice_count; ++v) {
    sides.push_back(rp::get_voice_dir(r.rc, v));
    if (sides.back() == rp::VoiceDir::Above) ++count;
  }
  if (above != nullptr) *above = count;
  return sides;
}

// Translates between two enumerations that mean the same. Whatever is not Above becomes Below, and
// order and length are kept, so the indexes still match the voices.
std::vector<final_export_windowing::FinalExportVoiceSide> export_sides(std::span<const rp::VoiceDir> sides) {
  std::vector<final_export_windowing::FinalExportVoiceSide> out;
  for (const auto side : sides)
    out.push_back(side == rp::VoiceDir::Above ? final_export_windowing::FinalExportVoiceSide::Above
                                              : final_export_windowing::FinalExportVoiceSide::Below);
  return out;
}

// True as soon as one issue carries one of the listed codes, whether or not the issue is advisory.
// hard_issues below is stricter and leaves advisory issues out, so the two can disagree on the
// same envelope.
template <class Envelope>
bool has_code(const Envelope& envelope, std::initializer_list<std::string_view> codes) {
  for (const auto& issue : envelope.issues)
    for (const auto code : codes)
      if (issue.code == code) return true;
  return false;
}

// Counts the issues not marked advisory. Two hard issues and three advisory ones give 2. An
// envelope without issues gives 0, which is also what a skipped check yields.
template <class Envelope>
double hard_issues(const Envelope& envelope) {
  double count = 0;
  for (const auto& issue : envelope.issues)
    if (!issue.advisory) ++count;
  return count;
}

// Values of one request that the four-part checks read, copied so that a
// score callback can outlive a single call.
struct FourPartView {
  // This is a view and not a copy: it points into the melody held by the Run. The callbacks that
  // carry a FourPartView may outlive the function that made them, but not the Run.
  std::span<const types::Note> melody;
  std::optional<std::string> placement;
  // The code below treats 0 as the soprano and 2 as the tenor. The value comes from
  // resolve_satb_role, which also decides what an absent role becomes.
  std::size_t role = 1;
  std::optional<double> tonic;
  OutputAdapterRangeContext rc;
};

FourPartView four_part_view(const Run& r) {
  return {r.mel(), r.args.placement, resolve_satb_role(text(r.args.resolvedFourPartRole)), r.args.tonic, r.rc};
}

// The four-part check; left out (no findings) once the request's work is spent.
satb_machine_clear_analysis::SatbMachineClearEnvelope satb_check(const FourPartView& w, const Voices& voices,
                                                                std::size_t voice_count) {
  // The charge covers this melody view only, so scoring six notes with three voices counts 18
  // positions and not the whole piece. The empty envelope returned on refusal reads as zero
  // failures and no codes, so callers take a spent budget as "nothing found" and make no further
  // changes.
  if (!work_count::charge(voice_positions(w.melody.size(), voice_count), kSatbCheckUnitsPerVoicePosition)) return {};
  double above = 0;
  std::vector<rp::VoiceDir> sides;
  // The sides are worked out here and not taken from the caller, because the check also runs on
  // candidate voices whose count is given separately. The canonical voices need the sides, so this
  // loop has to come first.
  for (std::size_t v = 0; v < voice_count; ++v) {
    sides.push_back(rp::get_voice_dir(w.rc, v));
    if (sides.back() == rp::VoiceDir::Above) ++above;
  }
  const auto canonical = output_adapter_satb_export_authority::build_canonical_satb_machine_clear_voices(
      voices, voice_count, w.melody, text(w.placement), sides);
  return satb_machine_clear_analysis::analyze_satb_machine_clear(
      {above, sides, w.melody, canonical, text(w.placement), w.role, w.tonic});
}

voice_leading_machine_clear::VoiceLeadingMachineClearEnvelope voice_leading_check(const FourPartView& w,
                                                                                  const Voices& voices,
                                                                                  std::size_t voice_count) {
  std::vector<rp::VoiceDir> sides;
  for (std::size_t v = 0; v < voice_count; ++v) sides.push_back(rp::get_voice_dir(w.rc, v));
  const auto canonical = output_adapter_satb_export_authority::build_canonical_satb_machine_clear_voices(
      voices, voice_count, w.melody, text(w.placement), sides);
  // Must stay a named variable: the windows are built from a span over it, which would dangle if
  // the list were a temporary.
  const auto side_list = export_sides(sides);
  const auto windows = final_export_windowing::build_final_export_windows(
      {w.melody, canonical, text(w.placement), std::nullopt,
       std::span<const final_export_windowing::FinalExportVoiceSide>(side_list)});
  using S = final_export_windowing::FinalExportVoiceSide;
  // The patterns below are tested on the sides that the windows report, not on the list computed
  // above. They are exact matches in order and length: a tenor melody with sides above, above,
  // below is the split case, and above, above alone is the two-above case.
  const auto& k = windows.voiceSides;
  const bool tenor = w.role == 2;
  const bool tenor_two_above = tenor && k.size() == 2 && k[0] == S::Above && k[1] == S::Above;
  const bool tenor_split = tenor && k.size() == 3 && k[0] == S::Above && k[1] == S::Above && k[2] == S::Below;
  const bool soprano_one_below = w.role == 0 && k.size() == 1 && k[0] == S::Below;
  // A long row of flags matched by position, with two of the patterns passed twice in a row
  // because two neighbouring options depend on each. Inserting or dropping one value would shift
  // the rest without a compile error.
  return voice_leading_machine_clear::analyze_voice_leading_machine_clear(
      {std::nullopt, windows.windows, windows.voiceSides, true, true, true, false, false, true, tenor,
       w.role == 1 || w.role == 2, tenor_two_above, tenor_two_above, tenor_split, soprano_one_below,
       soprano_one_below});
}

// The held-run flattener's score of a candidate: hard failures of the
// four-part and voice-leading checks together (lower is better).
double four_part_hard_issues(const FourPartView& w, const Voices& voices, std::size_t voice_count) {
  // A plain sum without weights: two hard failures in one check and one in the other make 3. When
  // the budget is spent the first term is 0, so scores taken before and after that moment are not
  // on the same footing.
  return hard_issues(satb_check(w, voices, voice_count)) + hard_issues(voice_leading_check(w, voices, voice_count));
}

pv::HeldRunScoreFn held_run_score(const Run& r) {
  // The view is captured by value, so the callback reads the request's melody and range context
  // but gets the candidate voices and their count as arguments. It can score voices that were
  // never stored in the Run.
  const FourPartView w = four_part_view(r);
  return [w](const Voices& voices, std::size_t voice_count) { return four_part_hard_issues(w, voices, voice_count); };
}

// The same score over the melody notes [from, to) alone.
output_adapter_four_part_satb_held_run_flattener::HeldRunRangeScoreFn held_run_range_score(const Run& r) {
  const FourPartView w = four_part_view(r);
  return [w](const Voices& voices, std::size_t voice_count, std::size_t from, std::size_t to) {
    // Works on a copy of the view so that the captured one keeps the full melody. Notes 4 to 10
    // become a span of 6 notes starting at the fourth index; from must not exceed to, nor to the
    // melody's length. The voices are passed whole, and only the melody is cut.
    FourPartView part = w;
    part.melody = w.melody.subspan(from, to - from);
    return four_part_hard_issues(part, voices, voice_count);
  };
}

// The four-part export check: flags for a soprano melody over voices below,
// then the four-part check; each finding re-runs the integrity pass.
void four_part_export_check(Run& r) {
  // Applies to a soprano melody with the harmony below. A finding of overlap, wrong order or
  // harshness against the melody re-runs the integrity pass before the second check, so that check
  // judges the voices after the repair attempt.
  if (is(r.args.resolvedFourPartRole, "soprano") && r.placement("below")) {
    const auto flags = satb_export_global_machine_clear_flags(r, r.n(), OptText("below"));
    if ((flags & (ec::kOverlapOrOrderFlag | ec::kMelodyHarshnessFlag)) != 0) run_satb_integrity_at(r);
  }
  trace("analyze_satb_machine_clear");
  // Runs for all roles and placements. A hard failure leads to one more integrity run, and nothing
  // is checked again afterwards. The integrity pass can thus run at most twice in this function.
  if (satb_check(four_part_view(r), r.voices, r.n()).summary.hardFailures > 0) run_satb_integrity_at(r);
}

// The power-chord export validation of two voices below: validation, bounded
// reopen, and the pair-below finalization again when the first validation
// found hard failures.
void power_chord_export_validation(Run& r) {
  // The verdict is kept from before the reopen, which then validates once more for itself. If the
  // first validation had hard failures, the pair finalization runs even when the reopen has
  // cleared them, so its output is what remains.
  const auto validation = validate_export(r);
  const bool hard = validation && validation->hardFailureCount != 0;
  run_interval_family_export_reopen(r);
  if (hard) checkpoint_power_chords_pair_below(r);
}

// The four-part export authority check: melody clarity, the four-part and
// voice-leading checks, and the table of cases that re-run the integrity pass.
// Its analyses walk every voice at each melody note: that counts before they
// run, and once the request's work is spent they are left out.
void four_part_export_authority_check(Run& r) {
  if (!work_count::charge(voice_positions(r), kAuthorityUnitsPerVoicePosition)) return;
  const FourPartView w = four_part_view(r);
  // The list of sides and its translated copy must both live until the end, because the analyses
  // receive spans over them. The canonical voices are built once here for the clarity analysis;
  // the two checks further down build their own.
  const auto sides = voice_sides(r, r.n(), nullptr);
  const auto side_list = export_sides(sides);
  trace("analyze_melody_clarity");
  const auto canonical = output_adapter_satb_export_authority::build_canonical_satb_machine_clear_voices(
      r.voices, r.n(), r.mel(), r.placementText(), sides);
  const auto clarity = melody_clarity_analysis::analyze_melody_clarity(
      {r.mel(), canonical, r.placementText(), std::nullopt,
       std::span<const final_export_windowing::FinalExportVoiceSide>(side_list), OptText("four-part-satb"),
       static_cast<double>(w.role)});
  // Each finding is a yes or no on certain codes, and advisory issues count too. The four-part
  // check makes its own charge on top of the one above; if that is refused it reports nothing and
  // the finding stays false.
  lc::FourPartFindings findings;
  findings.nearUnison = has_code(clarity, {"near_unison_competition"});
  trace("analyze_satb_machine_clear");
  findings.satb = has_code(satb_check(w, r.voices, r.n()), {"voice_overlap", "parallel_perfect"});
  trace("analyze_voice_leading_machine_clear");
  findings.voiceLeading = has_code(voice_leading_check(w, r.voices, r.n()), {"voice_overlap", "parallel_perfect"});
  // The findings alone do not decide. The table also weighs the voice count, role, placement and
  // above count, so the same finding can trigger a new integrity run in one arrangement and not in
  // another.
  if (lc::four_part_authority_reruns(r.n(), text(r.args.resolvedFourPartRole), r.placementText(),
                                     r.args.aboveVoiceCount, findings))
    run_satb_integrity_at(r);
}

// The three-voice both export test: melody harshness or placement flags, or a
// near-unison competition, re-run the three-voice both cleanup.
void three_voice_both_export_test(Run& r) {
  // The count is written as 3 and the placement as "both" because the only caller has just tested
  // for them. A call from elsewhere must make the same tests first.
  const auto flags = satb_export_global_machine_clear_flags(r, 3, OptText("both"));
  trace("resolve_melody_clarity_export_authority");
  const auto clarity = output_adapter_satb_export_authority::resolve_melody_clarity_export_authority(
      r.voices, r.n(), r.mel(), r.placementText(), r.presetText(),
      resolve_satb_role(text(r.args.resolvedFourPartRole)), r.rc);
  // Only a near-unison competition that is not advisory counts here, unlike in the four-part
  // authority check, where has_code accepts advisory issues as well.
  bool near_unison = false;
  for (const auto& issue : clarity.issues)
    near_unison = near_unison || (issue.code == "near_unison_competition" && !issue.advisory);
  if ((flags & (ec::kMelodyHarshnessFlag | ec::kPlacementFlag)) != 0 || near_unison)
    checkpoint_basic_triads_3v_both(r, r.mel());
}

// The smooth-pop pair export check and the pair-above cleanup re-runs it asks for.
void smooth_pop_pair_export_check(Run& r) {
  trace("smooth_pop_pair_export_check");
  // The check is told whether a melody was passed at all: a missing one is given as absent and an
  // empty one as a span of length zero. It only reads and decides; the changes are made by the
  // re-runs below.
  const auto decision = ec::smooth_pop_pair_export_check(
      r.voices, r.n(),
      {r.melodyPresent ? std::optional<std::span<const types::Note>>(r.mel()) : std::nullopt, r.placementText(),
       r.presetText(), text(r.args.resolvedFourPartRole), r.scale(), r.roots(), r.qualities(), r.cpc(), r.rc});
  // Both re-runs can be asked for at once. They then follow each other on the same voices, first
  // with the last option off and then with it on, so the second has the final say.
  if (decision.rerunFinalOff) smooth_pop_pair_above_cleanup_at(r, false);
  if (decision.rerunFinalOn) smooth_pop_pair_above_cleanup_at(r, true);
}

// ---------------------------------------------------------------------------
// Late phase, first half: preset-gated re-runs of family passes between the
// generic guards, the interval-family export checks, the guarded sixths
// re-run and the smooth-pop pair export check.
void run_late_first_half(Run& r) {
  // Repeats family passes after the generic guards, since a guard that moves a note may disturb
  // what a family pass had arranged. The blocks exclude one another by preset, placement and voice
  // count, so a request goes through a few of them only. Within a block the order is fixed:
  // cleanups first, then guards, voice order and export checks.
  const auto& a = r.args;
  const bool mel = r.melodyGiven();
  const bool cs = r.chordStatesPresent();
  // The voice count on entry, used by the tests in the upper part. The tests further down ask
  // r.n() and so read the live list.
  const std::size_t n = r.n();
  const bool both_two_up = r.placement("both") && a.aboveVoiceCount && *a.aboveVoiceCount >= 2;

  if (r.preset("close-harmony") && r.placement("both") && n == 3 && mel && r.aboveOne() && cs)
    checkpoint_close_harmony_3v_both(r);
  if (r.preset("quartal-voicings") && r.placement("both") && n == 2 && mel) {
    // The first above and the first below of voices 0 and 1.
    std::optional<std::size_t> above;
    // Takes the first voice found on each side. If both voices stand on the same side, one of the
    // two indexes stays empty and the cleanup is skipped. With voice 0 below and voice 1 above,
    // the call is made with above 1 and below 0.
    std::optional<std::size_t> below;
    for (std::size_t v = 0; v < 2; ++v) {
      const bool is_above = rp::get_voice_dir(r.rc, v) == rp::VoiceDir::Above;
      if (is_above && !above) above = v;
      if (!is_above && !below) below = v;
    }
    if (above && below) checkpoint_quartal_2v_both(r, *above, *below);
  }
  {
    trace("run_output_adapter_smooth_pop_3v_above_sequence_cleanup_passes");
    const auto& meta = r.meta();
    output_adapter_smooth_pop_3v_above_sequence_cleanup::run_output_adapter_smooth_pop_3v_above_sequence_cleanup_passes(
        r.voices, r.n(),
        {r.mel(), meta, a.tonic, r.scale(), r.presetText(), r.placementText(), a.aboveVoiceCount,
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, r.rc, 96});
  }
  placement_guard(r, r.presetText());
  // Four-part requests enter here as well, through the stack preset. Placement and voice count
  // select at most one cleanup, and the floor and placement guards then run on its result for
  // every request that came in, even when no cleanup matched.
  if (r.stack("basic-triads") && mel && cs) {
    if (r.placement("above") && n == 2) checkpoint_basic_triads_2v_above(r);
    if (r.placement("below") && n == 2) checkpoint_basic_triads_2v_below(r);
    if (r.placement("both") && n == 2) checkpoint_basic_triads_2v_both(r);
    if (r.placement("below") && n == 3) checkpoint_basic_triads_3v_below_stack(r);
    if (r.placement("both") && n == 3 && r.aboveOne()) checkpoint_basic_triads_3v_both(r, r.mel());
    final_range_floor_guard(r, r.stackText());
    placement_guard(r, r.stackText());
  }
  melody_semitone_safety(r, false);
  // This trio runs again near the end of the function, followed there by the semitone safety and
  // the voice order. The single-voice passes and the three-voice one are called in a row because
  // each is given the count and placement to judge for itself.
  if (r.preset("gospel-voicings") && mel && cs) {
    single_below_severe(r, n);
    gospel_1v_above_transition_at(r);
    gospel_3v_both_cleanup(r);
  }
  if (r.stack("basic-triads") && mel) {
    if (n == 1 && r.placement("above") && cs) {
      checkpoint_basic_triads_1v_above(r, r.stackText());
      checkpoint_basic_triads_1v_above_transition(r, r.stackText());
    }
    // Called without a placement test. The placement goes in as an argument, so this differs from
    // the checkpoint further up, which the dispatcher reserves for "above".
    if (n == 2 && cs) {
      trace("run_output_adapter_basic_triads_2v_above_cleanup_pass");
      const auto& own = r.own();
      output_adapter_basic_triads_2v_above_cleanup::run_output_adapter_basic_triads_2v_above_cleanup_pass(
          r.voices, r.n(),
          {a.tonic, own, r.stackText(), r.placementText(), r.mel(), r.scale(), r.cpc(), r.roots(), r.qualities(), r.rc,
           r.rc.harmonyMinPitchUpper, 96});
    }
    // Needs an explicit count of 2. For placement "above" a missing count is taken as the number
    // of voices, so with three voices it reads 3 and the test fails; with a count of 2 the third
    // voice lies below and the redistributed finalization runs.
    const bool two_above_of_three =
        (r.placement("both") && a.aboveVoiceCount && *a.aboveVoiceCount == 2) ||
        (r.placement("above") && a.aboveVoiceCount.value_or(static_cast<double>(n)) == 2);
    if (n == 3 && cs && two_above_of_three) checkpoint_basic_triads_3v_above_redistributed(r);
    if (n == 3 && cs && r.placement("both") && r.aboveOne()) checkpoint_basic_triads_3v_both(r, r.mel());
    if (n == 3 && cs) {
      trace("run_output_adapter_basic_triads_3v_coverage_cleanup_pass");
      const auto& meta = r.meta();
      output_adapter_basic_triads_3v_coverage_cleanup::run_output_adapter_basic_triads_3v_coverage_cleanup_pass(
          r.voices, r.n(),
          {r.stackText(), r.placementText(), r.mel(), meta, a.tonic, r.rc, r.rc.harmonyMinPitchBass,
           r.rc.harmonyMinPitchUpper});
    }
  }
  // One name for the call, so the blocks below can place it before or after the machine-clear
  // rescue. Repeated calls are cheap when the voices have not changed since the memo last saw
  // them.
  const auto chord_tone_integrity = [&] { full_chords_chord_tone_integrity(r); };
  // May split a note in two; later scans pair notes with the melody by time.
  const auto machine_clear_rescue = [&] {
    trace("run_output_adapter_basic_triads_final_machine_clear_rescue_pass");
    output_adapter_basic_triads_final_machine_clear_rescue::run_output_adapter_basic_triads_final_machine_clear_rescue_pass(
        r.voices, r.n(),
        {r.stackText(), r.placementText(), r.mel(), r.cpc(), r.roots(), r.qualities(), r.rc,
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, r.scale()});
  };
  // Here the integrity pass goes first and the rescue second, and the three-voice cleanup then
  // works on the notes the rescue may have split.
  if (r.stack("basic-triads") && mel) {
    chord_tone_integrity();
    machine_clear_rescue();
    if (r.placement("both") && r.n() == 3 && r.aboveOne()) checkpoint_basic_triads_3v_both(r, r.mel());
  }
  // The triad blocks above also edit four-part voices, because both share the stack preset. The
  // integrity pass therefore runs after them, and again after the placement guard and the
  // chord-tone pass that follow.
  if (r.preset("four-part-satb") && mel) run_satb_integrity_at(r);
  if (mel && r.stack("basic-triads")) placement_guard(r, OptText("basic-triads"));
  if (r.stack("basic-triads") && mel) {
    // A single voice above with chord states gets its two dedicated cleanups. Every other triad or
    // four-part arrangement gets the chord-tone integrity pass, so the two treatments never meet
    // in this block.
    if (r.n() == 1 && r.placement("above") && cs) {
      checkpoint_basic_triads_1v_above(r, r.stackText());
      checkpoint_basic_triads_1v_above_transition(r, r.stackText());
    } else {
      chord_tone_integrity();
    }
  }
  if (r.preset("four-part-satb") && mel) run_satb_integrity_at(r);
  // Closed to four-part requests, whose integrity pass has just had its turn. For the triads the
  // order is the reverse of the block further up: rescue first, chord tones last, so the
  // chord-tone pass judges what the rescue produced.
  if (r.stack("basic-triads") && !r.preset("four-part-satb") && mel) {
    machine_clear_rescue();
    chord_tone_integrity();
  }
  close_harmony_3v_above_final_scale_cleanup(r);
  if (r.preset("counterpoint") && mel && r.placement("below") && r.n() == 1) {
    checkpoint_counterpoint_1v_below_chord_identity(r);
    checkpoint_counterpoint_1v_below_consonance(r);
  }
  // True for two voices around the melody and for any one-sided placement, but not for "both" with
  // another voice count. The answer is reused after the generic guards, where the identity lock is
  // applied once more.
  const bool sixths_lock = r.preset("simple-harmony-6ths") &&
                           ((r.placement("both") && r.n() == 2) || r.placement("above") || r.placement("below"));
  if (sixths_lock) strict_identity_lock(r);
  const bool sixths_lock_ran = sixths_lock;
  const bool interval_family = r.preset("open-harmony-3rds") || r.preset("simple-harmony-octaves-fifths") ||
                               r.preset("simple-harmony-3rds") || r.preset("simple-harmony-6ths");
  // The four presets listed above are the ones whose export is validated as intervals. This first
  // reopen happens before the generic guards, so the validation is repeated in several blocks
  // after them.
  if (interval_family) run_interval_family_export_reopen(r);
  const auto classic_thirds_late_truth = [&] {
    trace("apply_classic_harmony_3rds_late_truth_pass");
    output_adapter_classic_harmony_3rds_late_truth::apply_classic_harmony_3rds_late_truth_pass(
        r.voices, r.n(),
        {r.presetText(), r.placementText(), r.mel(), r.scale(), r.cpc(), r.roots(), r.qualities(), r.rc,
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  };
  // Called for every request, with the preset and placement passed along. One-sided thirds get it
  // again near the end of the function, after the identity lock.
  classic_thirds_late_truth();
  // Validates the thirds again because the pass just before may have moved notes. The arrangements
  // are two voices with "both" or "above", or a single voice below; two voices below are not
  // included here.
  if (r.preset("simple-harmony-3rds") && ((r.placement("both") && r.n() == 2) ||
                                          (r.placement("above") && r.n() == 2) ||
                                          (r.placement("below") && r.n() == 1))) {
    const auto validation = validate_export(r);
    if (validation) reopen_export(r, *validation);
  }
  if (r.preset("smooth-pop-chords") &&
      (((r.placement("both") || r.placement("above")) && r.n() >= 2) || (r.placement("below") && r.n() >= 3)))
    hotspot_smoother(r);
  final_range_floor_guard(r, r.presetText());
  // For smooth-pop stacks this is the second smoothing in a row, with the range floor guard
  // between them, so notes the guard has lifted are smoothed too. Arrangements with fewer voices
  // that missed the first one get their only smoothing here.
  if (r.preset("smooth-pop-chords")) hotspot_smoother(r);
  // Smooth-pop voices above the melody are the one case left out of this guard, so for them the
  // smoother's result goes on without it.
  if (!(r.preset("smooth-pop-chords") && r.placement("above"))) placement_guard(r, r.presetText());
  // Tests the plain preset and not the stack, so a four-part request does not enter. The two
  // cleanups repeat what the triad block did earlier, now on voices that have passed the range and
  // placement guards.
  if (r.preset("basic-triads") && r.placement("above") && r.n() == 1 && mel && cs) {
    checkpoint_basic_triads_1v_above(r, r.presetText());
    checkpoint_basic_triads_1v_above_transition(r, r.presetText());
  }
  if (r.preset("smooth-pop-chords") && r.placement("below") && r.n() == 3) {
    smooth_pop_3v_below_finalization_at(r);
    smooth_pop_3v_below_transition_finalization_at(r);
  }
  if (r.preset("smooth-pop-chords") && r.placement("below") && r.n() == 1) {
    single_below_severe(r, 1);
    smooth_pop_single_below_transition_at(r);
  }
  if (r.preset("close-harmony") && r.placement("below") && r.n() == 3) {
    trace("run_output_adapter_close_harmony_3v_below_cleanup_pass");
    const auto& meta = r.meta();
    output_adapter_close_harmony_3v_below_cleanup::run_output_adapter_close_harmony_3v_below_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, meta, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  if (r.preset("close-harmony") && r.placement("both") && r.n() == 2) {
    trace("run_output_adapter_close_harmony_2v_both_cleanup_pass");
    const auto& own = r.own();
    output_adapter_close_harmony_2v_both_cleanup::run_output_adapter_close_harmony_2v_both_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, own, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.bassVoiceIdx,
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, r.rc.harmonyMaxAboveHeadroom});
  }
  same_side_order(r);
  const auto sixths_2v_below = [&] {
    trace("apply_simple_harmony_6ths_2v_below_final_pass_cleanup");
    const auto& meta = r.meta();
    final_pass_simple_harmony_6ths_2v_below::apply_simple_harmony_6ths_2v_below_final_pass_cleanup(
        r.voices, r.n(),
        {a.tonic, r.mel(), meta, r.rc, r.scale(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  };
  // The guards, and the other passes since the first lock, may have moved notes away from their
  // sixths. The lock restores the intervals, the cleanup for two below then works on locked notes,
  // and the export validation comes last.
  if (sixths_lock_ran) {
    strict_identity_lock(r);
    if (r.placement("below") && r.n() == 2 && r.melodyPresent) sixths_2v_below();
    run_interval_family_export_reopen(r);
  }
  if (r.preset("smooth-pop-chords")) {
    hotspot_smoother(r);
    same_side_order(r);
  }
  // Repeats the quartal passes for one, two and three voices in one block. Most are called without
  // a test of the voice count, which they receive as an argument, so for a given request only some
  // of them have work to do. The voice order is settled at the end of the block.
  if (r.preset("quartal-voicings")) {
    quartal_2v_above_desticking(r);
    quartal_2v_above_cleanup(r);
    quartal_1v_above_cleanup(r);
    {
      trace("run_output_adapter_quartal_2v_both_cleanup_pass");
      const auto& meta = r.meta();
      output_adapter_quartal_2v_both_cleanup::run_output_adapter_quartal_2v_both_cleanup_pass(
          r.voices, r.n(),
          {a.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.bassVoiceIdx,
           r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, 96.0});
    }
    // Accepts an empty melody too. A missing tonic is passed as 0 along with a flag saying whether
    // it was given, so the fallback can tell a real tonic of 0 from none. Its return value is not
    // used.
    if (r.placement("above") && r.melodyPresent) {
      trace("try_apply_quartal_extreme_top_2v_above_split_fallback");
      const auto& meta = r.meta();
      (void)output_adapter_quartal_extreme_top_3v_fallback::try_apply_quartal_extreme_top_2v_above_split_fallback(
          r.voices, r.n(), r.mel(), meta, a.tonic.value_or(0), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper,
          96, a.tonic.has_value(), r.scale(), r.rc);
    }
    quartal_3v_above_soft_redistribution_cleanup(r);
    shared_below_stack_polish(r);
    if (r.placement("below") && r.n() == 2 && mel) {
      // The lowest melody pitch; a NaN pitch never replaces the running minimum.
      double lowest = std::numeric_limits<double>::infinity();
      // Starting from infinity makes the first real pitch the minimum. The block is entered only
      // with notes present, so infinity can remain just when no pitch compares below it.
      for (const auto& note : r.melody)
        if (note.pitch < lowest) lowest = note.pitch;
      // The lowest note decides, so the whole melody has to lie at 88 or higher: 88, 91, 95 brings
      // the extra cleanup, while a single 87 among them prevents it.
      if (lowest >= 88) checkpoint_quartal_2v_below_final(r);
    }
    if (mel && a.placement) {
      trace("apply_quartal_3v_above_soft_redistributed_stack_cleanup");
      const auto& meta = r.meta();
      final_pass_quartal_3v_above_stack_cleanup::apply_quartal_3v_above_soft_redistributed_stack_cleanup(
          r.voices, r.n(),
          {r.presetText(), r.placementText(), a.aboveVoiceCount, r.mel(), r.scale(), meta, a.tonic, r.rc.bassVoiceIdx,
           r.sideFlag(), r.ceilingBelowFlag(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
    }
    // Requires that the request left the above count out. With a count given, even one equal to 3,
    // the open stack is not applied and the soft redistribution above remains the last word on the
    // stack.
    if (!defaults::switches::no_quartal_3v_above_stack() && r.n() == 3 && r.placement("above") &&
        !a.aboveVoiceCount && mel)
      checkpoint_quartal_3v_above_open_stack(r);
    {
      trace("try_apply_quartal_extreme_top_3v_requested_placement_fallback");
      const auto& meta = r.meta();
      (void)output_adapter_quartal_extreme_top_3v_fallback::try_apply_quartal_extreme_top_3v_requested_placement_fallback(
          r.voices, r.n(),
          {a.tonic, a.aboveVoiceCount, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(),
           r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, 96});
    }
    same_side_order(r);
  }
  // The finalization runs on both sides of the transition pass. It knows the chord pitch classes,
  // roots and qualities, which the transition pass is not given, so the block ends with the pass
  // that can check against them.
  if (r.preset("smooth-pop-chords") && r.placement("below") && r.n() == 3) {
    smooth_pop_3v_below_finalization_at(r);
    smooth_pop_3v_below_transition_finalization_at(r);
    smooth_pop_3v_below_finalization_at(r);
  }
  if (r.preset("smooth-pop-chords") && r.placement("below") && r.n() == 1) {
    single_below_severe(r, 1);
    smooth_pop_single_below_transition_at(r);
  }
  if (r.preset("smooth-pop-chords") && r.placement("above") && r.n() == 1) smooth_pop_single_above_transition_at(r);
  // The export check comes last because it judges the pair as it would leave, and it may call the
  // cleanup again with or without its last option. Both passes before it run whatever the check
  // will say.
  if (r.preset("smooth-pop-chords") && r.placement("above") && r.n() == 2) {
    smooth_pop_pair_above_cleanup_at(r, false);
    smooth_pop_pair_above_transition_at(r);
    smooth_pop_pair_export_check(r);
  }
  // Covers three voices above and the "both" arrangement with two or more above. The block after
  // it takes the remaining "both" arrangements, so three voices placed "both" go through exactly
  // one of the two.
  if (r.preset("smooth-pop-chords") && r.n() == 3 && (r.placement("above") || both_two_up)) {
    smooth_pop_3v_above_soft_redistribution_cleanup(r);
    smooth_pop_split_3v_above_geometry(r);
    {
      trace("run_output_adapter_smooth_pop_3v_above_sequence_cleanup_passes");
      const auto& meta = r.meta();
      output_adapter_smooth_pop_3v_above_sequence_cleanup::
          run_output_adapter_smooth_pop_3v_above_sequence_cleanup_passes(
              r.voices, r.n(),
              {r.mel(), meta, a.tonic, r.scale(), r.presetText(), r.placementText(), a.aboveVoiceCount,
               r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, r.rc, 96});
    }
  }
  if (r.preset("smooth-pop-chords") && r.placement("both") && r.n() == 3 && !both_two_up) {
    trace("run_output_adapter_smooth_pop_3v_both_cleanup_passes");
    const auto& meta = r.meta();
    output_adapter_smooth_pop_3v_both_cleanup::run_output_adapter_smooth_pop_3v_both_cleanup_passes(
        r.voices, r.n(),
        {a.tonic, a.aboveVoiceCount, meta, r.ceilingBelowFlag(), r.presetText(), r.placementText(), r.mel(),
         r.scale(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper, 96});
  }
  if (r.preset("smooth-pop-chords")) same_side_order(r);
  if (r.preset("gospel-voicings") && mel && cs) {
    single_below_severe(r, r.n());
    gospel_1v_above_transition_at(r);
    gospel_3v_both_cleanup(r);
    melody_semitone_safety(r, false);
    same_side_order(r);
  }
  same_side_order(r);
  if (r.preset("close-harmony") && r.placement("above") && r.n() == 1 && mel) {
    checkpoint_close_harmony_1v_above(r);
    checkpoint_close_harmony_1v_above_transition(r);
  }
  if (r.preset("counterpoint") && mel && r.placement("above") && r.n() == 2) checkpoint_counterpoint_2v_above_upper_answer(r);
  // The composed line comes last and replaces all notes of the only voice. The composer is not
  // shown the existing voice, so the work of the two cleanups before it survives only when the
  // composition comes back empty.
  if (r.preset("counterpoint") && mel && r.placement("below") && r.n() == 1) {
    checkpoint_counterpoint_1v_below_chord_identity(r);
    checkpoint_counterpoint_1v_below_consonance(r);
    checkpoint_counter_melody(r);
  }
  if (r.preset("pedal-bass") && r.placement("below") && r.n() == 1) {
    trace("run_output_adapter_pedal_bass_below_finalization_passes");
    const auto& states = r.states();
    std::optional<std::span<const double>> strong;
    if (a.strongPhraseStartTimes) strong = std::span<const double>(*a.strongPhraseStartTimes);
    output_adapter_pedal_bass_below_finalization::run_output_adapter_pedal_bass_below_finalization_passes(
        r.voices, 1,
        {a.tonic, states, r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass, strong});
  }
  same_side_order(r);
  close_harmony_3v_above_final_scale_cleanup(r);
  // A single note above 92 is enough. The comparison is strict, so a highest note of 92 leaves the
  // flag false and 93 sets it; a NaN pitch never sets it.
  bool melody_above_92 = false;
  for (const auto& note : r.melody) melody_above_92 = melody_above_92 || note.pitch > 92;
  // The overflow cleanup is skipped for one case alone, three close-harmony voices above a melody
  // that rises past 92. Other presets still reach the call and are told apart inside the pass by
  // the arguments.
  if (!(r.preset("close-harmony") && r.placement("above") && r.n() == 3 && r.melodyPresent && melody_above_92)) {
    trace("run_output_adapter_close_harmony_3v_above_overflow_cleanup_pass");
    const auto& meta = r.meta();
    output_adapter_close_harmony_3v_above::run_output_adapter_close_harmony_3v_above_overflow_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, meta, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMinPitchUpper});
  }
  const bool one_side = r.placement("above") || r.placement("below");
  // The last interval lock of this half. Octaves and fifths take part with a single voice, thirds
  // with either one-sided placement, and sixths under the same conditions as the lock further up.
  if ((r.preset("simple-harmony-octaves-fifths") && r.n() == 1 && one_side) ||
      (r.preset("simple-harmony-3rds") && one_side) ||
      (r.preset("simple-harmony-6ths") && ((r.placement("both") && r.n() == 2) || one_side))) {
    strict_identity_lock(r);
    if (r.preset("simple-harmony-6ths") && r.placement("below") && r.n() == 2) {
      // Guarded re-run: undone whole when the export validation got worse.
      const auto snapshot = lc::snapshot_notes(r.voices);
      const auto before = validate_export(r);
      if (r.melodyPresent) sixths_2v_below();
      const auto after = validate_export(r);
      // The two validations see the same inputs except for the voices, so their difference is due
      // to the re-run alone. The reopen below then works on whichever notes were kept.
      if (!lc::keep_guarded_rerun(before, after)) lc::restore_notes(r.voices, snapshot);
    }
    run_interval_family_export_reopen(r);
  }
  // For one-sided thirds the late-truth pass follows the identity lock and is followed by its own
  // validation. Thirds placed "both" are not touched by this block or by the lock before it.
  if (r.preset("simple-harmony-3rds") && one_side) {
    classic_thirds_late_truth();
    run_interval_family_export_reopen(r);
  }
  if (r.preset("open-harmony-3rds") && r.placement("both") && r.n() == 2 && mel) {
    checkpoint_open_harmony_3rds_2v_both(r);
    run_interval_family_export_reopen(r);
  }
  // The octaves-and-fifths preset is served by the power-chord passes, here for one voice on each
  // side and in the next block for two above. Each is followed by a validation and reopen, so a
  // note the cleanup moved is judged again.
  if (r.preset("simple-harmony-octaves-fifths") && r.placement("both") && r.n() == 2 && mel) {
    checkpoint_power_chords_2v_both(r);
    run_interval_family_export_reopen(r);
  }
  if (r.preset("simple-harmony-octaves-fifths") && r.placement("above") && r.n() == 2 && mel) {
    checkpoint_power_chords_2v_above(r);
    run_interval_family_export_reopen(r);
  }
  // This later run receives the chord pitch classes that were not yet known when the same polish
  // ran among the early passes.
  if (r.preset("smooth-pop-chords") && r.placement("both") && r.n() == 3 && r.aboveOne()) {
    trace("run_output_adapter_smooth_pop_three_voice_chord_tone_polish_passes");
    const auto& states = r.states();
    output_adapter_smooth_pop_three_voice_polish::run_output_adapter_smooth_pop_three_voice_chord_tone_polish_passes(
        r.voices, r.n(),
        {r.presetText(), r.placementText(), r.mel(), r.scale(), r.rc, r.rc.bassVoiceIdx, r.rc.harmonyMinPitchBass,
         r.rc.harmonyMinPitchUpper, a.aboveVoiceCount, a.tonic, states, r.cpc()});
  }
  if (r.preset("close-harmony") && r.placement("below") && r.n() == 2) {
    trace("run_output_adapter_close_harmony_2v_below_cleanup_pass");
    const auto& own = r.own();
    output_adapter_close_harmony_2v_below_cleanup::run_output_adapter_close_harmony_2v_below_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, own, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  if (r.preset("close-harmony") && r.placement("above") && r.n() == 2) {
    trace("run_output_adapter_close_harmony_2v_above_cleanup_pass");
    const auto& meta = r.meta();
    output_adapter_close_harmony_2v_above_cleanup::run_output_adapter_close_harmony_2v_above_cleanup_pass(
        r.voices, r.n(),
        {a.tonic, meta, r.ceilingText(), r.presetText(), r.placementText(), r.mel(), r.scale(),
         r.rc.harmonyMaxAboveHeadroom, r.rc.harmonyMaxAboveStrictParallel, r.rc.harmonyMinPitchUpper});
  }
}

// ---------------------------------------------------------------------------
// Late phase, second half: the full-chords group, the four-part and
// power-chord export checks, the remaining rescues and the inline repairs.
void run_late_second_half(Run& r) {
  const auto& a = r.args;
  const bool mel = r.melodyGiven();
  // The chord-tone pass precedes the softening of the third, and the two tests after them look at
  // the result of both. A pair is cleaned again only if its test finds a defect, unlike in the
  // first half, where the same cleanups ran on arrangement alone.
  if (r.stack("basic-triads") && mel) {
    full_chords_chord_tone_integrity(r);
    trace("run_output_adapter_full_chords_blocked_third_soften_pass");
    output_adapter_full_chords_blocked_third_soften::run_output_adapter_full_chords_blocked_third_soften_pass(
        r.voices, r.n(), {r.presetText(), r.mel(), r.cpc(), r.roots(), r.qualities(), r.scale()});
    if (r.placement("above") && r.n() == 2 &&
        lc::first_two_above_defect(r.voices, r.mel(), {r.cpc(), r.roots(), r.qualities()}))
      checkpoint_basic_triads_2v_above(r);
    if (r.placement("below") && r.n() == 2 && lc::voices_crowd_under_melody(r.voices, r.mel()))
      checkpoint_basic_triads_2v_below(r);
  }
  // Taken once and used twice: the finalization opens this half for three smooth-pop voices below
  // and also runs near its end, after the rescues and repairs in between.
  const bool smooth_below_three = r.preset("smooth-pop-chords") && r.placement("below") && r.n() == 3;
  if (smooth_below_three) smooth_pop_3v_below_finalization_at(r);
  if (r.preset("four-part-satb") && mel && r.n() >= 1) four_part_export_check(r);
  if (r.preset("simple-harmony-octaves-fifths") && r.placement("below") && r.n() == 2 && mel)
    power_chord_export_validation(r);
  // The ordering guard comes first so that the restore pass works on voices in their proper order.
  // The count is written as 3 because the condition has just tested it.
  if (r.preset("close-harmony") && r.placement("above") && r.n() == 3) {
    trace("run_output_adapter_close_harmony_3v_above_ordering_guard_pass");
    output_adapter_close_harmony_3v_above::run_output_adapter_close_harmony_3v_above_ordering_guard_pass(
        r.voices, 3, {r.ceilingText(), r.rc, r.presetText(), r.placementText(), r.mel(), r.scale()});
    trace("run_output_adapter_close_harmony_3v_above_third_restore_pass");
    const auto& meta = r.meta();
    output_adapter_close_harmony_3v_above::run_output_adapter_close_harmony_3v_above_third_restore_pass(
        r.voices, 3, {a.tonic, meta, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale()});
  }
  // Shared by the semitone test and the two harshness scans further down. It holds the melody,
  // placement, preset and range context but no voices, so it stays right while the passes between
  // those uses move notes.
  const output_adapter_smooth_pop_final_semitone_gate::SmoothPopAboveSemitoneGateArgs gate{
      a.aboveVoiceCount, r.mel(), r.placementText(), r.presetText(), r.rc};
  trace("needs_final_smooth_pop_above_semitone_safety");
  if (output_adapter_smooth_pop_final_semitone_gate::needs_final_smooth_pop_above_semitone_safety(r.voices, r.n(),
                                                                                                  gate))
    melody_semitone_safety(r, false);
  // The only path that allows the semitone safety on four-part voices. It is limited to a bass
  // melody with three voices above, and of the flags only harshness against the melody counts
  // here.
  if (r.preset("four-part-satb") && is(a.resolvedFourPartRole, "bass") && r.placement("above") && r.n() == 3 && mel) {
    const auto flags = satb_export_global_machine_clear_flags(r, 3, OptText("above"));
    if ((flags & ec::kMelodyHarshnessFlag) != 0) checkpoint_melody_semitone_safety_four_part(r);
  }
  if (r.preset("basic-triads") && r.placement("below") && r.n() == 1 && mel) {
    trace("run_basic_triads_1v_below_out_of_range_rescue");
    output_adapter_basic_triads_1v_below_out_of_range_rescue::run_basic_triads_1v_below_out_of_range_rescue(
        r.voices, 1,
        {r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.cpc(), r.roots(), r.qualities(),
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  if (r.preset("quartal-voicings") && r.placement("below") && r.n() == 2 && mel) {
    trace("run_output_adapter_quartal_2v_below_machine_clear");
    output_adapter_quartal_2v_below_machine_clear::run_output_adapter_quartal_2v_below_machine_clear(
        r.voices, r.n(),
        {r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.cpc(), r.roots(), r.qualities(),
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  // The melody, scale, chord pitch classes and range context used by the inline repairs, up to the
  // sixths rescue at the end of this function. The voices are handed over separately because they
  // change between the repairs.
  const output_adapter_late_inline_repairs::LateInlineRepairArgs repair{r.mel(), r.scale(), r.cpc(), r.rc};
  if (r.preset("quartal-voicings") && r.placement("both") && r.n() == 2 && mel) {
    trace("smooth_pop_above_machine_clear_harshness_issues");
    // The contacts describe the voices exactly as they are at this point. The repair has to follow
    // directly, since a pass in between could move notes and leave the list pointing at places
    // where the clash no longer exists.
    const auto contacts =
        output_adapter_smooth_pop_final_semitone_gate::smooth_pop_above_machine_clear_harshness_issues(r.voices, 2,
                                                                                                       gate);
    output_adapter_late_inline_repairs::repair_quartal_2v_both_harshness(r.voices, contacts, repair);
  }
  if (r.preset("smooth-pop-chords") && r.placement("above") && r.n() == 3 && mel) {
    trace("smooth_pop_above_machine_clear_harshness_issues");
    const auto contacts =
        output_adapter_smooth_pop_final_semitone_gate::smooth_pop_above_machine_clear_harshness_issues(r.voices, 3,
                                                                                                       gate);
    output_adapter_late_inline_repairs::repair_smooth_pop_3v_above_harshness(r.voices, contacts, repair);
  }
  // Every optional that the call dereferences is tested here: scale, tonic and chord pitch
  // classes. Dropping one of the tests would read an empty optional when the request leaves that
  // value out.
  if (r.preset("counterpoint") && r.placement("above") && r.n() == 2 && mel && r.chordStatesPresent() && r.chordPcs &&
      a.scalePitchClasses && a.tonic) {
    trace("run_joint_voicing_stage");
    // Wraps each note's pitch classes as a present optional, the form this stage takes. Entry i
    // still belongs to melody note i.
    std::vector<std::optional<std::vector<double>>> pcs(r.chordPcs->begin(), r.chordPcs->end());
    joint_voicing::run_joint_voicing_stage(
        r.voices, r.n(), {r.mel(), "above", *a.scalePitchClasses, pcs, r.rc, *a.tonic, r.rc.harmonyMinPitchUpper});
  }
  trace("run_output_adapter_close_harmony_3v_both_machine_clear_rescue");
  output_adapter_close_harmony_3v_both_machine_clear_rescue::run_output_adapter_close_harmony_3v_both_machine_clear_rescue(
      r.voices, r.n(),
      {a.aboveVoiceCount, r.rc, r.presetText(), r.placementText(), r.mel(), r.scale(), r.cpc(), r.roots()});
  trace("run_final_satb_tenor_split_anchored_lower_rescue");
  output_adapter_four_part_satb_tenor_split_anchored_lower_rescue::run_final_satb_tenor_split_anchored_lower_rescue(
      r.voices, r.n(),
      {a.aboveVoiceCount, r.presetText(), r.placementText(), text(a.resolvedFourPartRole), r.mel(), r.cpc()});
  // Stands after the tenor rescue so that the analyses see its result, and ahead of the flattener,
  // which scores its candidates with the same two checks. If the budget no longer covers the
  // analyses, the voices pass through unchanged.
  if (r.preset("four-part-satb") && mel && r.n() >= 1) four_part_export_authority_check(r);
  // Hands over two scores, one for the whole melody and one for a range of notes, so a local
  // change can be judged without walking the piece. Each score charges the work budget through the
  // four-part check, so many candidates use it up faster.
  if (r.preset("four-part-satb") && mel) {
    trace("run_output_adapter_four_part_satb_held_run_flattener_pass");
    output_adapter_four_part_satb_held_run_flattener::run_output_adapter_four_part_satb_held_run_flattener_pass(
        r.voices, r.n(),
        {r.mel(), r.placementText(), resolve_satb_role(text(a.resolvedFourPartRole)), a.tonic, r.rc, r.presetText(),
         r.cpc(), r.roots(), r.qualities(), held_run_score(r), held_run_range_score(r)});
  }
  // Demands an above count of 2 or more, so a request without a count is left out. Since the stack
  // preset is tested, four-part voices are included.
  if (r.stack("basic-triads") && r.n() == 3 && a.aboveVoiceCount && *a.aboveVoiceCount >= 2 && mel) {
    trace("run_basic_triads_3v_above_cliff_replay");
    output_adapter_basic_triads_3v_above_cliff_replay::run_basic_triads_3v_above_cliff_replay(
        r.voices, 3,
        {a.aboveVoiceCount, r.rc, r.presetText(), r.placementText(), r.mel(), r.rc.harmonyMinPitchBass,
         r.rc.harmonyMinPitchUpper});
  }
  if (r.stack("basic-triads") && r.placement("both") && r.n() == 3 && r.aboveOne() && mel)
    three_voice_both_export_test(r);
  if (smooth_below_three) smooth_pop_3v_below_finalization_at(r);
  // Needs a scale with at least one note as well as the chord pitch classes, because the repair
  // takes both from the shared record. It comes last in this half, so nothing but the closing
  // passes can move the rescued notes.
  if (r.preset("simple-harmony-6ths") && r.placement("below") && r.n() == 2 && a.scalePitchClasses &&
      !a.scalePitchClasses->empty() && r.melodyPresent && r.chordPcs) {
    trace("rescue_sixths_2v_below_low_melody");
    output_adapter_late_inline_repairs::rescue_sixths_2v_below_low_melody(r.voices, repair);
  }
}

// Phase 6: the closing passes.
void run_closing_phase(Run& r) {
  // Makes the final adjustments of register, parallels and spacing. Many passes here are called
  // for every request and are given the preset to decide by. The order is deliberate: spacing and
  // compaction follow the register passes, and the ordering of the voices comes at the very end
  // because any pass after it could cross them again.
  const auto& a = r.args;
  if (r.stack("basic-triads") && r.placement("below") && r.n() == 2 && r.melodyGiven()) {
    trace("run_basic_triads_2v_below_harshness_rescue");
    output_adapter_basic_triads_2v_below_harshness_rescue::run_basic_triads_2v_below_harshness_rescue(
        r.voices, 2,
        {a.tonic, r.rc, r.presetText(), r.stackText(), r.placementText(), r.mel(), r.scale(), r.cpc(),
         r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  }
  if (r.preset("simple-harmony-octaves-fifths")) {
    trace("run_output_adapter_power_chords_diatonic_scale_lock_rescue");
    output_adapter_power_chords_below_family::run_output_adapter_power_chords_diatonic_scale_lock_rescue(
        r.voices, r.n(), {r.presetText(), r.mel(), r.scale(), r.rc.harmonyMinPitchBass});
  }
  trace("run_output_adapter_augmented_vertical_soften_pass");
  output_adapter_augmented_vertical_soften::run_output_adapter_augmented_vertical_soften_pass(
      r.voices,
      {r.rc, r.presetText(), r.mel(), r.cpc(), r.scale(), r.rc.harmonyMinPitchBass, r.rc.harmonyMinPitchUpper});
  trace("run_output_adapter_below_register_continuity_pass");
  output_adapter_below_register_continuity::run_output_adapter_below_register_continuity_pass(
      r.voices, r.n(), {r.rc.harmonyMinPitchBass, r.presetText(), r.mel(), r.ceilingText()});
  // Tests the plain preset, so four-part requests are not included although they share the triad
  // stack. It needs exactly three voices.
  if ((r.preset("basic-triads") || r.preset("gospel-voicings")) && r.n() == 3) {
    trace("run_basic_triads_bass_deshadow_pass");
    output_adapter_basic_triads_bass_deshadow::run_basic_triads_bass_deshadow_pass(
        r.voices, r.n(), {r.presetText(), r.mel(), r.roots(), r.rc.harmonyMinPitchBass});
  }
  trace("run_output_adapter_closeness_register_shift_pass");
  // The closeness level reaches this pass as "normal" whenever closeness control is off. The pass
  // moves on before the parallel repair, which can therefore see parallels that a shift has
  // brought about.
  output_adapter_closeness_register_shift::run_output_adapter_closeness_register_shift_pass(
      r.voices, r.n(),
      {r.rc.harmonyMinPitchBass, std::nullopt, r.presetText(), r.closenessLevel, r.mel(), r.roots(), r.qualities(),
       r.ceilingText(), closeness_fix_ab()});
  trace("run_parallel_perfect_repair_pass");
  // The first of two calls to this pass. The leading value is true only for the basic-triads
  // preset, and the repair mode comes from the request. The second call, further down, is meant
  // for close harmony and passes other settings.
  output_adapter_parallel_perfect_repair::run_parallel_perfect_repair_pass(
      r.voices, r.n(),
      {r.preset("basic-triads"), false, a.parallelRepairMode, r.presetText(), r.mel(), r.cpc(), r.roots(),
       r.rc.harmonyMinPitchBass, r.rc});
  if (r.preset("smooth-pop-chords")) {
    trace("run_smooth_pop_common_tone_retention_pass");
    output_adapter_smooth_pop_common_tone_retention::run_smooth_pop_common_tone_retention_pass(
        r.voices, r.n(), {r.rc, r.presetText(), r.mel(), r.cpc(), r.roots(), r.rc.harmonyMinPitchBass});
  }
  // The colour pass goes first, so the three register passes after it work on the notes it leaves.
  // They take the fixed bounds 36 and 84, not the floors of the range context.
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
  trace("run_voicing_compaction_pass");
  // The one pass given the refused-times list; the flag next to it says whether recording was
  // asked for. The last value needs both the "roomy" level and its switch, so with closeness
  // control off it is false.
  output_adapter_voicing_compaction::run_voicing_compaction_pass(
      r.voices, r.n(),
      {r.presetText(), r.placementText(), r.mel(), r.roots(), r.rc.harmonyMinPitchBass, r.rc, &r.refusedTimes,
       a.recordCompactionRefusals != 0, r.closenessLevel == "roomy" && closeness_fix_ab()});
  trace("run_close_harmony_chord_revoice_pass");
  output_adapter_close_harmony_chord_revoice::run_close_harmony_chord_revoice_pass(
      r.voices, r.n(),
      {r.rc.harmonyMinPitchBass, 84.0, r.presetText(), r.placementText(), r.mel(), r.roots(), r.qualities(),
       r.scale()});
  trace("run_close_harmony_compaction_pass");
  output_adapter_close_harmony_chord_revoice::run_close_harmony_compaction_pass(
      r.voices, r.n(), {r.rc.harmonyMinPitchBass, r.presetText(), r.placementText(), r.mel()});
  // True only for three voices with one above, where "both" is the placement in force and also the
  // one requested. A request for "below" that was turned into "both" does not qualify, while a
  // request that names no placement falls back to the one in force and does.
  const bool parallel_break = output_adapter_parallel_perfect_repair::is_close_harmony_parallel_break_preset(
                                  r.presetText()) &&
                              r.placement("both") && is(r.requestedPlacement, "both") &&
                              r.n() == 3 && r.aboveOne() && r.melodyGiven() &&
                              output_adapter_parallel_perfect_repair::close_harmony_parallel_break_enabled();
  trace("run_parallel_perfect_repair_pass");
  // Runs after the close-harmony revoicing and compaction, so it looks at the parallels present in
  // their result. The repair mode is fixed at 0 here, whatever the request says.
  output_adapter_parallel_perfect_repair::run_parallel_perfect_repair_pass(
      r.voices, r.n(),
      {parallel_break, true, 0, r.presetText(), r.mel(), r.cpc(), r.roots(), r.rc.harmonyMinPitchBass, r.rc});
  // The last change to the voices. The ordered list returned replaces the current one as a whole.
  // It is limited to the presets whose voices move as chords, so the voices of other presets keep
  // the order that the earlier passes gave them.
  if (output_adapter_voice_order_normalization::is_homophonic_chord_preset(r.presetText())) {
    trace("normalize_chord_voice_register_order");
    r.voices = output_adapter_voice_order_normalization::normalize_chord_voice_register_order(r.voices);
  }
}

}  // namespace
}  // namespace harmony_core::engine::output_adapter
