/*
 * Runs the repair phases, each a convergence limited to windows that still show one kind of fault.
 * A phase supplies a target test and a scope; the shared frame picks the windows from the parts as
 * they stand, converges over them and stores the outcome in the phase's slot. The run's own
 * convergence counters are put back afterwards, while accepted moves stay in the parts and in the
 * report's totals.
 */
#include "stage/phases.hpp"

#include <functional>

#include "stage/census.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

namespace {

using Target = std::function<bool(std::size_t window, Range range)>;

// The frame every phase shares: choose the windows, converge over them with
// the phase's scope, and keep the run's own convergence counters.
void run_phase(const RunContext& run, std::vector<Part>& parts, const Scope& phase_scope,
               std::span<const std::size_t> order, StageReport& report, const ConvergeReach& reach,
               std::uint64_t limit, std::uint64_t base, std::optional<PhaseReport>& slot, const Target& target,
               bool third) {
  // After an unconverged run the phase is skipped, and its slot holds a report with ran false
  // rather than staying empty.
  if (report.unconverged) {
    slot = PhaseReport{};
    return;
  }
  if (third) report.third_active = true;
  std::set<std::size_t> windows;
  for (std::size_t w = 0; w < reach.ranges.size(); ++w) {
    if (reach.ranges[w] && target(w, *reach.ranges[w])) windows.insert(w);
  }
  // Passes restart from 0 for the phase, but visits keep counting, so earlier visits use up part
  // of the effort cap. The phase's share is the difference: 40 visits before and 55 after give 15,
  // and 40 is restored.
  const std::uint64_t passes = report.converge_passes;
  const std::uint64_t visits = report.converge_visits;
  const std::uint64_t changes = report.converge_changes;
  const bool unconverged = report.unconverged;
  report.converge_passes = 0;
  report.unconverged = false;
  report.risen_lines.clear();
  const std::size_t targets = windows.size();
  // Pass numbers continue after the run's own passes: a base of 1 with 3 passes done starts the
  // phase at 4.
  converge_passes(run, parts, phase_scope, order, report, reach, std::move(windows), limit, base + passes);
  PhaseReport r;
  r.risen_lines = std::move(report.risen_lines);
  report.risen_lines.clear();
  r.target_windows = targets;
  r.passes = report.converge_passes;
  r.visits = report.converge_visits - visits;
  r.changes = report.converge_changes - changes;
  r.ran = true;
  r.unconverged = report.unconverged;
  // visit_capped is not restored, so once a phase reaches the cap, later convergences on this
  // report return at once.
  report.converge_passes = passes;
  report.converge_visits = visits;
  report.converge_changes = changes;
  report.unconverged = unconverged;
  if (third) report.third_active = false;
  slot = std::move(r);
}

faults::Faults full_over(const RunContext& run, std::span<const Part> parts, const Scope& scope, Range r) {
  return faults::faults(run, parts, scope, r.first, r.second);
}

}  // namespace

void repair_phase(const RunContext& run, std::vector<Part>& parts, const Scope& scope,
                  std::span<const std::size_t> order, StageReport& report, const ConvergeReach& reach,
                  std::uint64_t limit, std::uint64_t base) {
  // The clause is set only for the convergence; the target test below still counts with the run's
  // own scope.
  Scope exempt = scope;
  exempt.doubling_clause = 1;
  const Target doubled = [&](std::size_t, Range range) {
    // Faults are counted one onset at a time, and the first onset with a doubled tone selects the
    // window.
    for (std::size_t t = range.first; t <= range.second; ++t) {
      const faults::Faults f = full_over(run, parts, scope, {t, t});
      if (f.leadingToneDoubled > 0 || f.chordalSeventhDoubled > 0) return true;
    }
    return false;
  };
  run_phase(run, parts, exempt, order, report, reach, limit, base, report.repair_report, doubled, false);
}

void a2_phase(const RunContext& run, std::vector<Part>& parts, const Scope& scope, std::span<const std::size_t> order,
              StageReport& report, const ConvergeReach& reach, std::uint64_t limit, std::uint64_t base) {
  const Target seconds = [&](std::size_t, Range r) { return full_over(run, parts, scope, r).augmentedSeconds > 0; };
  run_phase(run, parts, scope, order, report, reach, limit, base, report.aug_second_report, seconds, false);
}

void third_phase(const RunContext& run, std::vector<Part>& parts, const Scope& scope,
                 std::span<const std::size_t> order, StageReport& report, const ConvergeReach& reach,
                 std::uint64_t limit, std::uint64_t base) {
  const Target thirds = [&](std::size_t, Range r) { return full_over(run, parts, scope, r).thirds > 0; };
  // The last argument turns on third_active for the convergence, which makes record_risen log
  // accepted candidates even without the doubling clause.
  run_phase(run, parts, scope, order, report, reach, limit, base, report.third_report, thirds, true);
}

void sixfour_phase(const RunContext& run, std::vector<Part>& parts, const Scope& scope,
                   std::span<const std::size_t> order, StageReport& report, const ConvergeReach& reach,
                   std::uint64_t limit, std::uint64_t base) {
  // The copied scope serves both the target count and the passes, where it adds the pair
  // candidates and drops those that add a leap over an octave.
  Scope pairs = scope;
  pairs.six_four_pairs = true;
  const Target six_fours = [&](std::size_t, Range r) {
    return full_over(run, parts, pairs, r).unclassifiedSixFours > 0;
  };
  run_phase(run, parts, pairs, order, report, reach, limit, base, report.six_four_report, six_fours, false);
}

}  // namespace harmony_core::engine::voice_leading_stage::search
