/*
 * Builds the switch record that steers the voice-leading stage and answers small questions about a
 * request. `resolve` takes the request's own record or else the process default, which comes from
 * one environment switch through `from_switch` and is cached. `production` is a separate, much
 * fuller preset that `resolve` does not fall back to. The one-voice helpers turn a voice count and
 * preset into a bit laid out like the `one_voice_off` mask.
 */
#include "request/vl_stage.hpp"

#include <cmath>

#include "request/defaults.hpp"
#include "request/input_adapter.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::voice_leading_stage {

VlStage VlStage::production() {
  // Starts from the all-off record, so a field not named below, such as `compare_mode` or
  // `guard_rerun`, stays zero or false; a newly added field also stays at its default until it is
  // set here.
  VlStage s;
  s.cap_headroom_pct = 125;
  s.counterpoint_mode = 2;
  s.price_leaps = 2;
  // 63 is 1 + 2 + 4 + 8 + 16 + 32, the bits of all six presets that `one_voice_bit` knows.
  s.one_voice_off = 63;
  // 31 is 1 + 2 + 4 + 8 + 16, which keeps all five guarantee lines.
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
  // The numeric fields and masks stay zero whichever way the switch is set; only the five booleans
  // below can change.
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
  // Read on the first call and kept, so the switch must be in place before any request is resolved
  // without its own record.
  static const VlStage process_default = from_switch(defaults::switches::vl_stage());
  return process_default;
}

VlStage resolve(const OracleInput& request) {
  // An all-off record in the request still counts as present and hides the process default.
  return request.vl_stage ? *request.vl_stage : VlStage::from_env();
}

// The switch is an opt-out, hence the negation: leaving it unset keeps the behaviour on.
bool humanize_after_stage_enabled() { return !defaults::switches::no_humanize_after_stage(); }

bool articulation_after_stage_enabled() { return !defaults::switches::no_articulation_after_stage(); }

std::int64_t rounded_voice_count(double voice_count) {
  // The saturating cast matters because a plain conversion of a NaN or out-of-range double to an
  // integer is undefined.
  return tsr::saturating_cast<std::int64_t>(std::round(voice_count));
}

std::uint8_t one_voice_bit(const OracleInput& request) {
  // Counts from 0.5 up to but not including 1.5 pass, so 1.4 with "quartal-voicings" gives 32,
  // while 1.5 rounds to 2 and gives 0.
  if (rounded_voice_count(request.voiceCount) != 1) return 0;
  const std::string& preset = request.preset;
  // Preset names must match exactly, including case; an unknown name falls through to 0, which
  // matches no mask bit.
  if (preset == "basic-triads") return kOneVoiceBasicTriads;
  if (preset == "four-part-satb") return kOneVoiceFourPartSatb;
  if (preset == "gospel-voicings") return kOneVoiceGospel;
  if (preset == "smooth-pop-chords") return kOneVoiceSmoothPop;
  if (preset == "close-harmony") return kOneVoiceCloseHarmony;
  if (preset == "quartal-voicings") return kOneVoiceQuartal;
  return 0;
}

}  // namespace harmony_core::engine::voice_leading_stage
