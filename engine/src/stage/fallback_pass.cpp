/*
 * Repairs a voicing by greedy passes over the tune's onsets. At each onset whose window shows
 * faults on the chosen lines, it lists candidate re-voicings, drops those that fail a chain of
 * refusals, and applies the best one left to the working parts, so later windows build on it.
 * Passes repeat until one changes nothing or the charged cost reaches the budget. The crossing
 * freeze and the register order come from the input parts and stay fixed throughout.
 */
#include "stage/fallback_pass.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "stage/census.hpp"
#include "stage/enumeration.hpp"
#include "stage/freezes.hpp"
#include "stage/moves.hpp"
#include "stage/quartal.hpp"
#include "stage/run_setup.hpp"
#include "stage/search.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

namespace {

// The faults this pass tries to lower. Lines that do not apply to the scope are removed before the
// run, and the rest carry equal weight in the sum.
constexpr std::array<std::string_view, 8> kFallbackLines = {
    "parallels",          "leapsOverOctave",       "unclassifiedSixFours", "firstOrLastSixFour",
    "leadingToneDoubled", "chordalSeventhDoubled", "thirds",               "tuneCrossRelation"};

std::uint64_t sum_of(const faults::Faults& f, std::span<const std::string_view> lines) {
  std::uint64_t s = 0;
  for (const std::string_view l : lines) s = sat_add(s, f.get(l));
  return s;
}

// The moved part passes another part at a note start inside the moved note.
bool passes_another(std::span<const Part> work, std::span<const Part> candidate, std::span<const NoteMove> moves) {
  // Takes the first note whose half-open span holds t, so a note ending exactly at t no longer
  // sounds; none during a rest.
  auto at = [](const Part& part, double t) -> std::optional<double> {
    for (const model::StageNote& n : part) {
      if (n.start <= t && t < n.start + n.duration) return n.pitch;
    }
    return std::nullopt;
  };
  for (const NoteMove& m : moves) {
    const model::StageNote& moved = moved_note(work, m);
    const double s = moved.start;
    const double d = moved.duration;
    // The order of two parts can change only where one of them starts a note, so the moved note's
    // own start and the other parts' starts strictly inside it are enough to probe.
    std::vector<double> times{s};
    for (std::size_t q = 0; q < work.size(); ++q) {
      if (q == m.part) continue;
      for (const model::StageNote& n : work[q]) {
        if (n.start > s + 1e-9 && n.start < s + d - 1e-9) times.push_back(n.start);
      }
    }
    for (const double t : times) {
      // Probing just after the start lands inside the note that begins there even if rounding left
      // its start slightly above t.
      const double instant = t + 1e-9;
      for (std::size_t q = 0; q < work.size(); ++q) {
        if (q == m.part) continue;
        const auto a0 = at(work[m.part], instant);
        const auto b0 = at(work[q], instant);
        const auto a1 = at(candidate[m.part], instant);
        const auto b1 = at(candidate[q], instant);
        if (!a0 || !b0 || !a1 || !b1) continue;
        // A unison before or after the move has no order to reverse, so reaching or leaving one is
        // not a pass.
        if (std::fabs(*a0 - *b0) <= 1e-9 || std::fabs(*a1 - *b1) <= 1e-9) continue;
        // With another part on 60, moving from 64 to 58 flips the comparison and counts; moving
        // from 64 to 61 does not.
        if ((*a0 > *b0) != (*a1 > *b1)) return true;
      }
    }
  }
  return false;
}

// The crossing freeze in its strict form: no move may touch an onset at or
// next to an input crossing, nor reverse a pair's input order.
bool strict_cross_refuses(const CrossFreeze& freeze, std::span<const Part> candidate, std::span<const NoteMove> moves) {
  for (const NoteMove& m : moves) {
    const model::StageNote& note = moved_note(candidate, m);
    for (std::size_t o = 0; o < freeze.times.size(); ++o) {
      const double t = freeze.times[o];
      if (!(note.start <= t + 1e-9 && t + 1e-9 < note.start + note.duration)) continue;
      // A marked onset refuses the move whatever its pitch, before any pair is compared.
      if (freeze.near[o]) return true;
      for (std::size_t q = 0; q < freeze.order.size(); ++q) {
        if (q == m.part) continue;
        // The order table is read with the smaller part index first, so the pair is sorted before
        // the lookup.
        const std::size_t lo = std::min(q, m.part);
        const std::size_t hi = std::max(q, m.part);
        const std::uint8_t cell = freeze.order[lo][hi];
        // A cell of 2 sets no order for the pair; a cell of 1 means the part with the smaller
        // index has to stay above.
        if (cell == 2) continue;
        const std::optional<std::size_t> a = first_sounding(candidate[lo], t);
        const std::optional<std::size_t> b = first_sounding(candidate[hi], t);
        if (!a || !b) continue;
        const double pa = candidate[lo][*a].pitch;
        const double pb = candidate[hi][*b].pitch;
        if (std::fabs(pa - pb) <= 1e-9) continue;
        if ((pa > pb) != (cell == 1)) return true;
      }
    }
  }
  return false;
}

// The leading candidate of one window, with the three values that rank it: larger reduction first,
// then lower rule score, then less total pitch movement.
struct Best {
  Moves moves;
  std::uint64_t reduction = 0;
  std::uint64_t score = 0;
  double movement = 0;
};

}  // namespace

// The charge grows with the candidates listed and the onsets each is judged over: 40 candidates
// across 5 onsets at price 2 cost 400.
std::uint64_t window_charge(std::uint64_t candidates, std::uint64_t range_onsets, std::uint64_t price) {
  return sat_mul(sat_mul(candidates, range_onsets), price);
}

std::pair<std::vector<Part>, std::uint64_t> fallback_run(const LevelSong& song, std::span<const Part> parts,
                                                         const Scope& scope, const rules::SongRules& song_rules,
                                                         std::uint64_t budget, std::uint64_t price,
                                                         const FallbackSwitches& switches) {
  FreezeSwitches freezes;
  freezes.forbid = false;
  freezes.unison = switches.unison;
  freezes.tune_clash = switches.tune_clash;
  freezes.harm = switches.harm;
  RunSetup setup(song, parts, scope, song_rules, freezes);
  const RunContext& run = setup.context();
  std::vector<Part> work(parts.begin(), parts.end());
  const std::vector<std::size_t> order = mean_pitch_order(parts);
  std::vector<std::string_view> lines;
  const std::vector<std::string_view> applicable = faults::applicable_lines(scope);
  for (const std::string_view l : kFallbackLines) {
    if (std::find(applicable.begin(), applicable.end(), l) != applicable.end()) lines.push_back(l);
  }
  const CrossFreeze cross = CrossFreeze::build(onset_times(song.tune), parts);
  const std::size_t n = song.tune.size();
  if (n == 0) return {std::move(work), 0};
  std::uint64_t cost = 0;
  std::uint64_t accepted = 0;
  bool changed = false;
  std::size_t v = 0;
  bool check = true;
  for (;;) {
    // The budget is tested between windows, never inside one, so the last window may overrun it:
    // at cost 90 of 100, a window charging 50 is still finished and the run stops at 140. A budget
    // of zero returns the input parts unchanged.
    if (check && !(cost < budget)) break;
    bool charged = false;
    if (const std::optional<WindowVisit> visit = visit_setup(run, work, scope, v)) {
      const std::uint64_t current_sum = sum_of(visit->census, lines);
      if (current_sum != 0) {
        const auto [first, last] = visit->range;
        const Candidates found = enumerate_candidates(run, work, v, visit->window, order, false,
                                                      scope.chord_members != 0);
        // Charged for the full list before any candidate is refused, so a window that yields no
        // change still uses budget. The range includes its last onset, hence the + 1.
        cost = sat_add(cost, window_charge(found.list.size(), last - first + 1, price));
        charged = true;
        std::optional<Best> best;
        for (const Moves& moves : found.list) {
          const std::vector<Part> candidate = with_moves(work, moves);
          double movement = 0;
          for (const NoteMove& m : moves) movement += std::fabs(m.pitch - moved_note(work, m).pitch);
          const rules::RunRules* kept = run.rules;
          if (kept->prefiltered(candidate, moves) || kept->refused(run, candidate, moves)) continue;
          const faults::Faults census = faults::faults_lean(run, candidate, scope, first, last, !scope.full_lines);
          if (lines.empty()) continue;
          const std::uint64_t sum = sum_of(census, lines);
          if (!(sum < current_sum)) continue;
          // A lower sum is not enough, as no single line may rise: parallels from 3 to 1 with
          // thirds from 0 to 1 lowers the sum from 3 to 2 and is still dropped.
          if (std::any_of(lines.begin(), lines.end(),
                          [&](std::string_view l) { return census.get(l) > visit->census.get(l); }))
            continue;
          if (!census.admitted(visit->census, scope)) continue;
          if (switches.new_crossing && passes_another(work, candidate, moves)) continue;
          if (strict_cross_refuses(cross, candidate, moves)) continue;
          if (kept->freezes.refuse(candidate, moves)) continue;
          if (kept->confirmed_refused(candidate, moves)) continue;
          if (kept->quartal && quartal::refuses(run, *kept->quartal, work, candidate, moves, scope)) continue;
          if (chooser_refuses(run, work, scope, first, last, visit->census, moves)) continue;
          if (scope.clash_consonances && raises_forbidden(run, work, scope, moves)) continue;
          const std::uint64_t reduction = current_sum - sum;
          const std::uint64_t score = census.rule_score(scope);
          // On a full tie the earlier candidate stays, so the result depends on the order in which
          // candidates are listed.
          if (!best || reduction > best->reduction || (reduction == best->reduction && score < best->score) ||
              (reduction == best->reduction && score == best->score && movement < best->movement))
            best = Best{moves, reduction, score, movement};
        }
        if (best) {
          apply_moves(work, best->moves);
          ++accepted;
          changed = true;
        }
      }
    }
    ++v;
    if (v < n) {
      // The cost can only have changed if this window was charged, so the budget test is skipped
      // otherwise.
      check = charged;
      continue;
    }
    // A change at a late onset can open a repair at an earlier one, so another pass follows any
    // change, and a pass without one ends the run.
    if (!changed) break;
    changed = false;
    v = 0;
    check = true;
  }
  return {std::move(work), accepted};
}

}  // namespace harmony_core::engine::voice_leading_stage::search
