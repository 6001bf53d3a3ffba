#pragma once
// The voice-leading stage's per-request switch set and the small helpers
// the request defaults and the generation driver consult before running it.

#include <cstdint>

namespace harmony_core::engine::input_adapter {
struct OracleInput;
}

namespace harmony_core::engine::voice_leading_stage {

using input_adapter::OracleInput;

// The stage's per-request switch record (never read from or written to JSON):
// one 16-bit number, then one byte per field: booleans, five small numbers and
// two bit masks. A value-initialised record is all zero, every option off.
struct VlStage {
  std::uint16_t cap_headroom_pct = 0;  // percent a level's budget may grow past its share
  std::uint8_t compare_mode = 0;
  std::uint8_t counterpoint_mode = 0;  // 1 stacked style, 2 two-part style
  std::uint8_t price_leaps = 0;  // leap price level of the search
  std::uint8_t four_part_leaps_price = 0;
  std::uint8_t closeness_dir = 0;  // filled only in the per-request resolved copy
  std::uint8_t one_voice_off = 0;  // presets whose one-voice requests skip the stage
  std::uint8_t guard_mask = 0;  // guarantee lines kept: 1B, 1C, 7A, 7B, 5B (bits 1 to 16)
  bool leap_guard = false;
  bool run = false;  // the stage runs at all
  bool converge_passes = false;
  bool part_crossings = false;
  bool seventh_doubled = false;
  bool repair_phase = false;
  bool respread_floors_on = false;
  bool guarantees = false;
  bool engine_split = false;
  bool engine_range = false;
  bool confirmed_passes = false;  // also: the pre-stage run records its chord states
  bool classical_parallels = false;
  bool range_safe_relabel_on = false;
  bool risers = false;
  bool run_relabel_on = false;
  bool quartal_keep_on = false;
  bool final_chord_tones = false;
  bool hidden_perfects = false;
  bool dim_leaps = false;
  bool sixfour_one_beat = false;
  bool thirds_authority = false;
  bool dissonant_leaps = false;
  bool classical_leap_eight = false;
  bool sixfour_strict = false;
  bool a2_phase = false;
  bool third_phase = false;
  bool counterpoint_single_on = false;
  bool fp_sixfour_phase = false;
  bool strict_guard = false;
  bool strict_effort_cap = false;
  bool strict_too_heavy = false;
  bool line_cap_on = false;
  bool chord_members = false;
  bool parallel_allow_on = false;
  bool line_cap_cell_on = false;
  bool parallel_keep = false;
  bool stage_cap = false;
  bool partial_keep = false;
  bool identity_parallels = false;
  bool parallels_exempt = false;
  bool gospel_scoped_on = false;
  bool avoid_finished = false;
  bool interval_free_on = false;
  bool held_hold = false;  // held-note hold (and below, its wider pool)
  bool held_hold_2 = false;
  bool cross_relation = false;
  bool confirmed_fast = false;
  bool partial_holds = false;
  bool cross_relation_choice = false;
  bool confirmed_reach = false;
  bool line_exchange_on = false;
  bool crossing_guard = false;
  bool hold_retry = false;
  bool ends_root = false;
  bool fallback_pass = false;
  bool new_cross = false;
  bool smooth_rubs_on = false;
  bool new_unison = false;
  bool new_tune_clash = false;
  bool new_harm = false;
  bool keep_thirds = false;
  bool member_rubs = false;
  bool keep_spread = false;
  bool fifths_rule = false;
  bool collapse_rule = false;
  bool new_frozen = false;
  bool member_rubs_parts = false;
  bool new_parallels = false;
  bool new_hidden = false;
  bool keep_key = false;
  bool static_rule = false;
  bool new_tune_unison = false;
  bool run_relabel_wide = false;
  bool new_cross_wide = false;
  bool members_by_span = false;
  bool price_zigzag = false;
  bool price_thin = false;
  bool price_gap = false;
  bool still_line = false;
  bool outer_hidden_one = false;
  bool free_classified = false;
  bool price_leaps_skip_ch = false;
  bool guard_proper_order = false;
  bool guard_inherited = false;
  bool sixfour_kept_first = false;
  bool still_leaps_four_styles = false;
  bool guard_rerun_budget = false;
  bool headroom_four_styles = false;
  bool still_leaps_no_new = false;
  bool guard_rerun_bounded = false;
  bool still_leaps_no_collapse = false;
  bool collapse_bar_cost = false;
  bool still_leaps_no_parallel = false;
  bool four_part_no_leaps = false;
  bool still_leaps_rate = false;
  bool four_part_still_no_leap = false;
  bool still_leaps_rate_top = false;
  bool collapse_bar_excuse = false;
  bool tie_shadow = false;
  bool tie_complete = false;
  bool tie_top = false;
  bool cm_below_off = false;
  bool cm_above_off = false;
  bool frozen_sweep = false;
  bool collapse_scoped = false;
  bool fifths_scoped = false;
  bool contrary_scoped = false;
  bool keep_final_root = false;
  bool tritone_scoped = false;
  bool windows_scoped = false;
  bool closeness_keep = false;
  bool hop_guard = false;
  bool vertical_guard = false;
  bool sev7_guard = false;
  bool spare_guard = false;
  bool fp_overlap = false;
  bool fp_fifths_exempt = false;
  bool fp_cross = false;
  bool fp_min_guards = false;
  bool hop_scope = false;
  bool ends_root_1v = false;
  bool leap_guard_2 = false;
  bool guard_rerun = false;
  bool static_scoped = false;
  bool cross_wide_scoped = false;
  bool fp_outer_leap = false;  // also steers the four-part re-runs
  bool fp_bass_cap = false;

  // The production values, before any environment switch clears a field.
  static VlStage production();
  // The process default for a request without a switch set: with the
  // `QV_VL_STAGE` switch on, only run, converge_passes, part_crossings,
  // seventh_doubled and repair_phase are on; otherwise all off.
  static VlStage from_switch(bool vl_stage_on);
  // `from_switch` of the process environment, built once per process.
  static VlStage from_env();

  friend bool operator==(const VlStage&, const VlStage&) = default;
};

// The request's switch set when it has one, else the process default.
VlStage resolve(const OracleInput& request);

// Whether humanize (articulation) is held back before the stage and applied
// after it: on unless QV_NO_HUMANIZE_AFTER_STAGE (QV_NO_ARTICULATION_AFTER_STAGE) is "1".
bool humanize_after_stage_enabled();
bool articulation_after_stage_enabled();

// Preset bits of the one-voice mask (`one_voice_off`).
inline constexpr std::uint8_t kOneVoiceBasicTriads = 1;
inline constexpr std::uint8_t kOneVoiceFourPartSatb = 2;
inline constexpr std::uint8_t kOneVoiceGospel = 4;
inline constexpr std::uint8_t kOneVoiceSmoothPop = 8;
inline constexpr std::uint8_t kOneVoiceCloseHarmony = 16;
inline constexpr std::uint8_t kOneVoiceQuartal = 32;

// The request's voice count rounded half away from zero, saturating (NaN gives 0).
std::int64_t rounded_voice_count(double voice_count);

// For a request whose voice count rounds to 1, its preset's one-voice bit;
// 0 for any other preset or voice count.
std::uint8_t one_voice_bit(const OracleInput& request);

}  // namespace harmony_core::engine::voice_leading_stage
