// The request chain after planning: planning, the output adapter, the fixed
// chain of request-level passes and the output wrapping, with the per-request
// context the passes read installed for the run.

#include "api/request_chain.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "pipeline/output_adapter.hpp"
#include "adapter/output_adapter_bass_guard.hpp"
#include "adapter/output_adapter_chord_tone_coverage.hpp"
#include "adapter/output_adapter_final_note_chord.hpp"
#include "adapter/output_adapter_in_key_guarantee.hpp"
#include "adapter/output_adapter_low_interval_limit_respread.hpp"
#include "adapter/output_adapter_melody_contour_revoice.hpp"
#include "adapter/output_adapter_parallel_perfect_repair.hpp"
#include "adapter/output_adapter_peak_yield.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_spacing_rebuild.hpp"
#include "adapter/output_adapter_structural_bass.hpp"
#include "request/progress.hpp"
#include "families/basic_triads/applied_leading_tone_guard.hpp"
#include "families/full_chords/output_adapter_full_chords_melody_transparency.hpp"
#include "families/full_chords/output_adapter_full_chords_vl1_voicing.hpp"
#include "families/full_chords/output_adapter_full_chords_vl1_voicing/hp7a_spacing.hpp"
#include "request/vl1_voicing.hpp"
#include "families/intervals/output_adapter_interval_ending_home.hpp"
#include "repair/generate_output_wrapping.hpp"
#include "repair/keyboard_clamp.hpp"
#include "request/closeness_semantics.hpp"
#include "request/defaults.hpp"
#include "request/register_policy.hpp"
#include "request/spread_semantics.hpp"
#include "request/work_count.hpp"
#include "routes/route_pipelines.hpp"
#include "stage/voice_leading_stage.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::api {

namespace request_chain {

using engine::input_adapter::lane_on;
using engine::output_adapter_chord_metadata::MetaChordState;
using engine::output_adapter_crowding_relief::NotePitch;

namespace {

// An absent placement matches no value, so a gate that names a placement stays off for such a
// request.
bool placement_is(const std::optional<std::string>& placement, std::string_view value) {
  return placement && *placement == value;
}

}  // namespace

// Collects the switches into one value, so that the adapter arguments, the gates and the passes of
// a run work from the same reading. Switches with a negative name are inverted here, which makes
// true mean on in the struct; the peak yield, closeness, respread and applied-dominant switches
// are taken as they are.
ChainSwitches ChainSwitches::from_env() {
  namespace sw = engine::defaults::switches;
  ChainSwitches s;
  s.contour_revoice = !sw::no_contour_revoice();
  s.crowding_relief = !sw::no_crowding();
  s.crowding_lone_skip = !sw::no_crowding_lone_skip();
  s.chord_tone_coverage = !sw::no_chord_coverage();
  s.structural_bass = !sw::no_root_bass();
  s.peak_yield = sw::peak_yield();
  s.bass_guard = !sw::no_bass_guard();
  s.hp7a_spacing = !sw::no_hp7a_spacing();
  const sw::AboveRevoice above = sw::above_revoice();
  s.smooth_above_revoice = !above.no_smooth_above_revoice;
  s.soulful_above_revoice = !above.no_soulful_above_revoice;
  s.closeness_fix_ab = sw::closeness_fix_ab();
  s.lil_respread = engine::output_adapter_low_interval_limit_respread::lil_respread_enabled();
  s.spacing_rebuild = !sw::no_spacing_rebuild();
  s.interval_ending_home = !sw::no_interval_ending_home();
  s.keyboard_clamp = !sw::no_keyboard_clamp();
  s.line_order_restore = !sw::no_crowding_line_order();
  s.applied_dominants = sw::applied_dominants();
  return s;
}

// Preset, placement and the requested voice count decide together; the number of voices the
// adapter produced plays no part.
bool full_chord_triple(const OracleInput& request) {
  return engine::vl1_voicing::cell_applies(request.preset, request.placement, request.voiceCount);
}

// Works out which passes may run from the request, the switches and the number of voices in hand.
// The voice_count parameter is the size of the adapter's output, while the triple test and the
// hp7a count use the request's own voiceCount, so the two must not be exchanged.
ChainGates chain_gates(const OracleInput& request, std::size_t voice_count, bool position_follows,
                       const ChainSwitches& switches) {
  const std::string& preset = request.preset;
  const bool melody = !request.melodyNotes.empty();
  const bool basic = preset == "basic-triads";
  const bool triple = full_chord_triple(request);
  const engine::vl1_voicing::Vl1Voicing vl1 = engine::vl1_voicing::resolve(request);
  const std::string_view spread =
      engine::spread_semantics::resolve_shared_spread_ui_level(shared_of(request.advancedShaping));

  ChainGates g;
  // Contour revoicing and crowding relief ask for at least two voices, while chord-tone coverage
  // and structural bass below make do with one. An empty melody turns all four off.
  g.contour_revoice = basic && voice_count >= 2 && melody && switches.contour_revoice;
  g.crowding_relief = basic && voice_count >= 2 && melody && switches.crowding_relief;
  g.chord_tone_coverage = basic && voice_count >= 1 && melody && switches.chord_tone_coverage;
  g.structural_bass = basic && voice_count >= 1 && melody && switches.structural_bass;
  g.peak_yield = basic && placement_is(request.placement, "both") && voice_count >= 2 && melody && switches.peak_yield;
  g.bass_guard = engine::output_adapter_bass_guard::is_bass_guard_preset(preset) && voice_count >= 2 && melody &&
                 switches.bass_guard;
  g.vl1_voicing = triple && vl1.voicing_pass_on();
  // A lane value in the request overrules the switch in both directions: a lane of false keeps the
  // pass off even where the switch is on. Its mere presence also fixes the count at 3. Outside the
  // triple both fields keep their defaults.
  if (triple) {
    g.hp7a_spacing = request.hp7a_spacing_lane ? *request.hp7a_spacing_lane : switches.hp7a_spacing;
    g.hp7a_voice_count = request.hp7a_spacing_lane ? 3.0 : request.voiceCount;
  }
  // Voice count is not asked here; a request with placement "above", or with none, leaves this
  // off.
  g.lil_respread = basic && (placement_is(request.placement, "both") || placement_is(request.placement, "below")) &&
                   melody && switches.lil_respread;
  g.vl1_part_order = triple && vl1.part_order;
  // Only the levels "compact" and "open" call for a rebuild; with any other level the adapter's
  // spacing stands.
  g.spacing_rebuild = switches.spacing_rebuild && engine::spread_semantics::preset_supports_live_shared_spread(preset) && !position_follows &&
                      (spread == "compact" || spread == "open");
  g.in_key_guarantee = engine::output_adapter_in_key_guarantee::in_scope(preset);
  g.raised_degree = preset == "simple-harmony-octaves-fifths";
  // Two fixed pairings qualify, thirds below and sixths above, and the request must ask for the
  // ending; an absent wish counts as no.
  g.interval_ending_home = ((preset == "simple-harmony-3rds" && placement_is(request.placement, "below")) ||
                            (preset == "simple-harmony-6ths" && placement_is(request.placement, "above"))) &&
                           request.intervalEndingHome.value_or(false) && switches.interval_ending_home;
  g.keyboard_clamp = switches.keyboard_clamp;
  // The opposite of the part-order condition above, so one request never gets both the VL1 part
  // order and the restored line order.
  g.restore_line_order = switches.line_order_restore && !(triple && vl1.part_order);
  return g;
}

// The first lane that is on wins: song-wide gives 1 even if every-note or the plain lift is on
// too. The skip for single voices belongs to the plain lift alone, so a one-voice request with
// both of those lanes gives 0, but still gives 2 once every-note is on.
std::uint8_t register_policy_mode(const OracleInput& request) {
  if (lane_on(request.register_lift_song_wide)) return 1;
  if (lane_on(request.register_lift_every_note)) return 2;
  if (lane_on(request.register_lift)) {
    return lane_on(request.register_lift_skip_single) && request.voiceCount == 1.0 ? 0 : 3;
  }
  return 0;
}

// The wider lane is tested first, so with both lanes on the result is 2.
std::uint8_t melody_lookup_mode(const OracleInput& request) {
  if (lane_on(request.melody_lookup_by_time_everywhere)) return 2;
  if (lane_on(request.melody_lookup_by_time)) return 1;
  return 0;
}

std::uint8_t parallel_repair_mode(const OracleInput& request) {
  return engine::output_adapter_parallel_perfect_repair::effective_parallel_side(request);
}

// Avoids applying the spread twice. With the rebuild switched on and a preset that supports it, a
// shared level of "open" reaches the adapter as "normal", while run_passes hands "open" itself to
// the rebuild pass. With the switch off, "open" goes straight to the adapter.
std::string_view adapter_spread_level(std::string_view preset, std::string_view shared_level,
                                      bool spacing_rebuild_on) {
  if (spacing_rebuild_on && engine::spread_semantics::preset_supports_live_shared_spread(preset)) return "normal";
  return shared_level;
}

std::vector<double> strong_phrase_start_times(const std::vector<Note>& melody,
                                              const std::vector<PhraseBoundary>& phrases) {
  // The first note's start is entered without asking for a boundary, so the list is never empty;
  // an empty melody yields the single time 0.
  std::vector<double> times{melody.empty() ? 0.0 : melody.front().start};
  for (const PhraseBoundary& b : phrases) {
    if (b.type != "strong") continue;
    // Truncated toward zero; negative and NaN count as 0.
    const auto index = tsr::saturating_cast<std::size_t>(b.noteIndex > 0 ? b.noteIndex : 0.0);
    // A boundary at or past the end of the melody has no note to take a time from and is dropped.
    if (index >= melody.size()) continue;
    times.push_back(melody[index].start);
  }
  // std::unique drops only neighbouring equals, so the sort must come first. With notes starting
  // at 0, 2, 4, 6 and strong boundaries at 2.7 and 0, the list is 0, 4, 0, then 0, 0, 4 and
  // finally 0, 4.
  tsr::stable_sort_by_key_nan_last(times, [](double t) { return t; });
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

// Takes boundaries of every type, in the given order and with repeats.
std::vector<std::size_t> phrase_boundary_indices(const std::vector<PhraseBoundary>& phrases,
                                                 std::size_t melody_size) {
  std::vector<std::size_t> indices;
  for (const PhraseBoundary& b : phrases) {
    const double i = b.noteIndex;
    // Fractions are dropped here, not truncated as in strong_phrase_start_times: for 8 notes, 7 is
    // kept, while 2.5, 8, -1 and NaN are left out. The checks also make the cast below well
    // defined.
    if (i >= 0 && std::trunc(i) == i && i < static_cast<double>(melody_size))
      indices.push_back(static_cast<std::size_t>(i));
  }
  return indices;
}

// Yields one entry per chord state, in the same order, with just the three fields the metadata
// functions and passes take.
std::vector<MetaChordState> meta_chord_states(const std::vector<ChordState>& states) {
  std::vector<MetaChordState> meta;
  meta.reserve(states.size());
  for (const ChordState& s : states) meta.push_back(MetaChordState{s.position, s.chord, s.voicing});
  return meta;
}

std::int64_t integer_pitch_class(double value) {
  const auto n = tsr::saturating_cast<std::int64_t>(std::round(value));
  // The % operator keeps the sign of its left operand, hence the added 12: -1 gives -1, then 11,
  // and 14 gives 2. Rounding comes first, so 11.6 becomes 12 and then 0.
  return ((n % 12) + 12) % 12;
}

// Puts back pitches only; starts and lengths stay as the pass left them. Notes are found by voice
// and note index, so a pass between snapshot and restore must keep the order of the notes. An
// entry whose voice or note no longer exists is skipped.
void restore_pitches(std::vector<OutputHarmonyVoice>& voices, const std::vector<NotePitch>& snapshot) {
  for (const NotePitch& p : snapshot) {
    if (p.voice < voices.size() && p.note < voices[p.voice].notes.size()) voices[p.voice].notes[p.note].pitch = p.pitch;
  }
}

// Keeps the reported chord lists in step with the final-note chord by replacing the last entry of
// each. The lists are tested one by one, so an absent or empty list is left alone and the others
// are still updated.
void mirror_final_note_chord(OracleOutputHashed& result, const engine::harmonic_skeleton::FinalNoteChord& chord) {
  if (result.chordPitchClassesByPosition && !result.chordPitchClassesByPosition->empty()) {
    std::vector<double> pcs;
    pcs.reserve(chord.pitch_classes.size());
    for (const std::int64_t pc : chord.pitch_classes) pcs.push_back(static_cast<double>(pc));
    result.chordPitchClassesByPosition->back() = std::move(pcs);
  }
  if (result.chordRoots && !result.chordRoots->empty()) result.chordRoots->back() = static_cast<double>(chord.root_pc);
  if (result.chordQualities && !result.chordQualities->empty()) result.chordQualities->back() = chord.quality;
}

}  // namespace request_chain

namespace {

namespace rc = request_chain;
namespace range_policy = engine::output_adapter_range_policy;

using engine::input_adapter::lane_on;

// Highest and lowest melody pitch; both absent for an empty melody.
struct MelodyRange {
  std::optional<double> max;
  std::optional<double> min;
};

MelodyRange melody_range(const std::vector<Note>& melody) {
  MelodyRange r;
  for (const Note& n : melody) {
    // The empty optional lets the first note set both ends, so a melody of one note has equal
    // maximum and minimum.
    if (!r.max || n.pitch > *r.max) r.max = n.pitch;
    if (!r.min || n.pitch < *r.min) r.min = n.pitch;
  }
  return r;
}

// NaN needs its own test because NaN < 35 is false. Thus 28 and NaN both give 35, and 40 stays 40.
double floor_at_least_35(double floor) { return std::isnan(floor) || floor < 35 ? 35.0 : floor; }

// The values the chain derives once from the request and the planning result.
struct ChainContext {
  // These are references, so the request and the planning result must outlive the context, and
  // tier3Output must not be moved from while passes still run.
  const PlanPipelineRequest& request;
  const OracleInput& input;
  const Tier3Output& tier3;
  // Planning's redistributed count if it has one, otherwise the count from the request.
  std::optional<double> above_voice_count;
  MelodyRange melody;
  std::vector<double> melody_starts;

  // Per melody note, the pitch classes of the chord in force at its start.
  std::vector<std::vector<double>> chord_pcs_per_note() const {
    // Computed anew at each call, from planning data and note starts only, so passes that have
    // already moved pitches do not change the answer.
    return engine::output_adapter_chord_metadata::extract_chord_pitch_classes_at_times(
        rc::meta_chord_states(tier3.chordStates), melody_starts, input.tonic);
  }

  // The caller passes the current number of voices; the melody limits, placement and preset come
  // from the context.
  range_policy::OutputAdapterRangeContext range_context(std::size_t voice_count) const {
    return range_policy::build_output_adapter_range_context({above_voice_count, melody.max, melody.min,
                                                             input.placement, input.preset,
                                                             static_cast<double>(voice_count)});
  }
};

engine::output_adapter::AdaptOracleOutputArgs adapter_args(const ChainContext& c, const PlanPipelineResponse& planned,
                                                            const rc::ChainSwitches& switches) {
  const OracleInput& in = c.input;
  const auto* shared = shared_of(in.advancedShaping);
  const std::string_view spread = engine::spread_semantics::resolve_shared_spread_ui_level(shared);
  engine::output_adapter::AdaptOracleOutputArgs args;
  args.tier3Output = planned.tier3Output;
  args.tonic = in.tonic;
  args.aboveVoiceCount = c.above_voice_count;
  args.melodyNotes = in.melodyNotes;
  // The adapter gets two placements: the one planning settled on, and below it the one the request
  // asked for. They can differ after redistribution.
  args.placement = planned.softRedistribution.placement;
  args.requestedPlacement = in.placement;
  if (lane_on(in.strong_phrase_starts))
    args.strongPhraseStartTimes = rc::strong_phrase_start_times(in.melodyNotes, c.request.phrases);
  args.scalePitchClasses = in.scalePitchClasses;
  args.preset = in.preset;
  args.resolvedFourPartRole = in.resolvedFourPartRole;
  // The level is filtered through the rebuild switch, so this must agree with the switches later
  // given to run_passes.
  args.sharedSpreadLevel = std::string(rc::adapter_spread_level(in.preset, spread, switches.spacing_rebuild));
  args.sharedClosenessLevel = std::string(engine::closeness_semantics::resolve_shared_closeness_ui_level(shared));
  args.vl1Voicing = engine::vl1_voicing::resolve(in);
  args.recordCompactionRefusals = lane_on(in.compaction_lane) ? 1 : 0;
  args.parallelRepairMode = rc::parallel_repair_mode(in);
  args.melodyLookupMode = rc::melody_lookup_mode(in);
  return args;
}

// Steps 9 to 30 of the chain on the adapter's voices.
void run_passes(const ChainContext& c, OracleOutputHashed& out, const std::vector<double>& refused,
                const rc::ChainSwitches& switches) {
  const OracleInput& in = c.input;
  const std::vector<Note>& melody = in.melodyNotes;
  auto& voices = out.voices;
  // Fixed once, before the first pass, from the adapter's number of voices. Later passes do not
  // reopen the decision.
  const rc::ChainGates gates = rc::chain_gates(
      in, voices.size(), engine::output_adapter_spacing_rebuild::position_follows(), switches);

  // Melody transparency, with the refused positions kept as the adapter left them.
  {
    // Must be taken before the pass overwrites the pitches. The pass runs on every note, and the
    // notes at refused positions are put back afterwards.
    const auto snapshot = engine::output_adapter_crowding_relief::pitches_starting_at(voices, refused);
    engine::output_adapter_full_chords_melody_transparency::apply_melody_transparency_revoice(voices, melody,
                                                                                              in.preset, in.placement);
    rc::restore_pitches(voices, snapshot);
  }

  if (gates.contour_revoice) {
    const auto pcs = c.chord_pcs_per_note();
    engine::output_adapter_melody_contour_revoice::run_melody_contour_revoice_pass(voices, {pcs, melody, 100, true});
  }

  // Declared outside the block because the order recorded here is used again near the end of the
  // chain; it stays empty when crowding relief is off.
  std::vector<engine::output_adapter_crowding_relief::LineOrderRecord> line_order;
  {
    // A new snapshot, not the earlier one: contour revoicing has run in between, and its result at
    // the refused positions is what gets kept.
    const auto snapshot = engine::output_adapter_crowding_relief::pitches_starting_at(voices, refused);
    if (gates.crowding_relief) {
      const auto pcs = c.chord_pcs_per_note();
      line_order = engine::output_adapter_crowding_relief::run_crowding_relief_pass(
          voices, {melody, pcs, 100, true, switches.crowding_lone_skip, true});
    }
    rc::restore_pitches(voices, snapshot);
  }

  if (gates.chord_tone_coverage) {
    const auto pcs = c.chord_pcs_per_note();
    engine::output_adapter_chord_tone_coverage::run_chord_tone_coverage_pass(
        voices, {pcs, melody, std::nullopt, 24, 96, true});
  }

  if (gates.structural_bass) {
    const auto states = rc::meta_chord_states(c.tier3.chordStates);
    const engine::output_adapter_chord_metadata::ChordStateLookup lookup(states);
    std::vector<std::optional<double>> roots;
    roots.reserve(melody.size());
    // Builds one root per melody note, so index i in roots belongs to melody note i. A note
    // without a known root keeps an empty entry, which holds the alignment.
    for (std::size_t i = 0; i < melody.size(); ++i) {
      roots.push_back(engine::output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(
                          lookup, i, melody[i].start, in.tonic)
                          .rootPc);
    }
    engine::output_adapter_structural_bass::run_structural_bass_pass(voices, {roots, melody, 24, 96, true});
  }

  if (gates.peak_yield) {
    // Phrase boundaries split the melody for the peak search; those without a whole index inside
    // the melody are already filtered out.
    const auto ends = rc::phrase_boundary_indices(c.request.phrases, melody.size());
    const auto pcs = c.chord_pcs_per_note();
    engine::output_adapter_peak_yield::run_peak_yield_pass(
        voices, {engine::output_adapter_peak_yield::compute_phrase_peaks(melody, ends, 16), pcs, melody, true});
  }

  if (gates.bass_guard) {
    const auto states = rc::meta_chord_states(c.tier3.chordStates);
    engine::output_adapter_bass_guard::run_bass_guard_pass(voices, {states, melody, in.tonic, true});
  }

  // Both VL1 passes read the chord lists of the working result as they stand.
  const auto vl1_args = [&] {
    // Called once per pass, so each gets its own fresh copy of the lists. A list missing from the
    // result leaves the matching field at its default.
    engine::output_adapter_full_chords_vl1_voicing::FullChordsVl1Args args;
    args.switches = engine::vl1_voicing::resolve(in);
    args.melody = melody;
    args.phrase_boundaries = c.request.phrases;
    if (out.chordPitchClassesByPosition) args.chord_pcs = *out.chordPitchClassesByPosition;
    if (out.chordRoots) args.chord_roots = *out.chordRoots;
    if (out.chordQualities) args.chord_qualities = *out.chordQualities;
    args.tonic = in.tonic;
    args.meter = in.meter;
    return args;
  };

  if (gates.vl1_voicing) {
    engine::output_adapter_full_chords_vl1_voicing::run_full_chords_vl1_voicing_pass(voices, voices.size(),
                                                                                     vl1_args());
  }

  if (gates.hp7a_spacing) {
    namespace hp7a = engine::output_adapter_full_chords_vl1_voicing::hp7a_spacing;
    hp7a::Hp7aArgs args;
    args.above_voice_count = in.aboveVoiceCount;
    args.melody = melody;
    args.scale_pitch_classes = in.scalePitchClasses;
    args.preset = in.preset;
    if (out.chordPitchClassesByPosition) args.chord_pitch_classes = *out.chordPitchClassesByPosition;
    if (out.chordRoots) args.chord_roots = *out.chordRoots;
    if (out.chordQualities) args.chord_qualities = *out.chordQualities;
    args.tonic = in.tonic;
    args.meter = in.meter;
    // Comes from the gate and not from voices.size(), because a lane in the request sets it to 3.
    args.voice_count = gates.hp7a_voice_count;
    args.placement = in.placement;
    args.is_minor = in.isMinor;
    hp7a::run_full_chords_hp7a_spacing_pass(voices, voices.size(), args);
  }

  {
    const auto* shared = shared_of(in.advancedShaping);
    // Needs the switch, shaping settings in the request and the level "roomy"; without shaping
    // settings it is false, whatever level would be resolved by default.
    const bool roomy = switches.closeness_fix_ab && shared != nullptr &&
                       engine::closeness_semantics::resolve_shared_closeness_ui_level(shared) == "roomy";
    // Has no gate in this chain: the call is made on each run, and placement, preset and the two
    // revoice switches are handed over as arguments.
    engine::generate_output_wrapping::revoice_chord_above_as_close_stack(
        voices, in.placement, in.preset, melody, in.tonic, in.scalePitchClasses, c.tier3.chordStates,
        {switches.smooth_above_revoice, switches.soulful_above_revoice, roomy});
  }

  // Also called on each run; here the gate travels in the arguments instead of guarding the call.
  engine::output_adapter_low_interval_limit_respread::run_low_interval_limit_respread_pass(
      voices, {in.preset, melody, 96, gates.lil_respread});

  if (gates.vl1_part_order) {
    engine::output_adapter_full_chords_vl1_voicing::run_full_chords_vl1_part_order(voices, voices.size(), vl1_args());
  }

  if (gates.spacing_rebuild) {
    // The limits are built from the current voice count, and the spread is resolved again from the
    // request, since the adapter may have been given "normal" in its place.
    const auto ctx = c.range_context(voices.size());
    const std::string_view spread =
        engine::spread_semantics::resolve_shared_spread_ui_level(shared_of(in.advancedShaping));
    engine::output_adapter_spacing_rebuild::run_spacing_rebuild_pass(
        voices, {spread, melody, ctx.harmonyMinPitchBass, ctx.harmonyMaxAbove, ctx.harmonyMaxBelow});
  }

  if (gates.in_key_guarantee || gates.raised_degree) {
    namespace in_key = engine::output_adapter_in_key_guarantee;
    // One range context serves both passes below, as neither the voice count nor the melody
    // changes between them.
    const auto ctx = c.range_context(voices.size());
    if (gates.in_key_guarantee) {
      const auto states = rc::meta_chord_states(c.tier3.chordStates);
      in_key::run_in_key_guarantee_pass(
          voices, {in.preset, melody, in.scalePitchClasses, states, ctx, in.tonic, in.isMinor});
    }
    if (gates.raised_degree) {
      in_key::run_fifths_octaves_raised_degree_pass(
          voices, {melody, in.scalePitchClasses, in.tonic, ctx.harmonyMinPitchBass});
    }
  }

  // The chord comes from a per-request slot, not from a gate. This step stands after the in-key
  // passes, so they cannot change the notes it sets.
  if (const auto chord = engine::harmonic_skeleton::take_final_note_chord()) {
    if (!chord->pitch_classes.empty()) {
      const auto ctx = c.range_context(voices.size());
      static_cast<void>(engine::output_adapter_final_note_chord::run_final_note_chord_pass(
          voices, melody, chord->pitch_classes, floor_at_least_35(ctx.harmonyMinPitchBass), 105, chord->root_pc,
          chord->tonic_pc));
    }
    // Outside the inner test on purpose of order: even a chord without pitch classes, for which no
    // notes are revoiced, is written to the chord lists.
    rc::mirror_final_note_chord(out, *chord);
  }

  if (gates.interval_ending_home) {
    const auto ctx = c.range_context(voices.size());
    std::vector<std::int64_t> scale;
    scale.reserve(in.scalePitchClasses.size());
    // The pass takes whole pitch classes from 0 to 11, so the request's doubles are rounded and
    // wrapped first.
    for (const double pc : in.scalePitchClasses) scale.push_back(rc::integer_pitch_class(pc));
    // The gate admits just two presets, so the last argument is 0 for thirds and 1 for sixths. The
    // floor is never below 35.
    static_cast<void>(engine::output_adapter_interval_ending_home::run_interval_ending_home_pass(
        voices, melody, scale, floor_at_least_35(ctx.harmonyMinPitchBass), ctx.harmonyMaxAbove,
        rc::integer_pitch_class(in.tonic), in.preset == "simple-harmony-3rds" ? 0 : 1));
  }

  // Runs after the final-note chord was mirrored, so it reads chord lists whose last entry is
  // already up to date.
  run_applied_leading_tone_guard_if_on(in.preset, out, melody, in.isMinor, in.tonic);

  if (gates.keyboard_clamp) static_cast<void>(engine::keyboard_clamp::clamp_to_keyboard_counted(voices, melody));

  // Comes after the keyboard clamp, and works on the order recorded by crowding relief much
  // earlier in the chain.
  if (gates.restore_line_order) engine::output_adapter_crowding_relief::restore_line_order(voices, line_order);

  // The timing steps close the chain. Overlaps are trimmed on the lengths that articulation
  // leaves, and humanizing follows last, so the trimming compares times that have not yet been
  // humanized.
  engine::generate_output_wrapping::apply_articulation_to_output(voices, in.durationMode);
  engine::generate_output_wrapping::trim_same_pitch_overlaps(voices);
  engine::generate_output_wrapping::apply_humanize_to_output_floored(voices, in.humanizeLevel,
                                                                     lane_on(in.humanize_floor), in.tempo);
}

}  // namespace

// Reads the applied-dominants switch itself, so a caller needs no ChainSwitches value. Nothing
// happens for another preset, with the switch off, or when the result carries no pitch classes by
// position.
void run_applied_leading_tone_guard_if_on(std::string_view preset, OracleOutputHashed& result,
                                          const std::vector<Note>& melody, bool is_minor, double tonic) {
  if (preset != "basic-triads" || !engine::defaults::switches::applied_dominants() ||
      !result.chordPitchClassesByPosition)
    return;
  // A copy, so the chord data given to the guard stays fixed while it works on the voices of the
  // same result.
  const std::vector<std::vector<double>> pcs = *result.chordPitchClassesByPosition;
  engine::applied_leading_tone_guard::run_applied_leading_tone_guard_with_plan(
      result.voices, melody, pcs, tonic, engine::harmonic_skeleton::applied_plan(), is_minor);
}

// Joins the two halves below. If planning fails, its error is returned and the sink is left
// untouched.
tsr::Result<PlanGenerateResponse> plan_generate_today_with(const PlanPipelineRequest& request,
                                                           std::vector<ChordState>* chord_state_sink) {
  TSR_TRY(planned, plan_generate_today_plan(request));
  return plan_generate_today_from(request, std::move(planned), chord_state_sink);
}

// The slots are cleared before planning, not after, because plan_generate_today_from still reads
// the final-note chord, the applied plan and the work count. Both halves therefore belong on the
// same thread, with no other request planned in between.
tsr::Result<PlanPipelineResponse> plan_generate_today_plan(const PlanPipelineRequest& request) {
  // Per-request slots: nothing of an earlier request on this thread survives.
  engine::work_count::reset();
  engine::harmonic_skeleton::clear_final_note_chord();
  engine::harmonic_skeleton::clear_tune_bass_report();
  engine::harmonic_skeleton::publish_applied_plan(std::nullopt);
  return plan_pipeline(request);
}

tsr::Result<PlanGenerateResponse> plan_generate_today_from(const PlanPipelineRequest& request,
                                                           PlanPipelineResponse planned,
                                                           std::vector<ChordState>* chord_state_sink) {
  // Filled before the adapter runs, so the caller has the chord states even if the request is then
  // refused as too large. It is a copy, since the chain still reads the originals.
  if (chord_state_sink != nullptr) *chord_state_sink = planned.tier3Output.chordStates;

  const OracleInput& in = request.input;
  const rc::ChainSwitches switches = rc::ChainSwitches::from_env();
  ChainContext context{request,
                       in,
                       planned.tier3Output,
                       planned.softRedistribution.aboveVoiceCount ? planned.softRedistribution.aboveVoiceCount
                                                                  : in.aboveVoiceCount,
                       melody_range(in.melodyNotes),
                       {}};
  // Start times run parallel to melodyNotes, one per note, which is what lets chord_pcs_per_note
  // answer by note index.
  context.melody_starts.reserve(in.melodyNotes.size());
  for (const Note& n : in.melodyNotes) context.melody_starts.push_back(n.start);
  const engine::output_adapter::AdaptOracleOutputArgs args = adapter_args(context, planned, switches);

  // Register policy and four-part bass part for this request; restored on
  // return in the order bass part, guards, mode. A bass part a caller
  // published stays.
  const auto mode_scope = engine::register_policy::scope(rc::register_policy_mode(in));
  // The scopes must be named variables: an unnamed one would end at the semicolon. Named, they
  // last through the adapter and all the passes and end in reverse order of declaration.
  const auto guard_scope =
      engine::register_policy::scope_guards(lane_on(in.register_keyboard_ceiling), lane_on(in.register_note_context));
  // Read before the new scope is opened, so that a caller's bass part can be handed on; only
  // without one is the index derived from the request.
  const auto published = range_policy::four_part_bass_part();
  const auto bass_scope =
      range_policy::scope_four_part_bass(published ? published : engine::route_pipelines::four_part_bass_index(in));

  progress::report(progress::GenerateStage::AdaptingOutput);
  std::vector<double> refused;
  OracleOutputHashed out = engine::output_adapter::adapt_oracle_output_inner(args, refused);
  // Clearing the list leaves the snapshots in run_passes no refused position to protect, so the
  // passes' changes stand everywhere.
  if (!lane_on(in.keep_refused_positions)) refused.clear();

  // A request whose work the adapter spent is refused at once, as it would
  // be after the passes.
  const auto too_large = [&] {
    // The text is built only on refusal and reads the planned chord states, which are still intact
    // at both checks.
    return tsr::error(engine::work_count::too_large_text(planned.tier3Output.chordStates.size(), in.voiceCount));
  };
  if (!engine::work_count::within_budget(0)) return too_large();
  run_passes(context, out, refused, switches);
  // Asked again because the passes can use up work as well; the finished output is dropped if they
  // went over.
  if (!engine::work_count::within_budget(0)) return too_large();
  // The route is moved out only now, when nothing reads the planning result any more.
  return PlanGenerateResponse{std::move(out), std::move(planned.route), planned.draws};
}

}  // namespace harmony_core::api
