/*
 * Improves the harmony parts window by window, a window being the notes struck at one tune onset.
 * For each window a pass counts the faults over the surrounding onsets, lists candidate moves,
 * filters them and writes the best one into the parts at once, so later windows are judged on the
 * changed notes. The convergence repeats such passes over a shrinking or growing set of windows:
 * the accept hook asks the reach which windows a move may affect and queues those. The pass and
 * the convergence share the report, whose accepted count tells the convergence whether a pass
 * changed anything.
 */
#include "stage/passes.hpp"

#include <algorithm>
#include <cmath>

#include "stage/census.hpp"
#include "stage/choice.hpp"
#include "stage/enumeration.hpp"
#include "stage/held.hpp"
#include "stage/rules.hpp"
#include "stage/search.hpp"
#include "stage/thread_room.hpp"
#include "stage/vertical_measures.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

namespace {

faults::Faults census_of(const RunContext& run, std::span<const Part> parts, const Scope& scope, Range r) {
  return faults::faults_lean(run, parts, scope, r.first, r.second, !scope.full_lines);
}

// The lines an accepted candidate raised, when the candidate is logged;
// `changed` holds the candidate's moves. Its census is counted only where the
// doubling clause asks for it.
void record_risen(const RunContext& run, std::span<const Part> changed, const Scope& scope, const WindowVisit& visit,
                  std::size_t v, StageReport& report) {
  // Without the doubling clause only the third phase, which sets third_active, and the marked
  // augmented-second setting are logged. With the clause, a candidate is logged when it would not
  // have been admitted without it.
  const bool phase_mark = report.third_active || (scope.aug_second_line != 0 && scope.a2_phase == 1);
  const bool logged = scope.doubling_clause == 0
                          ? phase_mark
                          : !census_of(run, changed, scope, visit.range).admitted_without_clause(visit.census, scope);
  if (!logged) return;
  const faults::Faults full = faults::faults(run, changed, scope, visit.range.first, visit.range.second);
  std::vector<std::string_view> risen;
  faults::applicable_lines_iter(scope, [&](std::string_view line) {
    if (full.get(line) > visit.census.get(line)) risen.push_back(line);
    return true;
  });
  report.risen_lines.emplace_back(v, std::move(risen));
}

}  // namespace

// Each entry carries the note's present pitch, so the window is itself a list of moves that
// changes nothing. It is empty for an onset past the tune or one where no part strikes a note.
Moves window_at(const RunContext& run, std::span<const Part> parts, std::size_t v) {
  Moves w;
  if (v >= run.tune.size()) return w;
  const double t = run.tune[v].start;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    for (std::size_t k = 0; k < parts[p].size(); ++k) {
      if (std::fabs(parts[p][k].start - t) < 1e-9) {
        w.push_back({p, k, parts[p][k].pitch});
        break;
      }
    }
  }
  return w;
}

namespace {

// comparison_range for a tune whose starts_ascend answer is `ascending`.
Range comparison_range_of(const RunContext& run, std::span<const Part> parts, std::size_t v,
                          std::span<const NoteMove> moves, bool ascending) {
  const std::size_t n = run.tune.size();
  // The range starts two onsets before v and ends two after the last onset a moved note covers,
  // clipped to the tune. With 10 onsets, v = 5 and a moved note covering 5 to 6, it is 3 to 8.
  std::size_t first = v < 2 ? 0 : v - 2;
  std::size_t furthest = v;
  const auto span_of = [&](const StageNote& note) {
    return ascending ? onset_span_ascending(run, note) : onset_span(run, note);
  };
  for (const NoteMove& m : moves) {
    const auto span = span_of(moved_note(parts, m));
    furthest = std::max(furthest, span ? span->second : v);
  }
  std::size_t last = std::min(n == 0 ? 0 : n - 1, furthest + 2);
  // The two notes before and after each moved note widen the range further, since a long neighbour
  // can reach past the two-onset margin: in a range of 3 to 8, a following note held to onset 9
  // makes it 3 to 9. The range never shrinks here.
  for (const NoteMove& m : moves) {
    const Part& part = parts[m.part];
    for (const std::size_t back : {std::size_t{1}, std::size_t{2}}) {
      if (m.note >= back) {
        if (const auto s = span_of(part[m.note - back])) first = std::min(first, s->first);
      }
      if (m.note + back < part.size()) {
        if (const auto s = span_of(part[m.note + back])) last = std::max(last, std::min(s->second, n - 1));
      }
    }
  }
  return {first, last};
}

}  // namespace

Range comparison_range(const RunContext& run, std::span<const Part> parts, std::size_t v,
                       std::span<const NoteMove> moves) {
  return comparison_range_of(run, parts, v, moves, starts_ascend(run));
}

std::optional<WindowVisit> visit_setup(const RunContext& run, std::span<const Part> parts, const Scope& scope,
                                       std::size_t v) {
  Moves window = window_at(run, parts, v);
  if (window.empty()) return std::nullopt;
  const Range range = comparison_range(run, parts, v, window);
  faults::Faults census = census_of(run, parts, scope, range);
  return WindowVisit{std::move(window), range, census};
}

// Built from the run's input and kept while pitches change: the moves leave starts and durations
// alone, and the onset spans rest on those. The entry of ranges at index w belongs to onset w, so
// an onset without struck notes still gets an empty entry.
ConvergeReach ConvergeReach::make(const RunContext& run, std::span<const Part> input) {
  ConvergeReach reach;
  // The tune is asked once whether its starts ascend, not once per window.
  const bool ascending = starts_ascend(run);
  for (std::size_t v = 0; v < run.tune.size(); ++v) {
    const Moves w = window_at(run, input, v);
    if (w.empty()) reach.ranges.emplace_back(std::nullopt);
    else reach.ranges.emplace_back(comparison_range_of(run, input, v, w, ascending));
  }
  for (const Part& part : input) {
    std::vector<std::optional<Range>> spans;
    for (const StageNote& note : part) spans.push_back(ascending ? onset_span_ascending(run, note) : onset_span(run, note));
    reach.spans.push_back(std::move(spans));
  }
  return reach;
}

// Takes the spans of each moved note and its two neighbours on either side, then picks the windows
// whose range overlaps one of them. Both ends are inclusive, so a window over 3 to 8 is touched by
// a span of 8 to 9. The result is ascending and free of repeats.
std::vector<std::size_t> ConvergeReach::touched(std::span<const NoteMove> moves) const {
  std::vector<Range> collected;
  for (const NoteMove& m : moves) {
    // An empty part must be skipped here, because part.size() - 1 below would wrap around.
    if (m.part >= spans.size() || spans[m.part].empty()) continue;
    const auto& part = spans[m.part];
    const std::size_t lo = m.note >= 2 ? m.note - 2 : 0;
    const std::size_t hi = std::min(m.note + 2, part.size() - 1);
    for (std::size_t k = lo; k <= hi; ++k) {
      if (part[k]) collected.push_back(*part[k]);
    }
  }
  std::vector<std::size_t> out;
  for (std::size_t w = 0; w < ranges.size(); ++w) {
    if (!ranges[w]) continue;
    const std::size_t first = ranges[w]->first;
    const std::size_t last = ranges[w]->second;
    if (std::any_of(collected.begin(), collected.end(), [&](const Range& s) { return last >= s.first && s.second >= first; })) {
      out.push_back(w);
    }
  }
  return out;
}

void pass_once(const RunContext& run, std::vector<Part>& parts, const Scope& scope, std::span<const std::size_t> order,
               StageReport& report, std::uint64_t pass, const PassHooks* hooks) {
  const bool ties = held::present();
  const bool clash_line = scope.clash_consonances.has_value();
  // The candidate lists and the filters' parts keep their storage from one
  // window (and one pass) to the next.
  struct Room {
    CandidateList list;
    std::vector<Part> moved;
    OctaveSteps steps;
  };
  ThreadRoom<Room> lent;
  Room& room = lent.get();
  CandidateList& list = room.list;
  std::vector<Part>& moved = room.moved;
  // Windows are visited in ascending onset order. The convergence relies on this when it adds a
  // later window to the running pass.
  for (std::size_t v = 0; v < run.tune.size(); ++v) {
    if (work_capped_now()) return;
    if (hooks != nullptr && hooks->visit && !hooks->visit(v)) continue;
    std::optional<WindowVisit> visit = visit_setup(run, parts, scope, v);
    if (!visit) continue;
    if (ties) {
      // With ties present only the leading notes are varied, but the range has to cover the notes
      // tied to them as well. The census is counted again when the range changes, because
      // candidates are compared with it over that same range.
      visit->window = held::leaders_only(visit->window);
      if (visit->window.empty()) continue;
      const std::optional<Moves> tied = held::with_tied(visit->window, parts);
      const Range range = comparison_range(run, parts, v, tied ? std::span<const NoteMove>(*tied) : visit->window);
      if (range != visit->range) {
        visit->range = range;
        visit->census = census_of(run, parts, scope, range);
      }
    }
    // A window with no scored faults is left as it is, before any candidate is built.
    if (visit->census.rule_score(scope) == 0) continue;
    const auto [first, last] = visit->range;
    // The leap flag is off in pass 0 whatever the census says, so the number a caller gives a pass
    // affects which candidates it sees.
    if (enumerate_candidates_into(run, parts, v, visit->window, order, pass != 0 && visit->census.leapsOverOctave > 0,
                                  scope.chord_members != 0, list)) {
      ++report.capped_windows;
    }
    if (clash_line) {
      tune_clash_candidates_into(run, parts, v, visit->window, *scope.clash_consonances, scope.scale_mask, list);
    }
    if (scope.six_four_pairs) {
      if (visit->census.unclassifiedSixFours > 0 && six_four_at(run, parts, v)) {
        if (sixfour_pair_candidates_into(run, parts, visit->window, list)) ++report.six_four_capped;
      }
      // Every candidate reads the steps of the same parts: they are counted once.
      room.steps.count(parts);
      list.erase_if([&](const Moves& c) { return adds_leap_over_octave(parts, c, room.steps); });
    }
    // Expansion comes before the filters below and the final choice, so both work on the expanded
    // move lists.
    if (ties) {
      for (Moves& c : list.items()) c = held::expand(c);
    }
    // The filters below read each candidate's parts: one copy of the parts
    // takes each candidate's moves in turn and gives them back after.
    const bool prefilter = scope.six_four_pairs && scope.kept_rule_prefilter && run.rules != nullptr;
    const HarmFreeze* harm = run.rules != nullptr && run.rules->freezes.harm ? &*run.rules->freezes.harm : nullptr;
    const bool harm_filter = scope.harm_leap_filter && harm != nullptr;
    if ((prefilter || harm_filter) && !list.empty()) {
      moved.assign(parts.begin(), parts.end());
      const auto refused_with = [&](const Moves& c, const auto& refuses) {
        apply_moves(moved, c);
        const bool refused = refuses(std::span<const Part>(moved));
        // The old pitches come from parts, which stays unchanged until a candidate is chosen.
        // Without this step the next candidate would be judged with this one's pitches still in
        // place.
        for (const NoteMove& m : c) moved[m.part][m.note].pitch = parts[m.part][m.note].pitch;
        return refused;
      };
      if (prefilter) {
        list.erase_if([&](const Moves& c) {
          return refused_with(c, [&](std::span<const Part> candidate) {
            return run.rules->prefiltered(candidate, c) || run.rules->refused(run, candidate, c);
          });
        });
      }
      if (harm_filter) {
        list.erase_if([&](const Moves& c) {
          return refused_with(c, [&](std::span<const Part> candidate) { return harm->leaps_refuse(c, candidate); });
        });
      }
    }
    // Only candidates that survived the filters are charged, each over the inclusive range: 3 to 8
    // counts as 6 onsets. A true answer ends the whole pass with this window unchanged.
    if (charge(list.size(), last - first + 1, clash_line)) return;
    const std::optional<Choice> best =
        best_candidate_with(run, parts, scope, first, last, visit->census, list.view(), clash_line);
    if (!best) continue;
    // The moves go in first because record_risen counts the faults of the changed parts against
    // the census taken before.
    apply_moves(parts, best->moves);
    record_risen(run, parts, scope, *visit, v, report);
    ++report.accepted;
    report.moves += best->moves.size();
    if (hooks != nullptr && hooks->accept) hooks->accept(v, best->moves);
  }
}

// The pass must add its accepted candidates to this same report and visit windows in ascending
// order. The work ends when no windows are left, a pass accepts nothing, or a limit is met; only
// leftover windows or a limit of 0 set unconverged.
void converge_with(StageReport& report, const ConvergeReach& reach, std::set<std::size_t> windows,
                   std::uint64_t limit, std::uint64_t first_pass, std::uint64_t cap, const PassFn& pass) {
  if (report.visit_capped || work_capped_now()) return;
  if (limit == 0) {
    report.unconverged = true;
    return;
  }
  std::set<std::size_t> current = std::move(windows);
  std::set<std::size_t> next;
  for (std::uint64_t i = 0; i < limit; ++i) {
    if (current.empty()) return;
    const std::uint64_t visits_before = report.converge_visits;
    const std::uint64_t accepted_before = report.accepted;
    std::uint64_t visits = 0;
    bool capped = false;
    std::size_t visiting = 0;
    PassHooks hooks;
    hooks.visit = [&](std::size_t w) {
      if (current.count(w) == 0) return false;
      // The cap covers visits already in the report: with a cap of 10 and 8 visits before this
      // pass, two more windows are let through and the third is refused.
      if (cap != 0 && sat_add(visits_before, visits) >= cap) {
        capped = true;
        return false;
      }
      ++visits;
      visiting = w;
      return true;
    };
    hooks.accept = [&](std::size_t, std::span<const NoteMove> moves) {
      for (const std::size_t w : reach.touched(moves)) {
        // A touched window still ahead joins the running pass, the rest wait for the next. While
        // window 5 is visited, touched windows 3, 5 and 7 split into 7 now and 3 and 5 later.
        if (w > visiting) current.insert(w);
        else next.insert(w);
      }
    };
    pass(first_pass + i, hooks);
    const std::uint64_t changes = report.accepted - accepted_before;
    ++report.converge_passes;
    report.converge_visits = sat_add(report.converge_visits, visits);
    report.converge_changes += changes;
    // Checked before the test for no changes, so a pass cut short by the cap is reported as capped
    // even if it accepted nothing.
    if (capped || (cap != 0 && report.converge_visits > cap)) {
      report.visit_capped = true;
      return;
    }
    if (changes == 0) return;
    current = std::move(next);
    next.clear();
  }
  if (!current.empty()) report.unconverged = true;
}

void converge_passes(const RunContext& run, std::vector<Part>& parts, const Scope& scope,
                     std::span<const std::size_t> order, StageReport& report, const ConvergeReach& reach,
                     std::set<std::size_t> windows, std::uint64_t limit, std::uint64_t first_pass) {
  converge_with(report, reach, std::move(windows), limit, first_pass, scope.effort_cap,
                [&](std::uint64_t number, const PassHooks& hooks) {
                  pass_once(run, parts, scope, order, report, number, &hooks);
                });
}

}  // namespace harmony_core::engine::voice_leading_stage::search
