#include "stage/voice_leading_stage.hpp"

#include <cmath>

#include "request/defaults.hpp"
#include "request/input_adapter.hpp"
#include "stage/idiom.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::voice_leading_stage {

VlStage VlStage::production() {
  VlStage s;
  s.cap_headroom_pct = 125;
  s.counterpoint_mode = 2;
  s.price_leaps = 2;
  s.one_voice_off = 63;
  s.guard_mask = 31;
  s.leap_guard = true;
  s.run = true;
  s.converge_passes = true;
  s.part_crossings = true;
  s.seventh_doubled = true;
  s.repair_phase = true;
  s.respread_floors_on = true;
  s.guarantees = true;
  s.engine_split = true;
  s.engine_range = true;
  s.confirmed_passes = true;
  s.classical_parallels = true;
  s.range_safe_relabel_on = true;
  s.risers = true;
  s.run_relabel_on = true;
  s.quartal_keep_on = true;
  s.final_chord_tones = true;
  s.hidden_perfects = true;
  s.sixfour_one_beat = true;
  s.thirds_authority = true;
  s.classical_leap_eight = true;
  s.a2_phase = true;
  s.fp_sixfour_phase = true;
  s.strict_guard = true;
  s.strict_effort_cap = true;
  s.strict_too_heavy = true;
  s.line_cap_on = true;
  s.chord_members = true;
  s.parallel_allow_on = true;
  s.line_cap_cell_on = true;
  s.parallel_keep = true;
  s.stage_cap = true;
  s.identity_parallels = true;
  s.parallels_exempt = true;
  s.gospel_scoped_on = true;
  s.avoid_finished = true;
  s.interval_free_on = true;
  s.cross_relation = true;
  s.confirmed_fast = true;
  s.confirmed_reach = true;
  s.crossing_guard = true;
  s.hold_retry = true;
  s.ends_root = true;
  s.fallback_pass = true;
  s.new_cross = true;
  s.new_harm = true;
  s.keep_thirds = true;
  s.member_rubs = true;
  s.new_frozen = true;
  s.member_rubs_parts = true;
  s.keep_key = true;
  s.run_relabel_wide = true;
  s.still_line = true;
  s.guard_proper_order = true;
  s.guard_inherited = true;
  s.sixfour_kept_first = true;
  s.still_leaps_four_styles = true;
  s.headroom_four_styles = true;
  s.still_leaps_no_new = true;
  s.guard_rerun_bounded = true;
  s.still_leaps_no_collapse = true;
  s.still_leaps_rate_top = true;
  s.collapse_bar_excuse = true;
  s.tie_shadow = true;
  s.tie_complete = true;
  s.tie_top = true;
  s.cm_below_off = true;
  s.cm_above_off = true;
  s.frozen_sweep = true;
  s.collapse_scoped = true;
  s.fifths_scoped = true;
  s.contrary_scoped = true;
  s.keep_final_root = true;
  s.tritone_scoped = true;
  s.windows_scoped = true;
  s.closeness_keep = true;
  s.hop_guard = true;
  s.vertical_guard = true;
  s.sev7_guard = true;
  s.fp_overlap = true;
  s.fp_cross = true;
  s.hop_scope = true;
  s.ends_root_1v = true;
  s.leap_guard_2 = true;
  s.static_scoped = true;
  s.cross_wide_scoped = true;
  s.fp_outer_leap = true;
  s.fp_bass_cap = true;
  return s;
}

VlStage VlStage::from_switch(bool vl_stage_on) {
  VlStage s;
  if (vl_stage_on) {
    s.run = true;
    s.converge_passes = true;
    s.part_crossings = true;
    s.seventh_doubled = true;
    s.repair_phase = true;
  }
  return s;
}

VlStage VlStage::from_env() {
  static const VlStage process_default = from_switch(defaults::switches::vl_stage());
  return process_default;
}

VlStage resolve(const OracleInput& request) {
  return request.vl_stage ? *request.vl_stage : VlStage::from_env();
}

bool humanize_after_stage_enabled() { return !defaults::switches::no_humanize_after_stage(); }

bool articulation_after_stage_enabled() { return !defaults::switches::no_articulation_after_stage(); }

std::int64_t rounded_voice_count(double voice_count) {
  return tsr::saturating_cast<std::int64_t>(std::round(voice_count));
}

std::uint8_t one_voice_bit(const OracleInput& request) {
  if (rounded_voice_count(request.voiceCount) != 1) return 0;
  const std::string& preset = request.preset;
  if (preset == "basic-triads") return kOneVoiceBasicTriads;
  if (preset == "four-part-satb") return kOneVoiceFourPartSatb;
  if (preset == "gospel-voicings") return kOneVoiceGospel;
  if (preset == "smooth-pop-chords") return kOneVoiceSmoothPop;
  if (preset == "close-harmony") return kOneVoiceCloseHarmony;
  if (preset == "quartal-voicings") return kOneVoiceQuartal;
  return 0;
}

std::optional<std::string> parts_mismatch(const OracleInput& request, std::size_t output_voice_count,
                                          const std::optional<std::vector<std::vector<double>>>& chord_pitch_classes,
                                          const VlStage& stage) {
  if (!stage.engine_split) return std::nullopt;
  // The stage builds no song (and so checks nothing) for an empty melody,
  // chord lists that do not cover the melody, or a preset it does not know.
  const std::size_t tune_notes = request.melodyNotes.size();
  if (tune_notes == 0) return std::nullopt;
  if (!chord_pitch_classes || chord_pitch_classes->size() != tune_notes) return std::nullopt;
  if (idiom::declaration(request.preset) >= idiom::kUnknown) return std::nullopt;
  // The song's part count: the voice count truncated toward zero, saturating.
  const auto asked = tsr::saturating_cast<std::uint64_t>(request.voiceCount);
  if (asked == output_voice_count) return std::nullopt;
  return "plan_generate: the " + request.preset + " request asks for " + std::to_string(asked) +
         " harmony parts, but the engine returned " + std::to_string(output_voice_count) +
         "; the voice-leading stage can't run on it";
}

}  // namespace harmony_core::engine::voice_leading_stage

// ---- Stage entry ----

#include <algorithm>
#include <utility>

#include "stage/attempts.hpp"
#include "stage/budgets.hpp"
#include "stage/cells.hpp"
#include "stage/confirmed.hpp"
#include "stage/crossing_guard.hpp"
#include "stage/ends_root.hpp"
#include "stage/fallback_pass.hpp"
#include "stage/held_spans.hpp"
#include "stage/level_run.hpp"
#include "song/onsets.hpp"
#include "stage/round.hpp"
#include "stage/rules.hpp"
#include "stage/search.hpp"
#include "stage/settle.hpp"
#include "stage/song.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::voice_leading_stage {

namespace {

using model::Part;
using output_adapter_types::OracleOutputHashed;

// Empties this thread's stage cells: the round's cost, the crossing guard's
// report, forbidden crossings and spent counter, the confirmed-pass memos,
// the ties and the search's meters (the work count starts at 0).
void reset_cells(const VlStage& stage) {
  set_last_stage_cost({});
  crossing_guard::set_report(std::nullopt);
  confirmed::fast_reset(stage.confirmed_fast);
  confirmed::reach_reset(stage.confirmed_reach);
  crossing_guard::set_forbidden(std::nullopt);
  crossing_guard::set_proper_order(false);
  crossing_guard::set_spent(0);
  held::set(std::nullopt);
  search::work_start(0);
  static_cast<void>(search::cost_finish());
}

bool plain(const OracleInput& request) {
  return request.rulesLevel.value_or(0) == 0 && request.leapPolicy.value_or(0) == 0 &&
         request.parallelPolicy.value_or(0) == 0;
}

bool new_cross_for(const OracleInput& request, const VlStage& stage) {
  if (!stage.new_cross) return false;
  const bool wide = stage.cross_wide_scoped && cross_wide_scoped_cell(request);
  if (no_new_cross_applies_wide(request.preset, request.rulesLevel.value_or(0), request.leapPolicy.value_or(0),
                                request.parallelPolicy.value_or(0), wide))
    return true;
  return request.preset == "four-part-satb" && stage.fp_cross && plain(request);
}

bool fallback_text(const std::optional<std::string>& text) {
  return text == "work cap: before the stage" || text == "crossing guard" || text == "collapse bar";
}

void fallback_pass(const OracleInput& request, OracleOutputHashed& output, const VlStage& stage, bool new_cross,
                   const std::vector<tier2_types::ChordState>& chord_states) {
  const auto [budget, price] = budgets::fallback_pass_budget();
  if (budget == 0) return;
  VlStage resolved = resolve_for_cell(request, stage);
  resolved.fallback_pass = true;
  resolved.new_cross = new_cross;
  const std::optional<model::Song> song = context::song(request, output.chordPitchClassesByPosition,
                                                        output.chordRoots, output.chordQualities,
                                                        resolved.engine_split);
  if (!song || !song->served) return;
  confirmed::fast_reset(resolved.confirmed_fast);
  confirmed::reach_reset(resolved.confirmed_reach);
  const OracleInput pass_request = ladder::standard_copy(request, resolved);
  const context::Scope scope = ladder::run_scope(pass_request, *song, resolved);
  const rules::SongRules song_rules =
      rules::SongRules::for_request(request, output, song->tune.size(), resolved, chord_states);
  const search::FallbackSwitches switches{request.preset == "four-part-satb" || request.preset == "basic-triads",
                                          resolved.new_unison, resolved.new_tune_clash, resolved.new_harm};
  const auto [parts, accepted] = search::fallback_run(search::LevelSong::of(*song), stage_parts(output), scope,
                                                      song_rules, budget, price, switches);
  static_cast<void>(accepted);
  write_pitches(output, parts);
}

}  // namespace

std::size_t collapsed_onsets(std::span<const types::Note> melody,
                             std::span<const output_adapter_types::OutputHarmonyVoice> voices) {
  std::size_t count = 0;
  for (const types::Note& m : melody) {
    const double t = m.start + 1e-6;
    std::vector<model::PitchClass> classes;
    for (const auto& voice : voices) {
      const types::Note* sounding = nullptr;
      for (const types::Note& n : voice.notes) {
        if (n.start <= t && t < n.start + n.duration) sounding = &n;
      }
      if (sounding != nullptr) classes.push_back(model::pc(sounding->pitch));
    }
    if (classes.size() < 2) continue;
    const std::size_t sounding = classes.size();
    std::sort(classes.begin(), classes.end());
    classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
    if (classes.size() < sounding) ++count;
  }
  return count;
}

bool apply(const OracleInput& request, OracleOutputHashed& output, const VlStage& stage,
           const std::vector<tier2_types::ChordState>& chord_states) {
  const bool new_cross = new_cross_for(request, stage);
  reset_cells(stage);
  std::optional<OracleOutputHashed> before;
  if (stage.collapse_bar_excuse) before = output;
  VlStage switches = stage;
  switches.new_cross = new_cross;
  const bool ran = apply_inner(request, output, switches, chord_states);
  if (ran && !output.stageFallback && before) {
    const std::optional<crossing_guard::GuardReport> report = crossing_guard::last_report();
    if (report && report->inherited != 0 &&
        collapsed_onsets(request.melodyNotes, output.voices) > collapsed_onsets(request.melodyNotes, before->voices)) {
      output = std::move(*before);
      output.stageFallback = "collapse bar";
    }
  }
  if (stage.fallback_pass && ran && fallback_text(output.stageFallback))
    fallback_pass(request, output, stage, new_cross, chord_states);
  return ran;
}

void ends_1v_post(const OracleInput& request, OracleOutputHashed& output, const VlStage& stage,
                  const std::vector<tier2_types::ChordState>& chord_states) {
  reset_cells(stage);
  if (voices_over_note_limit(output)) return;
  VlStage resolved = resolve_for_cell(request, stage);
  resolved.guard_mask = static_cast<std::uint8_t>(resolved.guard_mask & ~std::uint8_t{8});
  const std::optional<model::Song> song = context::song(request, output.chordPitchClassesByPosition,
                                                        output.chordRoots, output.chordQualities,
                                                        resolved.engine_split);
  if (!song || !song->served) return;
  const context::Scope scope = ladder::shipping_scope(request, output.leapsFallback.has_value(),
                                                      output.rulesFallback.has_value(), resolved, *song);
  const rules::SongRules song_rules =
      rules::SongRules::for_request(request, output, song->tune.size(), resolved, chord_states);
  const std::vector<Part> parts = stage_parts(output);
  const std::vector<Part> result =
      search::ends_run_at(search::LevelSong::of(*song), parts, parts, scope, song_rules, true);
  write_pitches(output, result);
}

}  // namespace harmony_core::engine::voice_leading_stage
