/*
 * Tries to put the root in the bass where the first or last onset has a tonic chord resting on its
 * fifth. ends_run_at prepares the run and calls ends_root_phase_at, which lists candidate moves
 * for the notes struck at the onset or where its bass note began. Each candidate goes through
 * judge, and the best verdict is applied to the working parts before the next onset is examined.
 * The number of onsets changed is kept per thread for last_ends_root.
 */
#include "stage/ends_root.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "stage/census.hpp"
#include "stage/enumeration.hpp"
#include "stage/faults.hpp"
#include "stage/freezes.hpp"
#include "stage/held.hpp"
#include "stage/moves.hpp"
#include "stage/quartal.hpp"
#include "song/reports.hpp"
#include "stage/run_setup.hpp"
#include "stage/vertical_measures.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

namespace {

thread_local std::uint64_t LAST_ENDS_ROOT = 0;

// Lines on which no single count may rise, however much the total score improves; judge checks
// them in the window and again over the whole song.
constexpr std::array<std::string_view, 8> kKeptLines = {
    "parallels",          "leapsOverOctave",       "unclassifiedSixFours", "firstOrLastSixFour",
    "leadingToneDoubled", "chordalSeventhDoubled", "thirds",               "tuneCrossRelation"};

bool listed(const std::vector<std::string_view>& lines, std::string_view l) {
  return std::find(lines.begin(), lines.end(), l) != lines.end();
}

// A lower score_change is better and negative means improvement; distance, the summed pitch
// movement, only breaks ties.
struct Verdict {
  std::int64_t score_change = 0;
  double distance = 0;
};

std::int64_t rounded(double x) { return tsr::saturating_cast<std::int64_t>(std::round(x)); }

// Subtracts the smaller from the larger before converting, so the unsigned difference can't wrap:
// now 3 and before 5 gives -2. Huge differences are capped at INT64_MAX.
std::int64_t signed_change(std::uint64_t now, std::uint64_t before) {
  constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
  if (now >= before) return static_cast<std::int64_t>(std::min(now - before, kMax));
  return -static_cast<std::int64_t>(std::min(before - now, kMax));
}

// The one-voice filter: a move that makes a new harsh interval with a tune
// note under it, or a new exact (double) octave with a tune note after the
// first.
bool harsh_for_one_voice(const RunContext& run, std::span<const Part> parts, std::span<const NoteMove> moves) {
  for (const NoteMove& m : moves) {
    const model::StageNote& note = moved_note(parts, m);
    for (std::size_t i = 0; i < run.tune.size(); ++i) {
      const model::TuneNote& t = run.tune[i];
      // Only tune notes that start while the harmony note sounds are compared; the small tolerance
      // absorbs rounding in the times.
      if (!(t.start >= note.start - 1e-9 && t.start < note.start + note.duration - 1e-9)) continue;
      auto harsh = [&](double p) {
        // The second modulo step keeps the result in 0..11 when the note lies below the tune: 59
        // against 60 gives -1, then 11, which is harsh.
        const std::int64_t d = ((rounded(p) - rounded(t.pitch)) % 12 + 12) % 12;
        return d == 1 || d == 2 || d == 6 || d == 10 || d == 11;
      };
      if (harsh(m.pitch) && !harsh(note.pitch)) return true;
      if (run.tune.size() > 1 && i > 0) {
        auto octave = [&](double p) {
          const std::int64_t d = rounded(std::fabs(p - t.pitch));
          return d == 12 || d == 24;
        };
        if (octave(m.pitch) && !octave(note.pitch)) return true;
      }
    }
  }
  return false;
}

// Returns the verdict on one candidate, or nothing if any rule refuses it. `current` must hold the
// faults of `working` over the same first..last, since the candidate is compared with it count by
// count. The moves are tried on a copy, so `working` stays untouched.
std::optional<Verdict> judge(const RunContext& run, std::span<const Part> working, const Scope& scope,
                             std::size_t first, std::size_t last, const faults::Faults& current,
                             std::span<const NoteMove> moves, std::size_t examined, const CrossFreeze& cross) {
  std::vector<Part> copy(working.begin(), working.end());
  double distance = 0;
  for (const NoteMove& m : moves) {
    // The distance must be read before the next line overwrites the old pitch.
    distance += std::fabs(m.pitch - moved_note(copy, m).pitch);
    copy[m.part][m.note].pitch = m.pitch;
  }
  // The goal itself is tested first, which spares the fault counts below for candidates that leave
  // another chord member in the bass.
  if (bass_at(run, copy, examined).first != reports::kBassRoot) return std::nullopt;
  if (cross.refuses(copy, moves)) return std::nullopt;
  const rules::RunRules* kept = run.rules;
  if (kept != nullptr) {
    if (kept->freezes.refuse(copy, moves)) return std::nullopt;
    if (kept->prefiltered(copy, moves) || kept->refused(run, copy, moves)) return std::nullopt;
  }
  const faults::Faults candidate = faults::faults_lean(run, copy, scope, first, last, !scope.full_lines);
  if (!candidate.admitted(current, scope)) return std::nullopt;
  const std::vector<std::string_view> lines = faults::applicable_lines(scope);
  for (const std::string_view l : kKeptLines) {
    if (listed(lines, l) && candidate.get(l) > current.get(l)) return std::nullopt;
  }
  // The second comparison covers the whole tune with the leap and rules levels set to 0, so a rise
  // outside the window, or one the scope's own levels would not show, still refuses the move. It
  // needs a non-empty tune, because n - 1 would wrap; the caller returns early on an empty one.
  Scope natural = scope;
  natural.leap_level = 0;
  natural.rules_level = 0;
  const std::size_t n = run.tune.size();
  const faults::Faults song_now = faults::faults_lean(run, working, natural, 0, n - 1, false);
  const faults::Faults song_then = faults::faults_lean(run, copy, natural, 0, n - 1, false);
  const std::vector<std::string_view> natural_lines = faults::applicable_lines(natural);
  for (const std::string_view l : kKeptLines) {
    if (listed(natural_lines, l) && song_then.get(l) > song_now.get(l)) return std::nullopt;
  }
  if (kept != nullptr) {
    if (kept->confirmed_refused(copy, moves)) return std::nullopt;
    if (kept->quartal && quartal::refuses(run, *kept->quartal, working, copy, moves, scope)) return std::nullopt;
    if (kept->forbid && kept->forbid->refuses(moves, copy)) return std::nullopt;
  }
  if (chooser_refuses(run, working, scope, first, last, current, moves)) return std::nullopt;
  if (scope.clash_consonances && raises_forbidden(run, working, scope, moves)) return std::nullopt;
  // Taken over the window only; the whole-song counts serve to refuse, not to rank.
  return Verdict{signed_change(candidate.rule_score(scope), current.rule_score(scope)), distance};
}

void ends_root_phase_at(const RunContext& run, std::vector<Part>& working, const Scope& scope,
                        std::span<const std::size_t> order, StageReport& report, std::uint64_t& fixes,
                        bool opening) {
  const std::size_t n = run.tune.size();
  if (n == 0) return;
  // Built once from the parts as they arrive, so a fix at the first onset doesn't change what it
  // is compared with at the last.
  const CrossFreeze cross = CrossFreeze::build(onset_times(run.tune), working);
  std::vector<std::size_t> examined{0};
  // A one-note tune has the same first and last onset, which must not be examined twice. An
  // opening run looks at the first onset alone.
  if (!opening && n != 1) examined.push_back(n - 1);
  const bool ties = held::present();
  for (const std::size_t o : examined) {
    const auto [position, _] = bass_at(run, working, o);
    if (position != reports::kBassFifth) continue;
    const double t = run.tune[o].start;
    std::optional<double> lowest;
    std::optional<double> bass_start;
    for (const Part& part : working) {
      for (const model::StageNote& note : part) {
        if (note.start <= t + 1e-9 && t + 1e-9 < note.start + note.duration) {
          // On equal pitches the earlier part wins, and its note's start decides the second window
          // below.
          if (!lowest || note.pitch < *lowest) {
            lowest = note.pitch;
            bass_start = note.start;
          }
          break;
        }
      }
    }
    // Skips an onset with no harmony sounding, or where the lowest harmony note is at the tune's
    // own pitch.
    if (!lowest || std::fabs(*lowest - run.tune[o].pitch) < 1e-9) continue;
    if (o >= run.chords.size() || !run.chords[o].root || *run.chords[o].root != run.tonic) continue;
    // A tune below every harmony note carries the bass itself.
    if (run.tune[o].pitch < *lowest) continue;
    // The bass may have been struck earlier and held into this onset, and then it can only be
    // changed where it began. With o = 7 and a bass begun at onset 5, the windows are 5 and 7; a
    // bass struck at o itself leaves one after duplicates are removed.
    std::vector<std::size_t> windows{o};
    for (std::size_t k = 0; k < n; ++k) {
      if (std::fabs(run.tune[k].start - *bass_start) <= 1e-9) {
        windows.push_back(k);
        break;
      }
    }
    std::sort(windows.begin(), windows.end());
    windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
    std::optional<std::pair<Verdict, Moves>> best;
    for (const std::size_t w : windows) {
      Moves struck;
      for (std::size_t p = 0; p < working.size(); ++p) {
        for (std::size_t k = 0; k < working[p].size(); ++k) {
          // Takes at most one note per part, and only those that begin at the window's onset; held
          // notes are left out.
          if (std::fabs(working[p][k].start - run.tune[w].start) <= 1e-9) {
            struck.push_back({p, k, working[p][k].pitch});
            break;
          }
        }
      }
      if (struck.empty()) continue;
      Range range = comparison_range(run, working, w, struck);
      faults::Faults current = faults::faults_lean(run, working, scope, range.first, range.second, !scope.full_lines);
      // With ties, candidates are listed for the leading notes only, but the tied notes move too.
      // The range is therefore measured with them, and `current` is counted again if it changed,
      // to keep both sides of judge on the same onsets.
      if (ties) {
        struck = held::leaders_only(struck);
        if (struck.empty()) continue;
        if (const std::optional<Moves> tied = held::with_tied(struck, working)) {
          const Range wider = comparison_range(run, working, w, *tied);
          if (wider != range) {
            range = wider;
            current = faults::faults_lean(run, working, scope, range.first, range.second, !scope.full_lines);
          }
        }
      }
      Candidates found = enumerate_candidates(run, working, w, struck, order, false, scope.chord_members != 0);
      for (Moves& c : found.list) {
        if (ties) c = held::expand(c);
        if (opening && harsh_for_one_voice(run, working, c)) continue;
        // The bass is judged at o even when the moved notes were struck at the earlier window w.
        const std::optional<Verdict> v = judge(run, working, scope, range.first, range.second, current, c, o, cross);
        if (!v) continue;
        // On a full tie the candidate found first stays, so the order of the windows and of the
        // enumeration affects the result.
        if (!best || v->score_change < best->first.score_change ||
            (v->score_change == best->first.score_change && v->distance < best->first.distance))
          best = std::pair{*v, c};
      }
    }
    if (!best) continue;
    // Applied only after both windows are searched, so all candidates for this onset were judged
    // against the same parts. The last onset then sees the parts as changed here.
    apply_moves(working, best->second);
    report.moves += best->second.size();
    ++fixes;
  }
}

}  // namespace

// Takes `working` by value and returns it, changed or not. The setup and the part order come from
// `reference`, not from the parts being edited.
std::vector<Part> ends_run_at(const LevelSong& song, std::span<const Part> reference, std::vector<Part> working,
                              const Scope& scope, const rules::SongRules& song_rules, bool opening) {
  // Cleared before the early return, so a run that does nothing reports 0 instead of the previous
  // run's count.
  LAST_ENDS_ROOT = 0;
  // Without this line in the scope's census the phase has nothing to correct, and the parts go
  // back as they came.
  if (!listed(faults::applicable_lines(scope), "firstOrLastSixFour")) return working;
  FreezeSwitches freezes;
  freezes.unison = scope.new_unison;
  freezes.tune_clash = scope.new_tune_clash;
  freezes.harm = scope.new_harm;
  RunSetup setup(song, reference, scope, song_rules, freezes);
  const std::vector<std::size_t> order = mean_pitch_order(reference);
  StageReport report;
  std::uint64_t fixes = 0;
  ends_root_phase_at(setup.context(), working, scope, order, report, fixes, opening);
  LAST_ENDS_ROOT = fixes;
  return working;
}

// Answers for the latest ends_run_at on the calling thread; runs on other threads don't show here.
std::uint64_t last_ends_root() { return LAST_ENDS_ROOT; }

}  // namespace harmony_core::engine::voice_leading_stage::search
