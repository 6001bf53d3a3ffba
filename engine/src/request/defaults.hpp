#pragma once
// The defaults step and the engine's environment switches.
//
// A request read from JSON carries none of its code-only lane switches, lane
// mode or stage record; the defaults step fills every one that is still unset
// from the preset, placement and voice count and from `Off`, the process-wide
// record of the step's switches. It only fills unset fields, so running it
// twice changes nothing.
//
// Every engine switch (a `QV_` environment variable) is read once per process
// on first use and kept. Reading is split in two: the pure rules below turn a
// variable's text into its value (testable without an environment), and the
// accessors in `switches` and `Off::from_env` apply them once to the process
// environment.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "request/vl_stage.hpp"

namespace harmony_core::engine::input_adapter {
struct OracleInput;
}

namespace harmony_core::engine::defaults {

using input_adapter::OracleInput;
using voice_leading_stage::VlStage;

// ---- Reading environment variables ----

// What a reader sees of one variable: its text, or nothing when the variable
// is absent or its value is not valid UTF-8.
using EnvText = std::optional<std::string>;
// A source of variables by name; the process environment or a test table.
using EnvLookup = std::function<EnvText(std::string_view name)>;

// The process environment as an EnvLookup.
EnvText process_env(std::string_view name);

// Kill and opt-in switches: set only by exactly the one-character text "1"
// (no trimming, no case folding).
bool is_set(const EnvText& text);
// Default-on switches: on unless the text is exactly "0".
bool default_on(const EnvText& text);

// A decimal number after trimming surrounding white space: an optional sign,
// then "inf", "infinity" or "nan" (any case) or digits with an optional point
// and exponent. Nothing for any other text.
std::optional<double> parse_number(std::string_view text);

// Tier-1 thresholds and weights (and the hold share): absent, empty or not a
// number gives the default; any parsed value is used as it is.
double number_or(const EnvText& text, double fallback);
// Resolution and melody-implication weights: absent or not a number gives the
// default, empty after trimming gives 0, a parsed non-finite value the default.
double weight_or(const EnvText& text, double fallback);
// Penalty overrides: a finite parsed value, else no override.
std::optional<double> finite_override(const EnvText& text);

// ---- The switch table ----

enum class SwitchKind : std::uint8_t {
  Kill,       // "1" turns the feature off
  OptIn,      // "1" turns the feature on
  DefaultOn,  // "0" turns the feature off
  Number,     // replaces a built-in weight or threshold
};

struct SwitchSpec {
  std::string_view name;
  SwitchKind kind;
};

// All 132 engine switches: the 67 of `Off` in their reading order, then the
// switches of the other stages.
std::span<const SwitchSpec> all_switches();

// ---- The defaults step ----

// The defaults step's switches, one per variable, true when it is "1".
struct Off {
  bool no_vl_stage = false;
  bool no_tune_bass = false;
  bool no_vl_ceilings = false;
  bool no_held_hold = false;
  bool no_stage_cap = false;
  bool no_hold_retry = false;
  bool no_ends_root = false;
  bool no_fallback_pass = false;
  bool no_new_cross = false;
  bool no_new_harm = false;
  bool no_keep_thirds = false;
  bool no_member_rubs = false;
  bool no_new_frozen = false;
  bool no_member_rubs_parts = false;
  bool no_keep_key = false;
  bool no_run_relabel_wide = false;
  bool no_still_line = false;
  bool no_price_leaps = false;
  bool no_guard_proper_order = false;
  bool no_guard_inherited = false;
  bool no_sixfour_kept_first = false;
  bool no_still_leaps_four_styles = false;
  bool no_cap_headroom = false;
  bool no_headroom_four_styles = false;
  bool no_still_leaps_no_new = false;
  bool no_guard_rerun_bounded = false;
  bool no_still_leaps_no_collapse = false;
  bool no_still_leaps_rate_top = false;
  bool no_collapse_bar_excuse = false;
  bool no_tie_shadow = false;
  bool no_tie_complete = false;
  bool no_tie_top = false;
  bool no_cm_below_off = false;
  bool no_cm_above_off = false;
  bool no_frozen_sweep = false;
  bool no_collapse_scoped = false;
  bool no_fifths_scoped = false;
  bool no_contrary_scoped = false;
  bool no_keep_final_root = false;
  bool no_tritone_scoped = false;
  bool no_windows_scoped = false;
  bool no_closeness_keep = false;
  bool no_hop_guard = false;
  bool no_vertical_guard = false;
  bool no_sev7_guard = false;
  bool no_1v_off_full = false;
  bool no_1v_off_fourpart = false;
  bool no_1v_off_soulful = false;
  bool no_1v_off_smooth = false;
  bool no_1v_off_close = false;
  bool no_1v_off_jazz = false;
  bool no_guard_1b = false;
  bool no_guard_1c = false;
  bool no_guard_7a = false;
  bool no_guard_7b = false;
  bool no_guard_5b = false;
  bool no_fp_overlap = false;
  bool no_fp_cross = false;
  bool no_hop_scope = false;
  bool no_ends_root_1v = false;
  bool no_leap_guard = false;
  bool no_static_scoped = false;
  bool no_cross_wide_scoped = false;
  bool no_fp_outer_leap = false;
  bool no_fp_bass_cap = false;
  bool no_preset_reverts = false;
  bool vl7_stage = false;

  // The process-wide record, computed on first use and then copied.
  static Off from_env();
  // Reads the 67 variables of the process environment, in order.
  static Off from_rule();
  // The same from any source of variables.
  static Off from_rule(const EnvLookup& env);

  friend bool operator==(const Off&, const Off&) = default;
};

// One field of `Off` and the variable it reads.
struct OffField {
  std::string_view name;
  bool Off::*field;
};
// The 67 fields in reading order.
std::span<const OffField> off_fields();

// Fills the unset lane switches, lane mode and stage record of the request.
void fill_1_1_with(OracleInput& request, const Off& off);
// `fill_1_1_with` with the process-wide `Off`.
void fill_1_1(OracleInput& request);

// The placement test behind the register-lift default: true for "both" with
// "quartal-voicings" or "basic-triads", and, with the two-voice rule enabled,
// for "basic-triads" with two voices (rounded) "above".
bool narrow_ceiling_back(std::string_view preset, const std::optional<std::string>& placement, bool two_voice_rule,
                         double voice_count);

// The stage record the defaults step gives a request.
VlStage stage_for(const Off& off);

// ---- Switches read by other stages ----
//
// One accessor per variable, named after it: a kill switch answers whether it
// is set ("1"), an opt-in whether it is on, a default-on switch whether it is
// on, a number its value. Each reads its variable once per process.
// The nine full-chords voicing switches are read together by
// `vl1_voicing::Vl1Voicing::from_env`.
namespace switches {

// Metric grid.
bool meter_model();
// Tier-1 planning.
bool no_bvii();
double bvii_min_beat();  // 0.5
bool no_minor_v();
double minor_v_min_beat();  // 0.5
bool no_dorian_iv();
double dorian_iv_min_beat();  // 0.5
double dorian_iv_min_dur();   // 0.75
bool pt_hold();
double pt_hold_weight();  // 12
double r3_hold_share();   // 1/3
bool no_resolution();
double resolution_weight();           // 3
double resolution_interior_weight();  // 0.5
bool no_metrical_onset();
double metrical_onset_weight();  // 7
bool no_mih();
double mih_weight();  // 4
bool no_ending_resolve();
bool no_final_note_chord();
bool applied_dominants();
// Tier-2 voice generation.
std::optional<double> large_leap_penalty();
std::optional<double> parallel_perfect_penalty();
bool no_close_tier2_third();
// Route pipelines.
bool fill_side();
// Post-generation repair and output wrapping.
bool no_applied_lt_guard();
bool no_keyboard_clamp();
bool no_legato_repeat_trim();
// The two above-melody revoice switches, read together.
struct AboveRevoice {
  bool no_smooth_above_revoice = false;
  bool no_soulful_above_revoice = false;
};
AboveRevoice above_revoice();
// Generic guards and repairs.
bool fc_in_key();
bool no_bass_guard();
bool no_root_bass();
bool no_chord_coverage();
bool no_close_parallel_break();
// Generic cleanups and spacing.
bool no_spacing_rebuild();
bool no_contour_revoice();
bool peak_yield();
bool no_crowding();
bool no_crowding_line_order();
bool no_crowding_lone_skip();
bool closeness_fix_ab();
bool no_closeness();
// Voice-leading stage.
bool vl_stage();
bool no_humanize_after_stage();
bool no_articulation_after_stage();
bool no_spacing_position();
// Full chords voicing (besides the nine VL1 switches).
bool no_melody_transparency();
bool no_hp7a_spacing();
// Close harmony, quartal voicings, interval family, pedal bass and thirds.
bool no_close_adapter_rehollow();
bool close_3v_third();
bool no_quartal_3v_above_stack();
bool no_interval_ending_home();
bool no_lil_respread();
bool no_thirds_2v_below_strict();
bool sixths_fifth_rescue();

}  // namespace switches

}  // namespace harmony_core::engine::defaults
