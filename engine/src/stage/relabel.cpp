/*
 * Moves pitches between parts, onset by onset, towards the engine's register order, and keeps a
 * change only if reason_for finds nothing against it. Both checks take their target from
 * engine_relabel once, at the start, and cut it into moves per onset with relabel_moves_at.
 * range_safe_relabel applies a passing onset at once, so later onsets are judged on the changed
 * parts. run_relabel first judges the onsets alone on unchanged parts, then joins neighbouring
 * passes into runs and judges each run as one change. Verdicts go to the stage report, where an
 * empty reason means the change was kept.
 */
#include "stage/relabel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/output_adapter_voice_order_normalization.hpp"
#include "stage/census.hpp"
#include "stage/engine_shape.hpp"
#include "stage/rules.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

namespace {

bool has_line(const std::vector<std::string_view>& lines, std::string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

faults::Faults census_of(const RunContext& run, std::span<const Part> parts, const Scope& scope, Range r) {
  return faults::faults_lean(run, parts, scope, r.first, r.second, !scope.full_lines);
}

// The first reason that refuses a relabelling, shared by both checks.
std::optional<std::string> reason_for(const RunContext& run, std::span<const Part> current,
                                      std::span<const Part> candidate, const Scope& scope,
                                      const std::vector<std::string_view>& lines, const faults::Faults& now,
                                      const faults::Faults& then) {
  if (has_line(lines, "outOfRange") && then.outOfRange > now.outOfRange) return "outOfRange";
  // Counted over whole parts, not the census range. The candidate differs from the current parts
  // only in its moves, so a higher total can come only from them.
  const bool outline = dissonant_outlines(candidate) > dissonant_outlines(current);
  if (has_line(lines, "dissonantLeaps") && then.dissonantLeaps > now.dissonantLeaps) return "dissonantLeaps";
  if (outline) return "a dissonant outline (two leaps one way)";
  // The class 2 lines are tried in the order of `lines`, and the first one that rises names the
  // reason.
  for (const std::string_view line : lines) {
    if (faults::authority(line, scope).cls == 2 && then.get(line) > now.get(line)) return std::string(line);
  }
  // The kept rules want a list of moves, which is rebuilt here by comparing the two lists note by
  // note. `current` must therefore have at least the candidate's parts and notes, as it does when
  // the candidate is a re-pitched copy.
  if (run.rules != nullptr) {
    Moves moves;
    for (std::size_t p = 0; p < candidate.size(); ++p) {
      for (std::size_t k = 0; k < candidate[p].size(); ++k) {
        if (candidate[p][k].pitch != current[p][k].pitch) moves.push_back({p, k, candidate[p][k].pitch});
      }
    }
    if (const auto text = run.rules->refusing(run, candidate, moves)) return std::string(*text);
  }
  return std::nullopt;
}

}  // namespace

// The normalization works on the engine's voice type, so the parts are converted, normalized and
// compared note by note with the input. Only pitches are copied back: starts and durations stay
// exactly those passed in, and note k of part p remains the same note for callers that index by
// it.
std::vector<Part> engine_relabel(std::span<const Part> parts) {
  const std::vector<output_adapter_types::OutputHarmonyVoice> voices = engine_shape::to_engine(parts);
  const auto normalized = output_adapter_voice_order_normalization::normalize_chord_voice_register_order(voices);
  if (normalized.size() != parts.size()) tsr::panic("the engine's relabel changed a part's notes, not only their pitches");
  std::vector<Part> out(parts.begin(), parts.end());
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (normalized[p].notes.size() != parts[p].size()) {
      tsr::panic("the engine's relabel changed a part's notes, not only their pitches");
    }
    for (std::size_t k = 0; k < parts[p].size(); ++k) {
      const types::Note& n = normalized[p].notes[k];
      // Notes are matched by index alone, so a start or duration off by more than 1e-9 means that
      // index k no longer names the same note, and its pitch would land in the wrong place.
      if (std::fabs(n.start - parts[p][k].start) > 1e-9 || std::fabs(n.duration - parts[p][k].duration) > 1e-9) {
        tsr::panic("the engine's relabel changed a part's notes, not only their pitches");
      }
      out[p][k].pitch = n.pitch;
    }
  }
  return out;
}

// window_at lists the notes at the onset with their pitches, and those whose target differs by
// more than 1e-9 become moves. An empty result means the onset already matches the target, and
// both checks then skip it.
Moves relabel_moves_at(const RunContext& run, std::span<const Part> parts, std::span<const Part> relabelled,
                       std::size_t g) {
  Moves out;
  for (const NoteMove& m : window_at(run, parts, g)) {
    const double pitch = relabelled[m.part][m.note].pitch;
    if (std::fabs(pitch - m.pitch) > 1e-9) out.push_back({m.part, m.note, pitch});
  }
  return out;
}

// Looks at three notes in a row. 60, 64, 70 leaps 4 and then 6 upwards and spans 10, so it counts;
// 60, 64, 67 spans 7 and does not. A part with fewer than three notes adds nothing.
std::uint64_t dissonant_outlines(std::span<const Part> parts) {
  std::uint64_t n = 0;
  for (const Part& part : parts) {
    for (std::size_t k = 2; k < part.size(); ++k) {
      const double a = part[k - 2].pitch;
      const double b = part[k - 1].pitch;
      const double c = part[k].pitch;
      // A step of up to 2 semitones is no leap. Past these two tests neither step is zero, so
      // comparing b > a with c > b compares true directions.
      if (std::fabs(b - a) <= 2 || std::fabs(c - b) <= 2 || (b > a) != (c > b)) continue;
      // The span is rounded to whole semitones and folded into one octave, so compound intervals
      // count too: 60, 67, 73 spans 13, which gives 1.
      const auto outer = static_cast<std::int64_t>(std::floor(std::fabs(c - a) + 0.5)) % 12;
      if (outer == 1 || outer == 2 || outer == 6 || outer == 10 || outer == 11) ++n;
    }
  }
  return n;
}

// Works in three passes: the pitch each part strikes with each tune note, then each part's mean,
// median and usual side of the tune, then a search at each onset for a part out of its usual
// place. The result has one entry per tune note, and entries without a crossing keep their
// defaults.
std::vector<CrossedOnset> census_crossed_onsets(std::span<const model::TuneNote> tune, std::span<const Part> parts) {
  const std::size_t n = tune.size();
  std::vector<std::vector<std::optional<double>>> struck(parts.size(), std::vector<std::optional<double>>(n));
  for (std::size_t p = 0; p < parts.size(); ++p) {
    for (std::size_t l = 0; l < n; ++l) {
      std::optional<std::size_t> first;
      for (std::size_t k = 0; k < parts[p].size(); ++k) {
        // Only a note that starts within 1e-6 of the tune note is struck; a held note leaves the
        // entry empty. Of several, the earliest start wins, then the lowest index.
        if (std::fabs(parts[p][k].start - tune[l].start) < 1e-6 && (!first || parts[p][k].start < parts[p][*first].start)) {
          first = k;
        }
      }
      if (first) struck[p][l] = std::round(parts[p][*first].pitch);
    }
  }
  // A part that never strikes with the tune keeps minus infinity and so ranks lowest. Its entries
  // in `struck` are all empty, so the crossing tests pass over it.
  std::vector<double> mean(parts.size(), -std::numeric_limits<double>::infinity());
  std::vector<double> median(parts.size(), -std::numeric_limits<double>::infinity());
  std::vector<bool> above(parts.size(), false);
  for (std::size_t p = 0; p < parts.size(); ++p) {
    std::vector<double> pitches;
    std::size_t over = 0;
    for (std::size_t l = 0; l < n; ++l) {
      if (!struck[p][l]) continue;
      pitches.push_back(*struck[p][l]);
      if (*struck[p][l] > std::round(tune[l].pitch)) ++over;
    }
    if (pitches.empty()) continue;
    double sum = 0;
    for (const double x : pitches) sum += x;
    mean[p] = sum / static_cast<double>(pitches.size());
    std::vector<double> sorted = pitches;
    std::sort(sorted.begin(), sorted.end());
    // With an even count this is the upper of the two middle values: 60, 62, 64, 65 gives 64.
    median[p] = sorted[sorted.size() / 2];
    // Strictly more than half: above the tune at 2 of 4 onsets is not enough, 3 of 4 is.
    above[p] = 2 * over > pitches.size();
  }
  std::vector<std::size_t> rank_order(parts.size());
  for (std::size_t p = 0; p < rank_order.size(); ++p) rank_order[p] = p;
  // Parts are ranked by mean pitch, lowest first. The stable sort lets the lower index rank lower
  // when means are equal, which keeps the result repeatable.
  std::stable_sort(rank_order.begin(), rank_order.end(), [&](std::size_t a, std::size_t b) { return mean[a] < mean[b]; });
  std::vector<std::size_t> rank(parts.size());
  for (std::size_t r = 0; r < rank_order.size(); ++r) rank[rank_order[r]] = r;
  std::vector<CrossedOnset> out(n);
  for (std::size_t l = 0; l < n; ++l) {
    const double m = std::round(tune[l].pitch);
    bool found = false;
    // A part crosses the tune here if it strikes above it, is not usually above it, and has a
    // median above this tune pitch. With the tune at 60, a strike of 64 and a median of 62 count,
    // while a median of 58 does not. The part is reported as both members of the pair.
    for (std::size_t j = 0; j < parts.size() && !found; ++j) {
      if (struck[j][l] && *struck[j][l] > m && !above[j] && median[j] > m) {
        out[l] = {true, j, j};
        found = true;
      }
    }
    // Reached without a find against the tune. Two parts cross when the one of lower rank strikes
    // strictly higher, so a unison is no crossing. The pair is stored in index order, not in
    // register order.
    for (std::size_t j = 0; j < parts.size() && !found; ++j) {
      for (std::size_t k = j + 1; k < parts.size() && !found; ++k) {
        if (!struck[j][l] || !struck[k][l]) continue;
        const std::size_t lower = rank[j] < rank[k] ? j : k;
        const std::size_t higher = lower == j ? k : j;
        if (*struck[lower][l] > *struck[higher][l]) {
          out[l] = {true, j, k};
          found = true;
        }
      }
    }
  }
  return out;
}

void range_safe_relabel(const RunContext& run, std::vector<Part>& parts, const Scope& scope, StageReport& report) {
  const std::vector<Part> relabelled = engine_relabel(parts);
  const std::vector<std::string_view> lines = faults::applicable_lines(scope);
  for (std::size_t g = 0; g < run.tune.size(); ++g) {
    const Moves moves = relabel_moves_at(run, parts, relabelled, g);
    if (moves.empty()) continue;
    const std::optional<WindowVisit> visit = visit_setup(run, parts, scope, g);
    if (!visit) continue;
    const std::vector<Part> candidate = with_moves(parts, moves);
    // Counted over the visit's range so that it can be set against the visit's census line by
    // line.
    const faults::Faults then = census_of(run, candidate, scope, visit->range);
    std::optional<std::string> reason = reason_for(run, parts, candidate, scope, lines, visit->census, then);
    report.relabel_verdicts.emplace_back(g, reason);
    if (!reason) apply_moves(parts, moves);
  }
}

void run_relabel(const RunContext& run, std::vector<Part>& parts, const Scope& scope, StageReport& report) {
  const std::vector<Part> relabelled = engine_relabel(parts);
  const std::vector<std::string_view> lines = faults::applicable_lines(scope);
  const std::size_t n = run.tune.size();
  std::vector<Moves> moves(n);
  std::vector<bool> passes(n, false);
  for (std::size_t g = 0; g < n; ++g) {
    moves[g] = relabel_moves_at(run, parts, relabelled, g);
    if (moves[g].empty()) continue;
    const std::optional<WindowVisit> visit = visit_setup(run, parts, scope, g);
    if (!visit) continue;
    const std::vector<Part> candidate = with_moves(parts, moves[g]);
    const faults::Faults then = census_of(run, candidate, scope, visit->range);
    passes[g] = !reason_for(run, parts, candidate, scope, lines, visit->census, then);
  }
  std::vector<Range> runs;
  std::optional<Range> open;
  // An onset without moves neither opens nor ends a run; one whose moves fail ends it. If 3 and 5
  // pass, 4 has no moves and 6 fails, the run is 3 to 5.
  for (std::size_t g = 0; g < n; ++g) {
    if (moves[g].empty()) continue;
    if (passes[g]) {
      if (!open) open.emplace(g, g);
      open->second = g;
    } else if (open) {
      runs.push_back(*open);
      open.reset();
    }
  }
  if (open) runs.push_back(*open);
  for (const auto& [s, e] : runs) {
    Moves all;
    // The range grows to cover the comparison range of each onset with moves, then by one onset at
    // either end within the song. A run 3 to 5 whose ranges reach 2 to 6 is counted over 1 to 7.
    Range range{s, e};
    for (std::size_t g = s; g <= e; ++g) {
      if (moves[g].empty()) continue;
      all.insert(all.end(), moves[g].begin(), moves[g].end());
      const Range r = comparison_range(run, parts, g, moves[g]);
      range.first = std::min(range.first, r.first);
      range.second = std::max(range.second, r.second);
    }
    if (range.first > 0) --range.first;
    if (range.second + 1 < n) ++range.second;
    const std::vector<Part> candidate = with_moves(parts, all);
    // Counted afresh for each run, because an earlier run may already have changed `parts`.
    const faults::Faults now = census_of(run, parts, scope, range);
    const faults::Faults then = census_of(run, candidate, scope, range);
    std::optional<std::string> reason;
    // Outer and inner crossings are added up, so trading one kind for the other is not refused
    // here.
    if (then.partCrossingsOuter + then.partCrossingsInner > now.partCrossingsOuter + now.partCrossingsInner) {
      reason = "partCrossings (a boundary flip)";
    }
    if (!reason) reason = reason_for(run, parts, candidate, scope, lines, now, then);
    if (!reason) {
      const auto before = census_crossed_onsets(run.tune, parts);
      const auto after = census_crossed_onsets(run.tune, candidate);
      std::size_t crossed_before = 0;
      std::size_t crossed_after = 0;
      // Both censuses cover the whole tune, but only the run's onsets are compared. The number
      // must strictly fall: 2 before and 2 after is refused.
      for (std::size_t g = s; g <= e; ++g) {
        if (before[g].crossed) ++crossed_before;
        if (after[g].crossed) ++crossed_after;
      }
      if (!(crossed_after < crossed_before)) reason = "census crossings do not fall";
    }
    report.run_relabel_verdicts.emplace_back(s, e, reason);
    if (!reason) apply_moves(parts, all);
  }
}

}  // namespace harmony_core::engine::voice_leading_stage::search
