/*
 * Merges the pitches of a second result into the kept parts without letting the chosen fault lines
 * or the out-of-key count rise. Both entry points cut the song into runs of differing onsets and
 * try to splice each run on its own, judged over a small window. The finishing form then searches
 * for moves that remove remaining parallels with the tune and records every accepted step as a
 * group. Because window checks can miss effects farther away, the whole song is compared with the
 * kept parts at the end; the finishing form drops its latest groups until that passes, the plain
 * form gives up at once.
 */
#include "stage/avoid_arm.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "stage/census.hpp"
#include "stage/enumeration.hpp"
#include "stage/faults.hpp"
#include "stage/members.hpp"
#include "stage/moves.hpp"
#include "song/onsets.hpp"
#include "stage/passes.hpp"
#include "stage/search.hpp"

namespace harmony_core::engine::voice_leading_stage::avoid {

namespace {

using Lines = std::vector<std::string_view>;
using MoveGroup = search::Moves;

bool parallel_line(std::string_view l) { return l == "parallels" || l == "parallelsByVoice"; }

// The two switches only narrow the applicable lines: one drops those of authority class 2 or
// lower, the other both parallel lines. A line left out here can rise without stopping a merge.
Lines lines_of(const Scope& scope, bool authority_only, bool without_parallels) {
  Lines out;
  for (const std::string_view l : faults::applicable_lines(scope)) {
    if (authority_only && faults::authority(l, scope).cls <= 2) continue;
    if (without_parallels && parallel_line(l)) continue;
    out.push_back(l);
  }
  return out;
}

faults::Faults census(const SongView& view, std::span<const Part> parts, const Scope& scope, std::size_t a,
                      std::size_t b) {
  return faults::faults_lean(view, parts, scope, a, b, !scope.full_lines);
}

// One higher line is enough; a fall on another line does not make up for it.
bool rises(const faults::Faults& candidate, const faults::Faults& current, const Lines& lines) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](std::string_view l) { return candidate.get(l) > current.get(l); });
}

// Runs of consecutive onsets whose verticals differ between the two results.
std::vector<std::pair<std::size_t, std::size_t>> difference_runs(const SongView& view, std::span<const Part> kept,
                                                                 std::span<const Part> avoided, std::size_t n) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  faults::Vertical a;
  faults::Vertical b;
  for (std::size_t i = 0; i < n; ++i) {
    faults::parts_at_into(view, kept, i, a);
    faults::parts_at_into(view, avoided, i, b);
    if (a == b) continue;
    if (!runs.empty() && runs.back().second + 1 == i) runs.back().second = i;
    else runs.emplace_back(i, i);
  }
  return runs;
}

// Splices one run into `current`; answers the moves taken, or none.
std::optional<MoveGroup> splice(const SongView& view, std::vector<Part>& current, std::span<const Part> kept,
                                std::span<const Part> avoided, const Scope& scope, std::size_t n,
                                std::pair<std::size_t, std::size_t> run, const Lines& lines,
                                const guards::KeyRecord& key) {
  // Work is done on a copy, so a refused run leaves the current parts as they were.
  std::vector<Part> candidate = current;
  MoveGroup moves;
  for (std::size_t x = run.first; x <= run.second; ++x) {
    for (std::size_t p = 0; p < kept.size(); ++p) {
      const std::optional<std::size_t> k = context::sounding_index_at(view, kept, p, x);
      // Notes are matched by part and index, not by time, so an index past the end of the other
      // result's part is skipped. That result must have at least as many parts as the kept one.
      if (!k || *k >= avoided[p].size()) continue;
      const bool taken = std::any_of(moves.begin(), moves.end(),
                                     [&](const model::NoteMove& m) { return m.part == p && m.note == *k; });
      // A note that sounds over several onsets of the run is met again at each of them but moved
      // once, over its full length.
      if (taken) continue;
      moves.push_back({p, *k, avoided[p][*k].pitch});
      candidate[p][*k].pitch = avoided[p][*k].pitch;
    }
  }
  // The window takes in one neighbour on each side, so that motion into and out of the run is
  // judged too. For the run {3, 5} of 6 onsets it is 2 through 5. The clamp needs n to be at least
  // 1, which both callers see to by returning early on zero onsets.
  const std::size_t a = run.first == 0 ? 0 : run.first - 1;
  const std::size_t b = std::min(n - 1, run.second + 1);
  if (rises(census(view, candidate, scope, a, b), census(view, current, scope, a, b), lines)) return std::nullopt;
  if (guards::out_of_key(candidate, key) > guards::out_of_key(current, key)) return std::nullopt;
  current = std::move(candidate);
  return moves;
}

// Notes reach past the windows in which they were judged, and steps that pass singly are combined,
// so the end result is measured once more over all onsets against the kept parts.
bool whole_song_worse(const SongView& view, std::span<const Part> result, std::span<const Part> kept,
                      const Scope& scope, std::size_t n, const Lines& lines, const guards::KeyRecord& key) {
  if (rises(census(view, result, scope, 0, n - 1), census(view, kept, scope, 0, n - 1), lines)) return true;
  return guards::out_of_key(result, key) > guards::out_of_key(kept, key);
}

std::uint64_t tune_parallel_count(const SongView& view, std::span<const Part> parts, std::size_t x, std::size_t y) {
  std::uint64_t count = 0;
  // Onset 0 has no predecessor to move from, so counting starts at 1 at the earliest.
  for (std::size_t e = std::max<std::size_t>(x, 1); e <= y; ++e) {
    for (std::size_t p = 0; p < parts.size(); ++p) count += par_tune(view, parts, p, e) ? 1u : 0u;
  }
  return count;
}

// The first tune onset whose start lies within 1e-6 of t.
std::optional<std::size_t> onset_at(const SongView& view, double t) {
  for (std::size_t i = 0; i < view.tune.size(); ++i) {
    if (std::fabs(view.tune[i].start - t) <= 1e-6) return i;
  }
  return std::nullopt;
}

}  // namespace

bool par_tune(const SongView& song, std::span<const Part> parts, std::size_t part, std::size_t j) {
  if (j == 0 || j >= song.tune.size()) return false;
  const model::StageNote* before = context::sounding_at(song, parts, part, j - 1);
  const model::StageNote* now = context::sounding_at(song, parts, part, j);
  if (before == nullptr || now == nullptr) return false;
  const double a = before->pitch;
  const double b = now->pitch;
  const double c = song.tune[j - 1].pitch;
  const double d = song.tune[j].pitch;
  // Parallels need both voices to move, and in the same direction; a repeated pitch on either side
  // or contrary motion ends the test.
  if (b - a == 0 || d - c == 0 || (b - a > 0) != (d - c > 0)) return false;
  // The distance is rounded to whole semitones and folded into one octave, so unison and octave
  // both give 0, and a twelfth of 19 semitones gives 7 like a fifth.
  auto interval = [](double x, double y) { return static_cast<std::int64_t>(std::floor(std::fabs(x - y) + 0.5)) % 12; };
  const std::int64_t i1 = interval(a, c);
  const std::int64_t i2 = interval(b, d);
  // A part going 65 to 67 under a tune going 72 to 74 keeps the interval 7 and counts. A part
  // going 64 to 65 has 8 and then 9 and does not.
  return i1 == i2 && (i1 == 0 || i1 == 7);
}

std::optional<std::vector<Part>> pop_avoid_splice(const SongView& kept_view, std::span<const Part> kept,
                                                  std::span<const Part> avoided, const Scope& kept_scope,
                                                  std::size_t onsets, const guards::KeyRecord& key) {
  std::vector<Part> current(kept.begin(), kept.end());
  if (onsets == 0) return current;
  const Lines lines = lines_of(kept_scope, false, true);
  for (const auto& run : difference_runs(kept_view, kept, avoided, onsets)) {
    // The moves are not needed here: a refused run simply stays as kept, and this form has no
    // step-by-step retreat.
    static_cast<void>(splice(kept_view, current, kept, avoided, kept_scope, onsets, run, lines, key));
  }
  if (whole_song_worse(kept_view, current, kept, kept_scope, onsets, lines, key)) return std::nullopt;
  return current;
}

std::optional<std::vector<Part>> pop_avoid_finished(const SongView& kept_view, const SongView& avoid_view,
                                                    std::span<const Part> kept, std::span<const Part> avoided,
                                                    const Scope& kept_scope, const Scope& avoid_scope,
                                                    std::size_t onsets, const guards::KeyRecord& key,
                                                    std::span<const std::size_t> order) {
  std::vector<Part> current(kept.begin(), kept.end());
  if (onsets == 0) return current;
  // Splices are judged without the parallel lines, the search below with them, so the search
  // cannot pay for its gain with other parallels.
  const Lines kept_lines = lines_of(kept_scope, true, true);
  const Lines avoid_lines = lines_of(avoid_scope, true, false);
  std::vector<MoveGroup> groups;
  for (const auto& run : difference_runs(kept_view, kept, avoided, onsets)) {
    if (auto g = splice(kept_view, current, kept, avoided, kept_scope, onsets, run, kept_lines, key))
      groups.push_back(std::move(*g));
  }
  bool stop = false;
  for (std::size_t j = 1; j < onsets && !stop; ++j) {
    for (std::size_t p = 0; p < current.size() && !stop; ++p) {
      // Stopping ends only the search. The groups gathered so far still go through the final
      // check.
      if (search::work_capped_now()) {
        stop = true;
        break;
      }
      if (!par_tune(avoid_view, current, p, j)) continue;
      std::vector<std::size_t> rows;
      // The parallel can be broken at either of its two notes, so the onsets where these notes
      // start are both tried, the earlier first. A note that started before onset j - 1 is
      // searched at its own start.
      for (const std::size_t at : {j - 1, j}) {
        const std::optional<std::size_t> k = context::sounding_index_at(avoid_view, current, p, at);
        if (!k) continue;
        const std::optional<std::size_t> row = onset_at(avoid_view, current[p][*k].start);
        if (row && (rows.empty() || rows.back() != *row)) rows.push_back(*row);
      }
      for (const std::size_t row : rows) {
        const std::optional<search::WindowVisit> visit = search::visit_setup(avoid_view, current, avoid_scope, row);
        if (!visit) continue;
        const search::Candidates found = search::enumerate_candidates(avoid_view, current, row, visit->window, order,
                                                                      false, avoid_scope.chord_members != 0);
        const auto [x, y] = visit->range;
        // The charge is the number of candidates times the onsets in the range, and it is made
        // before any candidate is judged.
        if (search::charge_candidates(found.list.size(), y - x + 1, avoid_scope)) {
          stop = true;
          break;
        }
        const faults::Faults now = census(avoid_view, current, avoid_scope, x, y);
        const std::uint64_t parallels_now = tune_parallel_count(avoid_view, current, x, y);
        const std::uint64_t key_now = guards::out_of_key(current, key);
        bool accepted = false;
        for (const search::Moves& moves : found.list) {
          // The first candidate that passes is taken, in the order of the enumeration, not the
          // best one. It must end this parallel and raise neither the lines, nor the parallels of
          // all parts in the range, nor the out-of-key count.
          std::vector<Part> trial = search::with_moves(current, moves);
          if (j < onsets && par_tune(avoid_view, trial, p, j)) continue;
          if (rises(census(avoid_view, trial, avoid_scope, x, y), now, avoid_lines)) continue;
          if (tune_parallel_count(avoid_view, trial, x, y) > parallels_now) continue;
          if (guards::out_of_key(trial, key) > key_now) continue;
          current = std::move(trial);
          groups.push_back(moves);
          accepted = true;
          break;
        }
        if (accepted) break;
      }
    }
  }
  if (groups.empty()) return std::vector<Part>(kept.begin(), kept.end());
  // Groups are replayed in order on the kept parts, so a later group overrides an earlier one on
  // the same note. Since a later step was judged on top of the earlier ones, the retreat goes from
  // the end; with groups A, B and C it tries ABC, AB, then A.
  while (!groups.empty()) {
    std::vector<Part> result(kept.begin(), kept.end());
    for (const MoveGroup& g : groups) search::apply_moves(result, g);
    if (!whole_song_worse(kept_view, result, kept, kept_scope, onsets, kept_lines, key)) return result;
    groups.pop_back();
  }
  // Reached when even the first group alone makes the whole song worse.
  return std::nullopt;
}

}  // namespace harmony_core::engine::voice_leading_stage::avoid
