/*
 * Takes one level's parts through its passes and phases on a working copy and returns that copy
 * with its report. Two passes come first; the second notes what its accepted moves touched, and
 * that set seeds the convergence passes. The optional phases follow in a fixed order, each
 * starting from the parts as the one before left them, and the relabel checks come last.
 */
#include "stage/level_run.hpp"

#include <algorithm>

#include "stage/enumeration.hpp"
#include "stage/faults.hpp"
#include "song/onsets.hpp"
#include "stage/phases.hpp"
#include "stage/relabel.hpp"
#include "stage/run_setup.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

// The spans view the song's own data, so the song must outlive the result.
LevelSong LevelSong::of(const model::Song& song) {
  LevelSong s;
  s.tune = song.tune;
  s.chords = song.chords;
  s.embellished = song.embellished;
  s.tonic = song.tonic;
  if (song.meter) s.meter = *song.meter;
  return s;
}

std::pair<std::vector<Part>, StageReport> run(const LevelSong& song, std::span<const Part> parts, const Scope& scope,
                                              const VlStage& stage, const rules::SongRules& song_rules) {
  RunSetup setup(song, parts, scope, song_rules, freezes_of(stage));
  rules::RunRules& rules = setup.rules();
  const RunContext& ctx = setup.context();
  const std::vector<Part> input(parts.begin(), parts.end());
  std::vector<Part> work = input;
  StageReport report;
  const std::vector<std::size_t> order = mean_pitch_order(work);
  std::optional<ConvergeReach> reach;
  // Built from the input before a pass changes anything. Without it, nothing is recorded and the
  // convergence passes and all later phases are skipped.
  if (stage.converge_passes) reach = ConvergeReach::make(ctx, input);
  pass_once(ctx, work, scope, order, report, 0, nullptr);
  std::set<std::size_t> revisit;
  PassHooks record;
  record.accept = [&](std::size_t v, std::span<const NoteMove> moves) {
    if (!reach) return;
    // If moves at v = 5 touch 3, 5 and 7, then 3 and 5 are kept and 7 is not.
    for (const std::size_t w : reach->touched(moves)) {
      if (w <= v) revisit.insert(w);
    }
  };
  pass_once(ctx, work, scope, order, report, 1, &record);
  // A copy, so the a2 settings reach the later phases and relabel checks but not the caller's
  // scope.
  Scope working = scope;
  if (reach) {
    converge_passes(ctx, work, scope, order, report, *reach, std::move(revisit), 10, 2);
    if (scope.repair_phase != 0 && scope.seventh_doubled != 0 && scope.full_lines && scope.doubling_lines()) {
      repair_phase(ctx, work, scope, order, report, *reach, 10, 2);
    }
    if (scope.a2_phase != 0) {
      working.aug_second_line = 1;
      working.a2_phase = 1;
      a2_phase(ctx, work, working, order, report, *reach, 10, 2);
    }
    if (stage.third_phase) third_phase(ctx, work, working, order, report, *reach, 10, 2);
    if (working.fp_sixfour_phase) {
      const std::vector<std::string_view> lines = faults::applicable_lines(working);
      if (std::find(lines.begin(), lines.end(), "unclassifiedSixFours") != lines.end()) {
        sixfour_phase(ctx, work, working, order, report, *reach, 10, 2);
      }
    }
  }
  if (rules.risers) report.risers_counts = rules.risers->counters;
  if (rules.quartal) report.quartal_counts = {rules.quartal->refused, rules.quartal->licensed};
  if (working.relabel_rule()) range_safe_relabel(ctx, work, working, report);
  if (working.run_relabel_rule()) run_relabel(ctx, work, working, report);
  return {std::move(work), std::move(report)};
}

}  // namespace harmony_core::engine::voice_leading_stage::search
