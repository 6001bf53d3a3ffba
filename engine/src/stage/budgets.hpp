#pragma once
// The voice-leading stage's work budgets: four built-in limit tables and the
// operations that size a request's budgets from them. Budgets count work in
// fixed nanosecond prices, never time; all arithmetic is unsigned 64-bit and
// saturating.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "song/model.hpp"
#include "stage/voice_leading_stage.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::voice_leading_stage::budgets {

// The stage table.
struct StageLimits {
  std::vector<std::pair<std::string, std::uint64_t>> terms;    // (unit, ns per unit)
  std::vector<std::pair<std::string, std::uint64_t>> rate_pct;  // (preset, percent)
  std::array<std::uint64_t, 3> ceiling_ns{};                    // standard, relaxed, strict
  std::uint64_t ns_per_no_line = 1;                             // at least 1
  std::uint64_t ns_per_line = 1;                                // at least 1
  std::uint64_t allowance_ns = 0;
  std::uint64_t grow_from_notes = 0;
  std::uint64_t top_ns = 0;
  std::uint64_t max_notes = 0;
  std::uint64_t fallback_pass_ms = 0;
  std::uint64_t fallback_ns_per_candidate = 0;  // as written
};

// The line table: per level the budget left after the allowance, and the
// two prices (each at least 1).
struct LineLimits {
  std::array<std::uint64_t, 3> budget_ns{};
  std::uint64_t ns_per_no_line = 1;
  std::uint64_t ns_per_line = 1;
};

// One row of a too-heavy table.
struct WorkLimit {
  std::string preset;
  std::string placement;
  std::uint64_t voices = 0;
  std::uint64_t w_max = 0;
};

// Budget in ns and the two candidate prices.
struct StageBudget {
  std::uint64_t budget_ns = 0;
  std::uint64_t ns_per_no_line = 0;
  std::uint64_t ns_per_line = 0;
  friend bool operator==(const StageBudget&, const StageBudget&) = default;
};

// The built-in texts and their parsers; a text or key that does not read
// stops the process with the file's or the key's name.
std::string_view stage_limits_text();
std::string_view line_limits_text();
std::string_view leaps_limits_text();
std::string_view strict_limits_text();
StageLimits parse_stage_limits(std::string_view text);
LineLimits parse_line_limits(std::string_view text);
std::vector<WorkLimit> parse_work_limits(std::string_view text, std::string_view file);

// The parsed tables, once per process.
const StageLimits& stage_limits();
const LineLimits& line_limits();
const std::vector<WorkLimit>& leaps_limits();
const std::vector<WorkLimit>& strict_limits();

// min(level, 2).
std::size_t level_index(std::uint8_t level);

std::uint64_t grown_ceiling(std::uint64_t ceiling, std::uint64_t notes, std::uint64_t grow_from_notes,
                            std::uint64_t top);
// 1 plus the positions whose planned chord differs from the one before.
std::uint64_t chord_count(std::span<const model::PlannedChord> chords);

StageBudget stage_budget_from(const StageLimits& limits, std::uint8_t level, std::uint64_t notes,
                              std::uint64_t parts, std::uint64_t chords, const work_count::Counts& counters);
StageBudget stage_budget_counts(std::uint8_t level, std::uint64_t notes, std::uint64_t parts, std::uint64_t chords,
                                const work_count::Counts& counters);
// From the song and this thread's work counters.
StageBudget stage_budget_ns(std::uint8_t level, const model::Song& song);

std::uint64_t headroom_budget(std::uint8_t level, std::uint64_t notes, std::uint64_t budget, std::uint64_t percent);
std::uint64_t top_rate_budget(std::uint8_t level, std::uint64_t notes, std::uint64_t budget, std::uint64_t cap,
                              std::uint64_t spent, std::uint64_t percent);
std::uint64_t rerun_budget(std::uint8_t level, std::uint64_t notes, std::uint64_t budget, std::uint64_t cap,
                           std::uint64_t spent);

// The triple one stage round runs under; reads the stage's spent cost.
StageBudget round_budget(const OracleInput& request, const model::Song& song, const VlStage& stage);
// Line candidates the line-on run of a round may still charge after
// `no_line_charged` no-line candidates.
std::uint64_t line_work_cap(std::uint8_t level, std::uint64_t no_line_charged);
// (budget ns, price per candidate-onset) of the fallback pass.
std::pair<std::uint64_t, std::uint64_t> fallback_pass_budget();

// ---- Level policy gates ----

// Presets whose requested rules level gets a run of its own.
bool rules_setting_cell(std::string_view preset);
bool parallel_allow(const OracleInput& request, const model::Song& song, const VlStage& stage);
bool strict_effort_cap_applies(const OracleInput& request, const model::Song& song, const VlStage& stage);
std::optional<std::uint64_t> leaps_work_max(std::string_view preset, std::uint64_t voices,
                                            std::string_view placement);
std::optional<std::uint64_t> strict_work_max(std::string_view preset, std::uint64_t voices,
                                             std::string_view placement);
// The effort cap of a follow-up run after a first run of `visits` visits.
std::uint64_t follow_up_effort_cap(std::uint64_t visits);
// W = onsets + visits against a row's wMax (W = wMax still runs).
bool too_heavy(std::optional<std::uint64_t> w_max, std::uint64_t onsets, std::uint64_t visits);
bool leap_level_too_heavy(const OracleInput& request, const model::Song& song, std::uint64_t output_voices,
                          std::uint64_t visits);
bool strict_level_too_heavy(const OracleInput& request, const model::Song& song, const VlStage& stage,
                            std::uint64_t visits);
// The still-leaps factor in percent (100 for an unpriced preset).
std::uint64_t leaps_factor(std::string_view preset, const VlStage& stage);

}  // namespace harmony_core::engine::voice_leading_stage::budgets
