#include "stage/scope.hpp"

#include "stage/idiom.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::voice_leading_stage::context {

namespace {

bool is_classical(std::string_view preset) {
  return preset == "four-part-satb" || preset == "basic-triads" || preset == "counterpoint";
}

bool is_fixed_interval(std::string_view preset) {
  return preset == "open-harmony-3rds" || preset == "simple-harmony-3rds" || preset == "simple-harmony-6ths" ||
         preset == "simple-harmony-octaves-fifths";
}

TriState declared(std::uint8_t declaration) {
  if (declaration == 2) return std::nullopt;
  return declaration == 1;
}

std::uint8_t byte(bool on) { return on ? std::uint8_t{1} : std::uint8_t{0}; }

bool rule(bool on, const TriState& declaration, const char* undeclared) {
  if (!on) return false;
  if (!declaration) tsr::panic(undeclared);
  return *declaration;
}

}  // namespace

bool careful_ranked_preset(std::string_view preset) {
  return preset == "open-harmony-3rds" || preset == "four-part-satb" || preset == "basic-triads" ||
         preset == "counterpoint";
}

bool still_leaps_style(std::string_view preset) {
  return preset == "basic-triads" || preset == "four-part-satb" || preset == "gospel-voicings" ||
         preset == "smooth-pop-chords";
}

bool still_line_for(std::string_view preset, const VlStage& stage) {
  if (!stage.still_line) return false;
  if (!stage.still_leaps_four_styles) return true;
  return still_leaps_style(preset);
}

std::uint8_t price_leaps_for(std::string_view preset, const VlStage& stage) {
  if (preset == "close-harmony" && stage.price_leaps_skip_ch) return 0;
  if (stage.still_leaps_four_styles && !still_leaps_style(preset)) return 0;
  if (preset == "four-part-satb" && stage.four_part_no_leaps) return 0;
  if (preset == "four-part-satb" && stage.four_part_leaps_price != 0 && stage.price_leaps != 0)
    return stage.four_part_leaps_price;
  return stage.price_leaps;
}

bool smooth_rubs_applies(std::string_view preset, const VlStage& stage) {
  return preset == "smooth-pop-chords" && stage.smooth_rubs_on;
}

TuneClashStyle tune_clash_style(std::string_view preset) {
  TuneClashStyle style;
  if (preset == "counterpoint") {
    style.counterpoint_style = true;
  } else if (preset == "close-harmony") {
    style.consonances = std::vector<std::int64_t>{3, 4, 8, 9};
    style.consonance_style = true;
  } else if (preset == "quartal-voicings") {
    style.consonances = std::vector<std::int64_t>{5, 7};
    style.quartal_style = true;
    style.consonance_style = true;
  }
  return style;
}

std::optional<std::vector<std::int64_t>> tune_clash_consonances(std::string_view preset) {
  if (preset == "close-harmony") return std::vector<std::int64_t>{3, 4, 8, 9};
  if (preset == "counterpoint") return std::vector<std::int64_t>{0, 3, 4, 7, 8, 9};
  if (preset == "quartal-voicings") return std::vector<std::int64_t>{5, 7};
  return std::nullopt;
}

// One line per field; the comment names where its value comes from.
Scope Scope::for_cell(const model::Song& song, std::string_view preset, const VlStage& stage) {
  Scope s;
  const bool classical_preset = is_classical(preset);
  // Tune-clash line: the switch set's line_cap_on, consonances by preset.
  if (stage.line_cap_on) {
    s.clash_consonances = tune_clash_consonances(preset);
    if (!s.clash_consonances && smooth_rubs_applies(preset, stage)) s.clash_consonances.emplace();
  }
  s.effort_cap = 0;                        // set by the level run
  s.voice_count = song.voice_count;        // song
  s.parts_above = song.parts_above;        // song
  s.classical = song.classical;            // song
  s.served = song.served;                  // song
  s.tune_clash = tune_clash_style(preset);  // preset table
  s.tune_clash.smooth_rubs = smooth_rubs_applies(preset, stage);
  s.scale_mask = 0;                        // set by the level run
  s.leap_level = 0;                        // set by the level run
  s.rules_level = 0;                       // set by the level run
  s.is_minor = false;                      // set by the level run
  s.avoid_parallels = false;               // set by the level run
  s.parallel_allow = false;                // set by the level run
  s.compare_mode = stage.compare_mode;     // switch set
  s.closeness_dir = stage.closeness_dir;   // switch set (resolved copy)
  s.leap_guard = byte(stage.leap_guard);   // switch set (resolved copy)
  // Switch set; from 3 voices guarantee line 7B (8) only with bit 32.
  s.guard_mask = stage.guard_mask;
  if (s.voice_count >= 3 && (s.guard_mask & 32) == 0) s.guard_mask = static_cast<std::uint8_t>(s.guard_mask & ~8u);
  s.price_leaps = price_leaps_for(preset, stage);  // preset and switch set

  s.doubling_contract = declared(idiom::doubling_contract(preset));  // idiom declaration
  s.chordal_setting = declared(idiom::chordal_setting(preset));      // idiom declaration
  s.respread_floors = std::nullopt;                                  // declared by for_request
  s.range_safe_relabel = preset == "four-part-satb";                 // preset
  s.run_relabel = preset == "basic-triads" ||                        // preset and switch set
                  ((preset == "quartal-voicings" || preset == "close-harmony") && stage.run_relabel_wide);
  s.quartal_keep = preset == "quartal-voicings";  // preset
  s.respread_floors_on = stage.respread_floors_on;        // switch set
  s.range_safe_relabel_on = stage.range_safe_relabel_on;  // switch set
  s.run_relabel_on = stage.run_relabel_on;                // switch set
  s.quartal_keep_on = stage.quartal_keep_on;              // switch set

  s.part_crossings = byte(stage.part_crossings);              // switch set
  s.seventh_doubled = byte(stage.seventh_doubled);            // switch set
  s.repair_phase = byte(stage.repair_phase);                  // switch set
  s.guarantees = byte(stage.guarantees);                      // switch set
  s.engine_split = byte(stage.engine_split);                  // switch set
  s.engine_range = byte(stage.engine_range);                  // switch set
  s.confirmed_passes = byte(stage.confirmed_passes);          // switch set
  s.classical_parallels = byte(stage.classical_parallels);    // switch set
  s.risers = byte(stage.risers);                              // switch set
  s.final_chord_tones = byte(stage.final_chord_tones);        // switch set
  s.hidden_perfects = byte(stage.hidden_perfects);            // switch set
  s.dim_leaps = byte(stage.dim_leaps);                        // switch set
  s.sixfour_one_beat = byte(stage.sixfour_one_beat);          // switch set
  s.thirds_authority = byte(stage.thirds_authority);          // switch set
  s.dissonant_leaps = byte(stage.dissonant_leaps);            // switch set
  s.classical_leap_eight = byte(stage.classical_leap_eight);  // switch set
  s.sixfour_strict = byte(stage.sixfour_strict);              // switch set
  s.a2_phase = byte(stage.a2_phase);                          // switch set
  s.chord_members = byte(stage.chord_members);                // switch set
  s.identity_parallels = byte(stage.identity_parallels);      // switch set
  s.parallels_exempt = byte(stage.parallels_exempt);          // switch set
  s.cross_relation_choice = byte(stage.cross_relation_choice);  // switch set
  s.aug_second_line = 0;  // held at 0; a run sets it before its augmented-second phase
  s.doubling_clause = 0;  // held at 0

  s.gospel_scoped = stage.gospel_scoped_on && preset == "gospel-voicings";        // switch set and preset
  s.interval_free = stage.interval_free_on && !is_fixed_interval(preset);         // switch set and preset
  s.counterpoint_single = stage.counterpoint_single_on && preset == "counterpoint" &&  // switch set, preset, song
                          s.voice_count == 1;
  s.careful_ranked = careful_ranked_preset(preset);                                  // preset
  s.classical_preset = classical_preset;                                             // preset
  s.fp_sixfour_phase = stage.fp_sixfour_phase && preset == "four-part-satb";        // switch set and preset
  s.four_part_still_no_leap = stage.four_part_still_no_leap && preset == "four-part-satb";  // switch set and preset
  s.four_part_outer_leap = stage.fp_outer_leap && preset == "four-part-satb";       // switch set and preset
  s.sixfour_kept_first = stage.sixfour_kept_first;            // switch set
  s.still_leaps_no_new = stage.still_leaps_no_new;            // switch set
  s.still_leaps_no_collapse = stage.still_leaps_no_collapse;  // switch set
  s.still_leaps_no_parallel = stage.still_leaps_no_parallel;  // switch set
  s.stacked_style = preset == "quartal-voicings" || preset == "close-harmony" ||  // preset and switch set
                    (preset == "counterpoint" && stage.counterpoint_mode == 1);
  s.counterpoint_two = preset == "counterpoint" && stage.counterpoint_mode == 2;  // preset and switch set
  s.counterpoint = preset == "counterpoint";                                      // preset
  s.cross_relation = stage.cross_relation;                                        // switch set (resolved copy)

  s.new_unison = stage.new_unison;                // switch set
  s.new_tune_clash = stage.new_tune_clash;        // switch set
  s.new_harm = stage.new_harm;                    // switch set
  s.keep_thirds = stage.keep_thirds;              // switch set
  s.member_rubs = stage.member_rubs;              // switch set
  s.keep_spread = stage.keep_spread;              // switch set
  s.fifths_rule = stage.fifths_rule;              // switch set (resolved copy)
  s.collapse_rule = stage.collapse_rule;          // switch set (resolved copy)
  s.new_frozen = stage.new_frozen;                // switch set
  s.frozen_sweep = stage.frozen_sweep;            // switch set (resolved copy)
  s.contrary_scoped = stage.contrary_scoped;      // switch set (resolved copy)
  s.keep_final_root = stage.keep_final_root;      // switch set
  s.tritone_scoped = stage.tritone_scoped;        // switch set (resolved copy)
  s.windows_scoped = stage.windows_scoped;        // switch set (resolved copy)
  s.hop_guard = stage.hop_guard;                  // switch set (resolved copy)
  s.vertical_guard = stage.vertical_guard;        // switch set
  s.sev7_guard = stage.sev7_guard;                // switch set (resolved copy)
  s.leap_guard_2 = stage.leap_guard_2;            // switch set
  s.spare_guard = stage.spare_guard;              // switch set
  s.fp_overlap = stage.fp_overlap;                // switch set (resolved copy)
  s.member_rubs_parts = stage.member_rubs_parts;  // switch set
  s.new_parallels = stage.new_parallels;          // switch set
  s.new_hidden = stage.new_hidden;                // switch set
  s.keep_key = stage.keep_key;                    // switch set
  s.static_rule = stage.static_rule;              // switch set (resolved copy)
  s.new_tune_unison = stage.new_tune_unison;      // switch set
  s.members_by_span = stage.members_by_span;      // switch set
  s.price_zigzag = stage.price_zigzag;            // switch set
  s.price_thin = stage.price_thin;                // switch set
  s.price_gap = stage.price_gap;                  // switch set
  s.outer_hidden_one = stage.outer_hidden_one;    // switch set
  s.free_classified = stage.free_classified;      // switch set
  s.still_line = still_line_for(preset, stage);   // preset and switch set

  s.full_lines = classical_preset;     // the classical presets
  s.tendency_line = classical_preset;  // the classical presets
  // The idiom's own intervals.
  if (preset == "close-harmony") s.native_intervals = {3, 4, 8, 9};
  if (preset == "quartal-voicings") s.native_intervals = {5, 7};
  // No switch of the set names these lines: left off.
  s.tune_motion_lines = false;
  s.hard_line_mode = 0;
  s.mud_trade = false;
  s.careful_lines = false;
  s.members_soft = false;
  s.hidden_heavy = false;
  s.octaves_only = false;
  s.edge_six_fours = false;
  s.edge_rules = false;
  s.single_part_hidden = false;
  s.fourth_fifth_rule = false;
  s.members_root_only = false;
  s.single_part_embellish_exempt = false;
  s.clash_nearest_only = false;
  s.clash_chord_tones_exempt = false;
  s.clash_semitones_only = false;
  return s;
}

Scope Scope::for_request(const model::Song& song, std::string_view preset, std::optional<std::string_view> placement,
                         const VlStage& stage) {
  Scope s = for_cell(song, preset, stage);
  s.respread_floors = preset == "basic-triads" && (placement == "both" || placement == "below");
  return s;
}

bool Scope::quartal_rule() const {
  return rule(quartal_keep_on, quartal_keep, "Quartal's keep rule is on, but the cell was not declared");
}

bool Scope::relabel_rule() const {
  return rule(range_safe_relabel_on, range_safe_relabel, "the range-safe relabel is on, but the cell was not declared");
}

bool Scope::respread_rule() const {
  return rule(respread_floors_on, respread_floors,
              "the respread's floors are on, but the cell was not declared (Scope::for_request)");
}

bool Scope::run_relabel_rule() const {
  return rule(run_relabel_on, run_relabel, "the run relabel is on, but the cell was not declared");
}

}  // namespace harmony_core::engine::voice_leading_stage::context
