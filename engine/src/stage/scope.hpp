#pragma once
// The per-run record of the voice-leading stage's rules and features, built
// from the request's resolved switch set, the preset, the placement and the
// song's part counts, and the small per-preset functions it uses.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "song/model.hpp"
#include "stage/voice_leading_stage.hpp"

namespace harmony_core::engine::voice_leading_stage::context {

// A declaration that may be true, false or undeclared (none).
using TriState = std::optional<bool>;

// How a preset's parts may clash with the tune.
struct TuneClashStyle {
  std::optional<std::vector<std::int64_t>> consonances;  // semitone classes above the tune
  bool counterpoint_style = false;
  bool quartal_style = false;
  bool consonance_style = false;
  bool smooth_rubs = false;
  friend bool operator==(const TuneClashStyle&, const TuneClashStyle&) = default;
};

struct Scope {
  // Present when the tune-clash line is on: the consonant semitone classes
  // against the tune.
  std::optional<std::vector<std::int64_t>> clash_consonances;
  std::uint64_t effort_cap = 0;  // converge visits of a run; 0: no cap
  std::size_t voice_count = 0;
  std::size_t parts_above = 0;
  bool classical = false;
  bool served = false;
  TuneClashStyle tune_clash;
  std::uint16_t scale_mask = 0;
  std::uint8_t leap_level = 0;   // 0 natural, 1 careful, 2 expressive
  std::uint8_t rules_level = 0;  // 0 standard, 1 relaxed, 2 strict
  bool is_minor = false;
  bool avoid_parallels = false;
  bool parallel_allow = false;  // parallels neither judged nor scored
  std::uint8_t compare_mode = 0;
  std::uint8_t closeness_dir = 0;
  std::uint8_t leap_guard = 0;
  std::uint8_t guard_mask = 0;
  std::uint8_t price_leaps = 0;  // also the price of a leap pair in the score

  TriState doubling_contract;
  TriState chordal_setting;
  TriState respread_floors;
  TriState range_safe_relabel;
  TriState run_relabel;
  TriState quartal_keep;
  bool respread_floors_on = false;
  bool range_safe_relabel_on = false;
  bool run_relabel_on = false;
  bool quartal_keep_on = false;

  // Copies of the switch set.
  std::uint8_t part_crossings = 0;
  std::uint8_t seventh_doubled = 0;
  std::uint8_t repair_phase = 0;
  std::uint8_t guarantees = 0;
  std::uint8_t engine_split = 0;
  std::uint8_t engine_range = 0;
  std::uint8_t confirmed_passes = 0;
  std::uint8_t classical_parallels = 0;
  std::uint8_t risers = 0;
  std::uint8_t final_chord_tones = 0;
  std::uint8_t hidden_perfects = 0;
  std::uint8_t dim_leaps = 0;
  std::uint8_t sixfour_one_beat = 0;
  std::uint8_t thirds_authority = 0;
  std::uint8_t dissonant_leaps = 0;
  std::uint8_t classical_leap_eight = 0;
  std::uint8_t sixfour_strict = 0;
  std::uint8_t a2_phase = 0;
  std::uint8_t chord_members = 0;
  std::uint8_t identity_parallels = 0;
  std::uint8_t parallels_exempt = 0;
  std::uint8_t cross_relation_choice = 0;
  std::uint8_t aug_second_line = 0;  // set by a run before its augmented-second phase
  std::uint8_t doubling_clause = 0;  // the doubling clause of the standard admittance

  bool gospel_scoped = false;
  bool interval_free = false;
  bool counterpoint_single = false;
  bool careful_ranked = false;
  bool classical_preset = false;
  bool fp_sixfour_phase = false;
  bool four_part_still_no_leap = false;
  bool four_part_outer_leap = false;
  bool sixfour_kept_first = false;
  bool still_leaps_no_new = false;
  bool still_leaps_no_collapse = false;
  bool still_leaps_no_parallel = false;
  bool stacked_style = false;
  bool counterpoint_two = false;
  bool counterpoint = false;
  bool cross_relation = false;  // also the tune cross-relation line

  // Copies of the switch set's rules.
  bool new_unison = false;
  bool new_tune_clash = false;
  bool new_harm = false;
  bool keep_thirds = false;
  bool member_rubs = false;
  bool keep_spread = false;
  bool fifths_rule = false;
  bool collapse_rule = false;
  bool new_frozen = false;
  bool frozen_sweep = false;
  bool contrary_scoped = false;
  bool keep_final_root = false;
  bool tritone_scoped = false;
  bool windows_scoped = false;
  bool hop_guard = false;
  bool vertical_guard = false;
  bool sev7_guard = false;
  bool leap_guard_2 = false;
  bool spare_guard = false;
  bool fp_overlap = false;
  bool member_rubs_parts = false;
  bool new_parallels = false;
  bool new_hidden = false;
  bool keep_key = false;
  bool static_rule = false;
  bool new_tune_unison = false;
  bool members_by_span = false;  // chord members judged over the bar
  bool price_zigzag = false;
  bool price_thin = false;
  bool price_gap = false;
  bool outer_hidden_one = false;  // hidden perfects scored without the full lines
  bool free_classified = false;   // the score counts unclassified six-fours only
  bool still_line = false;        // also the still-onsets line
  // Search settings no builder turns on: the six-four phase sets the pairs
  // in its own copy.
  bool six_four_pairs = false;
  bool kept_rule_prefilter = false;
  bool harm_leap_filter = false;

  // Lines of the fault census and of the run score.
  bool full_lines = false;
  bool tendency_line = false;
  std::vector<std::int64_t> native_intervals;  // the idiom's own intervals
  bool tune_motion_lines = false;
  std::uint8_t hard_line_mode = 0;
  bool mud_trade = false;
  bool careful_lines = false;
  bool members_soft = false;
  bool hidden_heavy = false;
  bool octaves_only = false;
  bool edge_six_fours = false;
  bool edge_rules = false;
  bool single_part_hidden = false;
  bool fourth_fifth_rule = false;
  bool members_root_only = false;
  bool single_part_embellish_exempt = false;
  bool clash_nearest_only = false;
  bool clash_chord_tones_exempt = false;
  bool clash_semitones_only = false;

  // Every field above except `respread_floors`, which stays undeclared.
  static Scope for_cell(const model::Song& song, std::string_view preset, const VlStage& stage);
  // `for_cell` with `respread_floors` declared: true for "basic-triads"
  // placed "both" or "below".
  static Scope for_request(const model::Song& song, std::string_view preset, std::optional<std::string_view> placement,
                           const VlStage& stage);

  // A rule in force: false with its switch off, else its declaration; an
  // undeclared cell with the switch on stops the run.
  bool quartal_rule() const;
  bool relabel_rule() const;
  bool respread_rule() const;
  bool run_relabel_rule() const;

  // The preset declares the doubling contract.
  bool doubling_lines() const { return doubling_contract == true; }

  friend bool operator==(const Scope&, const Scope&) = default;
};

bool careful_ranked_preset(std::string_view preset);
bool still_leaps_style(std::string_view preset);
bool still_line_for(std::string_view preset, const VlStage& stage);
std::uint8_t price_leaps_for(std::string_view preset, const VlStage& stage);
bool smooth_rubs_applies(std::string_view preset, const VlStage& stage);
TuneClashStyle tune_clash_style(std::string_view preset);
std::optional<std::vector<std::int64_t>> tune_clash_consonances(std::string_view preset);

}  // namespace harmony_core::engine::voice_leading_stage::context
