/*
 * Runs one voice-leading round over an output: it copies the voices into parts, has the ladder
 * settle their pitches, and writes the result back by voice and note index. apply_once drives this
 * in a fixed order: reset, song, budget, ties, settling, polish, re-tie, write-back, merge. The
 * capped paths settle on copies of the output, and only the copy that is adopted replaces it. Cost
 * and polish moves are kept per thread, so a caller reads them on the thread that ran the round.
 */
#include "stage/round.hpp"

#include <optional>
#include <utility>

#include "request/input_adapter.hpp"
#include "stage/budgets.hpp"
#include "stage/cells.hpp"
#include "stage/confirmed.hpp"
#include "stage/held_spans.hpp"
#include "song/onsets.hpp"
#include "stage/polish.hpp"
#include "stage/rules.hpp"
#include "stage/run_setup.hpp"
#include "stage/search.hpp"
#include "stage/settle.hpp"
#include "stage/song.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::voice_leading_stage {

namespace {

using model::Part;
using output_adapter_types::OracleOutputHashed;

thread_local StageCost LAST_STAGE_COST;
thread_local std::uint64_t LAST_POLISH_MOVES = 0;

using search::JudgedView;

}  // namespace

StageCost last_stage_cost() { return LAST_STAGE_COST; }
void set_last_stage_cost(const StageCost& cost) { LAST_STAGE_COST = cost; }
std::uint64_t last_polish_moves() { return LAST_POLISH_MOVES; }

// A limit of 0 means no limit. A voice with exactly max_notes notes still passes; one more makes
// the result true.
bool voices_over_note_limit(const OracleOutputHashed& output) {
  const std::uint64_t max_notes = budgets::stage_limits().max_notes;
  for (const auto& voice : output.voices) {
    if (max_notes != 0 && voice.notes.size() > max_notes) return true;
  }
  return false;
}

std::vector<Part> stage_parts(const OracleOutputHashed& output) {
  std::vector<Part> parts;
  for (const auto& voice : output.voices) {
    Part part;
    for (const auto& note : voice.notes) part.push_back({note.pitch, note.start, note.duration});
    parts.push_back(std::move(part));
  }
  return parts;
}

void write_pitches(OracleOutputHashed& output, const std::vector<Part>& parts) {
  for (std::size_t i = 0; i < std::min(output.voices.size(), parts.size()); ++i) {
    auto& notes = output.voices[i].notes;
    for (std::size_t j = 0; j < std::min(notes.size(), parts[i].size()); ++j) notes[j].pitch = parts[i][j].pitch;
  }
}

bool apply_once(const OracleInput& request, OracleOutputHashed& output, const VlStage& stage,
                const std::vector<tier2_types::ChordState>& chord_states) {
  // Cleared before any return, so a round that ends early reports zeros rather than the figures of
  // the round before it.
  LAST_STAGE_COST = {};
  LAST_POLISH_MOVES = 0;
  confirmed::fast_reset(stage.confirmed_fast);
  confirmed::reach_reset(stage.confirmed_reach);
  const VlStage resolved = resolve_for_cell(request, stage);
  const std::optional<model::Song> song = context::song(request, output.chordPitchClassesByPosition,
                                                        output.chordRoots, output.chordQualities,
                                                        resolved.engine_split);
  if (!song || !song->served) return false;
  budgets::StageBudget budget;
  // Stays without effect unless stage_cap is set; the paths below that use the budget all test
  // that flag first.
  if (resolved.stage_cap) {
    budget = budgets::round_budget(request, *song, resolved);
    // Voices far longer than the tune would cost the search work its budget
    // does not count: the tune's note limit holds for every voice too.
    if (voices_over_note_limit(output)) budget.budget_ns = 0;
    // A zero budget counts as a handled round: the notes stay as they came, the cost is marked
    // capped and the result is true, unlike the false returned when there is no song.
    if (budget.budget_ns == 0) {
      LAST_STAGE_COST = {0, 0, true};
      output.stageFallback = "no budget";
      return true;
    }
  }
  std::vector<Part> parts = stage_parts(output);
  // The pitches to return to if the stage hits its work cap.
  const std::vector<Part> input = parts;
  std::optional<context::Scope> ties_scope;
  if (resolved.held_hold && held::held_applies(request)) ties_scope = ladder::run_scope(request, *song, resolved);
  // Holds the ties in place while the ladder and the polish run; it has to outlive both, and is
  // reset only after held::take() or when the round gives up its work.
  std::optional<held::TiesInstalled> installed;
  if (ties_scope) {
    const rules::SongRules tie_rules =
        rules::SongRules::for_request(request, output, song->tune.size(), resolved, chord_states);
    const JudgedView view(*song, parts, *ties_scope, tie_rules);
    held::Ties ties = held::tie_full(*song, view.view(), parts, *ties_scope, resolved.held_hold_2);
    installed.emplace(std::move(ties));
  }
  const rules::SongRules song_rules =
      rules::SongRules::for_request(request, output, song->tune.size(), resolved, chord_states);
  std::vector<Part> settled;
  bool input_kept = false;
  // Falls back to the input pitches and sets input_kept, which makes the code below skip the
  // polish.
  auto capped_stage = [&] {
    output.stageFallback = "work cap: before the stage";
    settled = input;
    input_kept = true;
  };
  const bool line_cap = line_work_cap_applies(request, resolved);
  VlStage line_off = resolved;
  line_off.line_cap_on = false;
  // Two passes share one budget: the first without the line, the second with it on what is left.
  // With a budget of 100 and a first pass costing 60, the second may spend 40; if it costs 30, 90
  // is charged. Should the second pass hit its cap, the first result stands, so the cost is not
  // marked capped and only lineFallback is set.
  if (resolved.stage_cap && line_cap) {
    OracleOutputHashed first = output;
    search::cost_start(budget.budget_ns, budget.ns_per_no_line, budget.ns_per_line);
    std::vector<Part> first_parts = ladder::settle_all(request, first, line_off, *song, parts, song_rules);
    const auto [c1, capped] = search::cost_finish();
    if (capped) {
      LAST_STAGE_COST = {budget.budget_ns, c1, true};
      capped_stage();
    } else if (c1 < budget.budget_ns) {
      OracleOutputHashed second = output;
      search::cost_start(budget.budget_ns - c1, budget.ns_per_no_line, budget.ns_per_line);
      std::vector<Part> second_parts = ladder::settle_all(request, second, resolved, *song, parts, song_rules);
      const auto [c2, capped2] = search::cost_finish();
      LAST_STAGE_COST = {budget.budget_ns, search::sat_add(c1, c2), false};
      if (!capped2) {
        output = std::move(second);
        settled = std::move(second_parts);
      } else {
        output = std::move(first);
        settled = std::move(first_parts);
        output.lineFallback = "work cap";
      }
    } else {
      // The first pass finished but used the whole budget, so nothing remains for a pass with the
      // line.
      LAST_STAGE_COST = {budget.budget_ns, c1, false};
      output = std::move(first);
      settled = std::move(first_parts);
      output.lineFallback = "work cap";
    }
  } else if (resolved.stage_cap) {
    OracleOutputHashed copy = output;
    search::cost_start(budget.budget_ns, budget.ns_per_no_line, budget.ns_per_line);
    std::vector<Part> result = ladder::settle_all(request, copy, resolved, *song, parts, song_rules);
    const auto [cost, capped] = search::cost_finish();
    LAST_STAGE_COST = {budget.budget_ns, cost, capped};
    if (capped) {
      capped_stage();
    } else {
      output = std::move(copy);
      settled = std::move(result);
    }
  } else if (line_cap) {
    OracleOutputHashed first = output;
    // This pass is only measured: its work count is read and its cap flag is not.
    search::work_start(0);
    std::vector<Part> first_parts = ladder::settle_all(request, first, line_off, *song, parts, song_rules);
    const std::uint64_t w0 = search::work_finish().first;
    const budgets::LineLimits& line = budgets::line_limits();
    const std::uint64_t ceiling = line.budget_ns[budgets::level_index(request.rulesLevel.value_or(0))];
    const std::uint64_t spent = search::sat_mul(w0, line.ns_per_no_line);
    // Compared before subtracting, because the unsigned difference would wrap when the first pass
    // spent more than the ceiling.
    const std::uint64_t room = ceiling > spent ? ceiling - spent : 0;
    bool line_on = false;
    // Room for at least one unit of work is required, otherwise the division would pass 0 to
    // work_start, as the measuring pass above does. With a ceiling of 1000, 300 units at 2 leave
    // 400, so a line price of 50 allows 8 units.
    if (room >= line.ns_per_line) {
      OracleOutputHashed second = output;
      search::work_start(room / line.ns_per_line);
      std::vector<Part> second_parts = ladder::settle_all(request, second, resolved, *song, parts, song_rules);
      if (!search::work_finish().second) {
        output = std::move(second);
        settled = std::move(second_parts);
        line_on = true;
      }
    }
    if (!line_on) {
      output = std::move(first);
      settled = std::move(first_parts);
      output.lineFallback = "work cap";
    }
  } else {
    settled = ladder::settle_all(request, output, resolved, *song, parts, song_rules);
  }
  // With ties in place, a capped round drops them without re-tying or merging. Without ties it
  // falls through, and the write-back puts the same input pitches in again.
  if (input_kept && ties_scope) {
    installed.reset();
    write_pitches(output, input);
    return true;
  }
  if (!input_kept && (resolved.tie_shadow || resolved.tie_complete || resolved.tie_top)) {
    // Reads the fallback flags of the adopted output, so it must come after the chosen copy has
    // been moved in.
    const context::Scope scope = ladder::shipping_scope(request, output.leapsFallback.has_value(),
                                                        output.rulesFallback.has_value(), resolved, *song);
    const search::PolishTerms terms{resolved.tie_shadow, resolved.tie_complete, resolved.tie_top};
    LAST_POLISH_MOVES = search::polish_run(search::LevelSong::of(*song), parts, settled, scope, resolved, song_rules,
                                           terms);
  }
  // Taken before the reset, while the ties are still installed.
  std::optional<held::Ties> ties = held::take();
  installed.reset();
  if (ties && ties_scope) {
    const JudgedView view(*song, settled, *ties_scope, song_rules);
    // The ties were worked out on the input pitches, so they are gone over again against the
    // settled ones.
    held::retie(*song, view.view(), settled, *ties_scope, *ties);
  }
  // Pitches are matched by note index, so they go in while the voices still have the notes the
  // parts were built from, before the ties are merged.
  write_pitches(output, settled);
  if (ties) held::merge(output.voices, *ties);
  return true;
}

}  // namespace harmony_core::engine::voice_leading_stage
