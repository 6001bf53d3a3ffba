/*
 * Reduces a request to a cell of preset, placement, voice count and pace, and decides from it
 * which guards and rules of the stage hold for that request. cell_of builds the cell, and most
 * table-backed predicates pass it with a constant table to in_cells. resolve_for_cell combines
 * these answers with the stage's switches and returns an adjusted copy. Other gates test presets,
 * levels or part counts directly. The code keeps no mutable state of its own, so its predicates
 * can be called in any order.
 */
#include "stage/cells.hpp"

#include <array>
#include <initializer_list>
#include <span>

#include "request/closeness_semantics.hpp"
#include "request/input_adapter.hpp"
#include "stage/idiom.hpp"

namespace harmony_core::engine::voice_leading_stage {

namespace {

// Pace bits of a table row.
constexpr std::uint8_t kBusy = 1;
constexpr std::uint8_t kModerate = 2;
constexpr std::uint8_t kHeld = 4;
// The three paces are separate bits, so a row can hold any mix of them; this one is 1 + 2 + 4 = 7.
constexpr std::uint8_t kEveryPace = kBusy | kModerate | kHeld;

// One row per listed placement; `placement` "*" stands for "above", "below"
// and "both".
struct Row {
  std::string_view preset;
  std::string_view placement;
  std::int64_t voices;
  // Mask of the paces the row covers. kModerate | kHeld is 6, so a held request (4) matches and a
  // busy one (1) does not.
  std::uint8_t paces;
};

// Cells where the hop guard is dropped, but only when the stage also sets hop_scope.
constexpr std::array<Row, 4> kHopOff = {{
    {"basic-triads", "above", 3, kModerate | kHeld},
    {"gospel-voicings", "above", 2, kBusy | kHeld},
    {"gospel-voicings", "below", 2, kBusy | kHeld},
    {"smooth-pop-chords", "above", 2, kEveryPace},
}};

// This table also feeds guarded_cell, so a new row here can switch on the contrary, tritone and
// windows flags for that cell as well as the frozen sweep.
constexpr std::array<Row, 13> kFrozenSweep = {{
    {"basic-triads", "above", 2, kEveryPace},
    {"basic-triads", "both", 2, kEveryPace},
    {"basic-triads", "above", 3, kEveryPace},
    {"basic-triads", "below", 3, kModerate | kHeld},
    {"basic-triads", "both", 3, kHeld},
    {"close-harmony", "above", 2, kHeld},
    {"close-harmony", "below", 3, kHeld},
    {"gospel-voicings", "above", 2, kBusy},
    {"gospel-voicings", "above", 3, kHeld},
    {"quartal-voicings", "below", 1, kEveryPace},
    {"quartal-voicings", "above", 2, kHeld},
    {"smooth-pop-chords", "above", 2, kHeld},
    {"smooth-pop-chords", "both", 3, kHeld},
}};

// Row order does not matter, since a lookup only asks whether some row matches. A cell left out
// here can still get the fifths rule through the stage's unconditional fifths_rule.
constexpr std::array<Row, 15> kFifthsScoped = {{
    {"basic-triads", "*", 2, kEveryPace},
    {"basic-triads", "*", 3, kEveryPace},
    {"close-harmony", "below", 2, kModerate | kHeld},
    {"close-harmony", "both", 3, kModerate | kHeld},
    {"four-part-satb", "*", 2, kEveryPace},
    {"four-part-satb", "*", 3, kEveryPace},
    {"gospel-voicings", "*", 2, kEveryPace},
    {"gospel-voicings", "both", 3, kHeld},
    {"quartal-voicings", "both", 2, kEveryPace},
    {"quartal-voicings", "above", 3, kEveryPace},
    {"quartal-voicings", "both", 3, kEveryPace},
    {"smooth-pop-chords", "above", 2, kEveryPace},
    {"smooth-pop-chords", "above", 3, kEveryPace},
    {"smooth-pop-chords", "below", 3, kBusy},
    {"smooth-pop-chords", "both", 3, kEveryPace},
}};

constexpr std::array<Row, 16> kCollapseScoped = {{
    {"basic-triads", "above", 2, kBusy},
    {"basic-triads", "below", 2, kEveryPace},
    {"basic-triads", "both", 2, kEveryPace},
    {"basic-triads", "both", 3, kBusy},
    {"close-harmony", "above", 3, kEveryPace},
    {"four-part-satb", "*", 2, kEveryPace},
    {"gospel-voicings", "above", 2, kEveryPace},
    {"gospel-voicings", "below", 2, kBusy},
    {"gospel-voicings", "both", 3, kEveryPace},
    {"quartal-voicings", "below", 2, kModerate | kHeld},
    {"quartal-voicings", "both", 2, kModerate | kHeld},
    {"quartal-voicings", "above", 3, kEveryPace},
    {"quartal-voicings", "both", 3, kEveryPace},
    {"smooth-pop-chords", "above", 2, kBusy | kModerate},
    {"smooth-pop-chords", "below", 3, kBusy | kModerate},
    {"smooth-pop-chords", "both", 3, kBusy | kModerate},
}};

// The static table has no pace.
constexpr std::array<Row, 16> kStatic = {{
    {"basic-triads", "above", 2, kEveryPace},
    {"close-harmony", "above", 2, kEveryPace},
    {"close-harmony", "below", 2, kEveryPace},
    {"close-harmony", "both", 2, kEveryPace},
    {"close-harmony", "above", 3, kEveryPace},
    {"close-harmony", "both", 3, kEveryPace},
    {"four-part-satb", "above", 2, kEveryPace},
    {"four-part-satb", "below", 2, kEveryPace},
    {"four-part-satb", "both", 2, kEveryPace},
    {"gospel-voicings", "both", 3, kEveryPace},
    {"quartal-voicings", "above", 2, kEveryPace},
    {"quartal-voicings", "below", 2, kEveryPace},
    {"quartal-voicings", "both", 2, kEveryPace},
    {"quartal-voicings", "below", 3, kEveryPace},
    {"smooth-pop-chords", "above", 3, kEveryPace},
    {"smooth-pop-chords", "below", 3, kEveryPace},
}};

// An unknown pace gives 0, which shares no bit with a row, so such a request misses even the
// kEveryPace rows.
std::uint8_t pace_bit(std::string_view pace) {
  if (pace == "busy") return kBusy;
  if (pace == "moderate") return kModerate;
  if (pace == "held") return kHeld;
  return 0;
}

bool placement_matches(std::string_view row, std::string_view placement) {
  if (row == "*") return placement == "above" || placement == "below" || placement == "both";
  return row == placement;
}

// A row matches only when preset, placement, voice count and pace all agree. A request without a
// placement matches nothing, not even a "*" row.
bool in_cells(const Cell& cell, std::span<const Row> table) {
  if (!cell.placement) return false;
  const std::uint8_t pace = pace_bit(cell.pace);
  for (const Row& row : table) {
    if (row.preset == cell.preset && placement_matches(row.placement, *cell.placement) &&
        row.voices == cell.voices && (row.paces & pace) != 0)
      return true;
  }
  return false;
}

bool is_one_of(std::string_view preset, std::initializer_list<std::string_view> presets) {
  for (const std::string_view p : presets) {
    if (preset == p) return true;
  }
  return false;
}

}  // namespace

Cell cell_of(const OracleInput& request) {
  Cell cell;
  cell.preset = request.preset;
  if (request.placement) cell.placement = *request.placement;
  cell.voices = rounded_voice_count(request.voiceCount);
  // An explicit pace wins. Without one, heldChordRhythm chooses between held and busy, and an
  // unset flag counts as busy, so "moderate" can only come from harmonicPace.
  if (request.harmonicPace)
    cell.pace = *request.harmonicPace;
  else
    cell.pace = request.heldChordRhythm.value_or(false) ? "held" : "busy";
  return cell;
}

bool stage_applies_to(const OracleInput& request) { return idiom::declaration(request.preset) < 2; }

bool hop_off_cell(const OracleInput& request) { return in_cells(cell_of(request), kHopOff); }
bool frozen_sweep_cell(const OracleInput& request) { return in_cells(cell_of(request), kFrozenSweep); }
bool fifths_scoped_cell(const OracleInput& request) { return in_cells(cell_of(request), kFifthsScoped); }
bool collapse_scoped_cell(const OracleInput& request) { return in_cells(cell_of(request), kCollapseScoped); }

// Union of three tables; the hop-off and static tables take no part. Busy basic-triads with 3
// voices below misses the frozen sweep row (mask 6) but matches the "*" row of the fifths table,
// so it is guarded.
bool guarded_cell(const OracleInput& request) {
  return frozen_sweep_cell(request) || fifths_scoped_cell(request) || collapse_scoped_cell(request);
}

// The flag adds one cell the table lacks: basic-triads above with 3 voices, listed there only with
// 2.
bool static_scoped_cell(const OracleInput& request, bool also_basic_triads_above) {
  const Cell cell = cell_of(request);
  if (also_basic_triads_above && cell.preset == "basic-triads" && cell.voices == 3 && cell.placement == "above")
    return true;
  if (!cell.placement) return false;
  // Compared by hand because pace must not count: in_cells would reject a request whose pace is
  // unknown. Placement is compared literally here, so a "*" row in this table would not act as a
  // wildcard.
  for (const Row& row : kStatic) {
    if (row.preset == cell.preset && row.voices == cell.voices && row.placement == *cell.placement) return true;
  }
  return false;
}

// An absent placement compares unequal to "above", so no separate check is needed.
bool cm_above_cell(const OracleInput& request) {
  return request.preset == "counterpoint" && rounded_voice_count(request.voiceCount) == 1 &&
         request.placement == "above";
}

bool cm_below_cell(const OracleInput& request) {
  return request.preset == "counterpoint" && rounded_voice_count(request.voiceCount) == 1 &&
         request.placement == "below";
}

bool chorale_lines_cell(std::string_view preset) {
  return is_one_of(preset, {"four-part-satb", "basic-triads", "counterpoint"});
}

bool cross_wide_scoped_cell(const OracleInput& request) {
  if (!request.placement) return false;
  const std::int64_t voices = rounded_voice_count(request.voiceCount);
  const std::string& placement = *request.placement;
  if (request.preset == "close-harmony") return voices == 3 && placement == "both";
  if (request.preset == "quartal-voicings")
    return voices == 3 && (placement == "above" || placement == "below" || placement == "both");
  return false;
}

bool pop_parallel_avoid_cell(std::string_view preset, std::size_t parts) {
  return is_one_of(preset, {"quartal-voicings", "close-harmony"}) && (parts == 2 || parts == 3);
}

bool no_new_cross_applies(std::string_view preset, std::uint8_t rules_level, std::uint8_t leap_policy,
                          std::uint8_t parallel_policy) {
  return rules_level == 0 && leap_policy == 0 && parallel_policy == 0 &&
         is_one_of(preset, {"gospel-voicings", "smooth-pop-chords"});
}

// Widens no_new_cross_applies by two presets when cross_wide is set; the three policy values must
// still all be 0.
bool no_new_cross_applies_wide(std::string_view preset, std::uint8_t rules_level, std::uint8_t leap_policy,
                               std::uint8_t parallel_policy, bool cross_wide) {
  if (no_new_cross_applies(preset, rules_level, leap_policy, parallel_policy)) return true;
  return cross_wide && rules_level == 0 && leap_policy == 0 && parallel_policy == 0 &&
         is_one_of(preset, {"close-harmony", "quartal-voicings"});
}

bool line_work_cap_applies(const OracleInput& request, const VlStage& stage) {
  return stage.line_cap_on && stage.line_cap_cell_on && is_one_of(request.preset, {"quartal-voicings", "close-harmony"});
}

// Going through cell_of means a minor request with no explicit pace but a held chord rhythm also
// qualifies.
bool cross_relation_applies(const OracleInput& request) {
  const std::string_view pace = cell_of(request).pace;
  return request.isMinor && (pace == "moderate" || pace == "held");
}

// Returns 1 for "hug", 2 for "roomy" and 0 for no direction, which also covers other presets and
// requests without advanced shaping.
std::uint8_t closeness_dir(const OracleInput& request) {
  if (request.preset != "smooth-pop-chords" && request.preset != "basic-triads") return 0;
  if (!request.advancedShaping) return 0;
  const std::string_view level =
      closeness_semantics::resolve_shared_closeness_ui_level(&request.advancedShaping->shared);
  if (level == "hug") return 1;
  if (level == "roomy") return 2;
  return 0;
}

// Conditions read the incoming stage, not the copy being changed, so one adjusted field cannot
// influence another. Fields not assigned here pass through unchanged.
VlStage resolve_for_cell(const OracleInput& request, const VlStage& stage) {
  VlStage s = stage;
  const std::int64_t voices = rounded_voice_count(request.voiceCount);
  const std::string& preset = request.preset;
  s.closeness_dir = stage.closeness_keep ? closeness_dir(request) : std::uint8_t{0};
  s.leap_guard = stage.leap_guard && preset == "quartal-voicings" && (voices == 2 || voices == 3);
  s.cross_relation = stage.cross_relation && cross_relation_applies(request);
  // The unconditional switch wins outright; the four-part-satb exemption blocks only the scoped
  // route.
  s.fifths_rule = stage.fifths_rule || (stage.fifths_scoped && !(stage.fp_fifths_exempt && preset == "four-part-satb") &&
                                        fifths_scoped_cell(request));
  s.collapse_rule = stage.collapse_rule || (stage.collapse_scoped && collapse_scoped_cell(request));
  s.static_rule = stage.static_rule || (stage.static_scoped && static_scoped_cell(request, false));
  // The table lookups are skipped when none of the four switches is on.
  const bool guarded = (stage.frozen_sweep || stage.contrary_scoped || stage.tritone_scoped || stage.windows_scoped) &&
                       guarded_cell(request);
  s.frozen_sweep = stage.frozen_sweep && guarded;
  s.contrary_scoped = stage.contrary_scoped && guarded;
  s.tritone_scoped = stage.tritone_scoped && guarded;
  s.windows_scoped = stage.windows_scoped && guarded;
  // Without hop_scope the guard stays on in every cell. With it, gospel-voicings above with 2
  // voices (mask 5) loses the guard when busy (5 & 1 = 1) but keeps it when moderate (5 & 2 = 0).
  s.hop_guard = stage.hop_guard && !(stage.hop_scope && hop_off_cell(request));
  s.sev7_guard = stage.sev7_guard && preset == "quartal-voicings";
  s.fp_overlap = stage.fp_overlap && preset == "four-part-satb";
  return s;
}

}  // namespace harmony_core::engine::voice_leading_stage
