/*
 * Walks the tune's onsets in up to two sweeps and re-voices the notes that start at each one when
 * that lowers a three-term count, compared term by term from the first. Candidates are written one
 * at a time into a working copy, sifted by the kept rules first and the counts after, then undone.
 * The survivors are sorted, and the first that also passes over the whole song replaces the parts.
 * Song-wide baselines are built on first need and hold only until the next adoption, which drops
 * them. A table of the window keeps the base's counts by onset, so a candidate recounts only what
 * its moves touch.
 */
#include "stage/polish.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include "stage/census.hpp"
#include "stage/enumeration.hpp"
#include "stage/held.hpp"
#include "stage/marks.hpp"
#include "stage/members.hpp"
#include "stage/moves.hpp"
#include "song/onsets.hpp"
#include "stage/quartal.hpp"
#include "stage/run_setup.hpp"
#include "stage/tune_detectors.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

namespace {

template <std::size_t N, class T>
std::array<std::uint64_t, N> counts_of(const T& record) {
  // The record must be exactly N 64-bit counters. A counter added without raising N stops the
  // build here instead of being left out of the comparisons.
  static_assert(sizeof(T) == N * sizeof(std::uint64_t));
  std::array<std::uint64_t, N> out{};
  std::memcpy(out.data(), &record, sizeof(T));
  return out;
}

// One counter above its partner is enough, whatever the others gained: {0, 5} is above {9, 4}.
// Equal arrays answer false.
template <std::size_t N>
bool any_above(const std::array<std::uint64_t, N>& a, const std::array<std::uint64_t, N>& b) {
  for (std::size_t i = 0; i < N; ++i) {
    if (a[i] > b[i]) return true;
  }
  return false;
}

std::int64_t rounded(double x) { return static_cast<std::int64_t>(std::round(x)); }

// The top part at onset i holds above the tune since onset i - 1.
bool top_holds(const RunContext& run, std::span<const Part> parts, std::size_t i) {
  // Reads onset i - 1, so i must be at least 1; the callers start after a window's last onset,
  // which guarantees it.
  std::optional<std::size_t> top;
  double high = 0;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const model::StageNote* n = context::sounding_at(run, parts, p, i);
    if (n == nullptr) continue;
    // The tolerance lets the lowest-numbered part win when two parts share the top pitch, so the
    // same part is asked about at the onset before.
    if (!top || n->pitch > high + 1e-9) {
      top = p;
      high = n->pitch;
    }
  }
  // A top part in unison with the tune does not count as lying above it.
  if (!top || !(high > run.tune[i].pitch + 1e-9)) return false;
  const model::StageNote* before = context::sounding_at(run, parts, *top, i - 1);
  return before != nullptr && rounded(before->pitch) == rounded(high);
}

// top_reach against one base for many candidates: what top_holds answers
// for the base at the onsets after `to` is kept, in onset order.
class ReachFrom {
 public:
  // Keeps a view of the base, not a copy, so the object serves one window only and must not
  // outlive an adoption.
  ReachFrom(const RunContext& run, std::span<const Part> base, std::size_t to) : run_(run), base_(base), to_(to) {}
  std::size_t of(std::span<const Part> candidate) {
    const std::size_t n = run_.tune.size();
    if (n == 0) return 0;
    const std::size_t last = std::min(n - 1, to_);
    // Stops at the first onset where neither the base nor the candidate holds. With 10 onsets and
    // `to` at 3 the scan starts at 4; if both fail at 6 the answer is 5, and if none fails it is
    // 9.
    for (std::size_t i = last + 1; i < n; ++i) {
      const std::size_t at = i - last - 1;
      // The scan has no gaps, so the next missing answer is the one just past the end of the list.
      // Later candidates read it instead of asking the base again.
      if (at == base_holds_.size()) base_holds_.push_back(top_holds(run_, base_, i) ? 1 : 0);
      if (base_holds_[at] == 0 && !top_holds(run_, candidate, i)) return i - 1;
    }
    return last + 1 < n ? n - 1 : last;
  }

 private:
  const RunContext& run_;
  std::span<const Part> base_;
  std::size_t to_;
  std::vector<unsigned char> base_holds_;
};

// A candidate that passed every window check, with what the sort needs: its tie vector, the
// semitones it moves in total, and its place in the enumeration as the last tie-break.
struct Entry {
  TieVector ties{};
  double movement = 0;
  std::size_t index = 0;
  Moves moves;
};

// The whole-song counts of the parts as they stand, which an accepted candidate is measured
// against. They describe one state of the parts and are void once a candidate is adopted.
struct SongBaseline {
  faults::Faults census;
  faults::OnsetMarks marks;
  TieVector ties{};
  faults::SongMarks song_marks;
};

}  // namespace

bool census_rose(const faults::Faults& a, const faults::Faults& b) {
  // Every counter once, in the record's order; the grade is passed over.
  constexpr std::size_t grade = offsetof(faults::Faults, leapSizeGrade) / sizeof(std::uint64_t);
  const auto x = counts_of<faults::kCounters>(a);
  const auto y = counts_of<faults::kCounters>(b);
  // The two loops leave out exactly the grade's slot, so a candidate may raise the grade and still
  // pass.
  for (std::size_t i = 0; i < grade; ++i) {
    if (x[i] > y[i]) return true;
  }
  for (std::size_t i = grade + 1; i < faults::kCounters; ++i) {
    if (x[i] > y[i]) return true;
  }
  return false;
}

bool polish_refuses(const RunContext& run, std::span<const Part> current, std::span<const Part> candidate,
                    const Scope& scope, Range range, const faults::Faults& current_census,
                    std::span<const NoteMove> moves) {
  // A run without rules skips this whole block and is held only to the chooser and the
  // cross-relation guard. The first refusal settles the answer.
  if (const rules::RunRules* kept = run.rules) {
    if (kept->prefiltered(candidate, moves)) return true;
    if (kept->refused(run, candidate, moves)) return true;
    if (kept->confirmed_refused(candidate, moves)) return true;
    if (kept->quartal && quartal::refuses(run, *kept->quartal, current, candidate, moves, scope)) return true;
    if (kept->forbid && kept->forbid->refuses(moves, candidate)) return true;
    if (kept->freezes.refuse(candidate, moves)) return true;
  }
  if (chooser_refuses(run, current, scope, range.first, range.second, current_census, moves)) return true;
  if (scope.cross_relation && scope.cross_relation_choice != 0)
    return cross_relation_guard_refuses(run, current, scope, range.first, range.second, moves);
  return false;
}

namespace {

// Counts one term by its place in the vector: 0 for shadows, 1 for members, 2 for the frozen top.
// A term that is switched off is 0 on both sides, so it can never decide a comparison. Only the
// frozen term reads `reach`; the other two stay within from..to.
std::uint64_t tie_term(const RunContext& run, std::span<const Part> parts, std::size_t from, std::size_t to,
                       std::size_t reach, const PolishTerms& terms, std::size_t k, const WindowTies* ties,
                       std::span<const NoteMove> moves) {
  switch (k) {
    case 0:
      if (!terms.shadows) return 0;
      return ties != nullptr ? ties->shadows(parts, moves) : faults::tune_octave_shadows(run, parts, from, to);
    case 1:
      if (!terms.members) return 0;
      return ties != nullptr ? ties->members(parts, moves) : faults::members_missing_with_room(run, parts, from, to);
    default: return terms.frozen ? faults::top_frozen(run, parts, from, reach) : 0;
  }
}

// Counts the terms from the first until one differs from `bound`'s.
template <class Term>
std::optional<std::size_t> below_by(const Term& term, const TieVector& bound, TieVector& out) {
  // The output starts at zero, so terms past the returned count read 0 until tie_finish fills
  // them.
  out = TieVector{};
  for (std::size_t k = 0; k < out.size(); ++k) {
    out[k] = term(k);
    // The first differing term settles the order, as in a lexicographic comparison. Against a
    // bound of {2, 1, 0}, counts of 2 and then 0 answer 2 and leave the third term uncounted; a
    // first count of 3 answers none at once. A full tie answers none too, because a polish move
    // must gain something.
    if (out[k] != bound[k]) {
      if (out[k] > bound[k]) return std::nullopt;
      return k + 1;
    }
  }
  return std::nullopt;
}

// Marks a table cell where the part is silent; no real note index reaches this value.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

}  // namespace

WindowTies::WindowTies(const RunContext& run, std::span<const Part> base, std::size_t from, std::size_t to)
    : run_(run), from_(from), parts_(base.size()) {
  const std::size_t n = run.tune.size();
  // A window that starts past the tune becomes the empty range 1..0. The counting methods test for
  // to_ below from_ and then answer zero totals without touching the unfilled tables.
  if (from >= n) {
    from_ = 1;
    to_ = 0;
    return;
  }
  to_ = std::min(to, n - 1);
  if (to_ < from_) return;
  // The table begins one onset early, since a shadow at from_ is judged by the step that leads
  // into it. At onset 0 there is nothing earlier to include.
  low_ = from_ == 0 ? 0 : from_ - 1;
  const std::size_t width = to_ - low_ + 1;
  // One flat row per part; the cell of part p at onset o is p * width + (o - low_).
  heard_.assign(parts_ * width, kNone);
  for (std::size_t p = 0; p < parts_; ++p) {
    for (std::size_t o = low_; o <= to_; ++o) {
      if (const std::optional<std::size_t> k = context::sounding_index_at(run, base, p, o)) heard_[p * width + (o - low_)] = *k;
    }
  }
  // Each note's onsets as one run, when every note's are.
  runs_ = true;
  heard_runs_.resize(parts_);
  for (std::size_t p = 0; p < parts_ && runs_; ++p) {
    // A note that is not heard in the window keeps {0, 0}, an empty run that marks nothing.
    heard_runs_[p].assign(base[p].size(), {0, 0});
    for (std::size_t o = 0; o < width && runs_; ++o) {
      const std::size_t k = heard_[p * width + o];
      if (k == kNone) continue;
      auto& run_of = heard_runs_[p][k];
      // An end of 0 means the note has not been met yet, as a real end is at least 1. A note heard
      // at places 2 and 3 becomes {2, 4}; hearing it again at 5 breaks the run and turns the
      // shortcut off for the whole window.
      if (run_of.second == 0) run_of = {o, o + 1};
      else if (run_of.second == o) run_of.second = o + 1;
      else runs_ = false;
    }
  }
  // Without runs, mark_heard falls back to comparing each cell of the part's row.
  if (!runs_) heard_runs_.clear();
  for (std::size_t o = low_; o <= to_; ++o) tune_.push_back(model::round_half_away(run.tune[o].pitch));
  // The base's rounded pitches where heard, and whether each lies octaves
  // from the tune, for the cells no move reaches.
  base_round_.assign(parts_ * width, 0);
  base_octave_.assign(parts_ * width, 0);
  for (std::size_t p = 0; p < parts_; ++p) {
    for (std::size_t o = 0; o < width; ++o) {
      const std::size_t k = heard_[p * width + o];
      if (k == kNone) continue;
      base_round_[p * width + o] = model::round_half_away(base[p][k].pitch);
      base_octave_[p * width + o] = model::octaves_apart(base_round_[p * width + o] - tune_[o]) ? 1 : 0;
    }
  }
  // Counting each onset on its own lets a candidate swap single entries in the totals. This holds
  // only while both counts over a range are the sum of their onsets.
  for (std::size_t o = from_; o <= to_; ++o) {
    shadow_at_.push_back(faults::tune_octave_shadows(run, base, o, o));
    member_at_.push_back(faults::members_missing_with_room(run, base, o, o));
    shadows_ += shadow_at_.back();
    members_ += member_at_.back();
  }
}

void WindowTies::mark_heard(std::span<const NoteMove> moves) const {
  // Only part and note are compared, because the marks say which cells are reached and not at what
  // pitch. Candidates that move the same notes to other pitches share the marks, and so do the
  // shadow and member counts of one candidate. The separate flag tells an empty list already
  // marked from no marking at all.
  if (marked_any_ && std::ranges::equal(moves, marked_, [](const NoteMove& a, const NoteMove& b) {
        return a.part == b.part && a.note == b.note;
      })) {
    return;
  }
  marked_.assign(moves.begin(), moves.end());
  marked_any_ = true;
  const std::size_t width = to_ - low_ + 1;
  heard_moved_.assign(width, 0);
  cell_moved_.assign(parts_ * width, 0);
  for (const NoteMove& m : moves) {
    if (m.part >= parts_) continue;
    unsigned char* cells = cell_moved_.data() + m.part * width;
    if (runs_) {
      if (m.note >= heard_runs_[m.part].size()) continue;
      // The run is half-open and counted from low_, like the columns of the marks.
      const auto [first, end] = heard_runs_[m.part][m.note];
      for (std::size_t o = first; o < end; ++o) heard_moved_[o] = cells[o] = 1;
      continue;
    }
    const std::size_t* row = heard_.data() + m.part * width;
    for (std::size_t o = 0; o < width; ++o) {
      const auto here = static_cast<unsigned char>(row[o] == m.note);
      heard_moved_[o] |= here;
      cells[o] |= here;
    }
  }
}

// The octave-shadow rule is the tune detectors' (model::octaves_apart, model::sign).
using model::octaves_apart;
using model::sign;

std::uint64_t WindowTies::shadows_at(std::span<const Part> candidate, std::size_t o) const {
  // The parts that move with the tune from onset o - 1 to o, an octave (or
  // a unison) from it at both.
  if (run_.tune.size() < 2 || o == 0) return 0;
  const double t0 = tune_[o - 1 - low_];
  const double t1 = tune_[o - low_];
  // A repeated tune pitch has no direction to follow, so no part can shadow it.
  if (t0 == t1) return 0;
  const int tune_sign = sign(t1 - t0);
  const std::size_t width = to_ - low_ + 1;
  std::uint64_t count = 0;
  for (std::size_t p = 0; p < parts_; ++p) {
    // The base's note indices serve the candidate as well, because moves change pitches and leave
    // starts and durations alone.
    const std::size_t a = heard_[p * width + (o - 1 - low_)];
    const std::size_t b = heard_[p * width + (o - low_)];
    if (a == kNone || b == kNone) continue;
    // Most parts are no octave from the tune at o - 1: that is asked first.
    // A cell no move reaches reads the base's values.
    const std::size_t before = p * width + (o - 1 - low_);
    const std::size_t here = before + 1;
    const bool moved0 = cell_moved_[before] != 0;
    const double p0 = moved0 ? model::round_half_away(candidate[p][a].pitch) : base_round_[before];
    if (!(moved0 ? octaves_apart(p0 - t0) : base_octave_[before] != 0)) continue;
    const bool moved1 = cell_moved_[here] != 0;
    const double p1 = moved1 ? model::round_half_away(candidate[p][b].pitch) : base_round_[here];
    // The part must really move, and in the tune's direction. With the tune going 72 to 74, a part
    // going 60 to 62 counts; one going 60 to 50 is octaves away both times but moves against the
    // tune and does not.
    if (p0 == p1 || sign(p1 - p0) != tune_sign) continue;
    if (moved1 ? octaves_apart(p1 - t1) : base_octave_[here] != 0) ++count;
  }
  return count;
}

std::uint64_t WindowTies::shadows(std::span<const Part> candidate, std::span<const NoteMove> moves) const {
  std::uint64_t total = shadows_;
  if (to_ < from_) return total;
  mark_heard(moves);
  for (std::size_t o = from_; o <= to_; ++o) {
    // An onset is recounted when a move reaches it or the onset before. If only onset 5 is reached
    // in a window 3..8, onsets 5 and 6 are recounted. The test against low_ keeps the look back
    // inside the table.
    if (heard_moved_[o - low_] == 0 && !(o > low_ && heard_moved_[o - 1 - low_] != 0)) continue;
    // The base's share is taken out before the new count goes in. The total still holds that
    // share, so the unsigned subtraction cannot wrap.
    total -= shadow_at_[o - from_];
    total += shadows_at(candidate, o);
  }
  return total;
}

std::uint64_t WindowTies::members(std::span<const Part> candidate, std::span<const NoteMove> moves) const {
  std::uint64_t total = members_;
  if (to_ < from_) return total;
  mark_heard(moves);
  for (std::size_t o = from_; o <= to_; ++o) {
    // Unlike a shadow, this count looks at its own onset alone, so the onset before need not be
    // asked.
    if (heard_moved_[o - low_] == 0) continue;
    total -= member_at_[o - from_];
    total += faults::members_missing_with_room(run_, candidate, o, o);
  }
  return total;
}

// Counts every term straight from the parts, with no window table and no early stop, for baselines
// that must be complete.
TieVector tie_vector(const RunContext& run, std::span<const Part> parts, std::size_t from, std::size_t to,
                     std::size_t reach, const PolishTerms& terms) {
  TieVector v{};
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = tie_term(run, parts, from, to, reach, terms, k, nullptr, {});
  return v;
}

std::optional<std::size_t> tie_below(const RunContext& run, std::span<const Part> parts, std::size_t from,
                                     std::size_t to, std::size_t reach, const PolishTerms& terms,
                                     const TieVector& bound, TieVector& out, const WindowTies* ties,
                                     std::span<const NoteMove> moves) {
  return below_by([&](std::size_t k) { return tie_term(run, parts, from, to, reach, terms, k, ties, moves); }, bound,
                  out);
}

void tie_finish(const RunContext& run, std::span<const Part> parts, std::size_t from, std::size_t to,
                std::size_t reach, const PolishTerms& terms, std::size_t known, TieVector& out,
                const WindowTies* ties, std::span<const NoteMove> moves) {
  for (std::size_t k = known; k < out.size(); ++k) out[k] = tie_term(run, parts, from, to, reach, terms, k, ties, moves);
}

std::size_t top_reach(const RunContext& run, std::span<const Part> a, std::span<const Part> b, std::size_t to) {
  const std::size_t n = run.tune.size();
  if (n == 0) return 0;
  const std::size_t last = std::min(n - 1, to);
  // The same scan as ReachFrom::of without the kept answers; the two must agree, since polish
  // takes the window's own reach from here and each candidate's from there.
  for (std::size_t i = last + 1; i < n; ++i) {
    if (!top_holds(run, a, i) && !top_holds(run, b, i)) return i - 1;
  }
  return last + 1 < n ? n - 1 : last;
}

std::uint8_t ends_in_root(const RunContext& run, std::span<const Part> parts) {
  const std::size_t n = run.tune.size();
  if (n == 0) return 2;
  const std::size_t f = n - 1;
  // Without a chord for the last onset, or without a root in it, there is nothing to compare with.
  if (f >= run.chords.size() || !run.chords[f].root) return 2;
  // The tune takes part in the search for the lowest pitch, so it can be the bass itself when no
  // part lies under it.
  double lowest = run.tune[f].pitch;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (const model::StageNote* note = context::sounding_at(run, parts, p, f)) lowest = std::min(lowest, note->pitch);
  }
  if (!std::isfinite(lowest)) return 2;
  return model::pc(lowest) == *run.chords[f].root ? 1 : 0;
}

// Pieces between slashes are trimmed and must be numbers to their last character; others are
// dropped. "6/8" gives 6 * 4 / 8 = 3, while "4" or "x/4" leaves one number and falls back to 4.
double bar_length(std::optional<std::string_view> meter) {
  if (!meter) return 4.0;
  std::vector<double> numbers;
  std::string_view rest = *meter;
  for (;;) {
    const std::size_t slash = rest.find('/');
    std::string_view piece = rest.substr(0, slash);
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front()))) piece.remove_prefix(1);
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back()))) piece.remove_suffix(1);
    double x = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), x);
    if (!piece.empty() && ec == std::errc() && end == piece.data() + piece.size()) numbers.push_back(x);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (numbers.size() == 2) return numbers[0] * 4 / numbers[1];
  return 4.0;
}

std::uint64_t polish(const RunContext& run, std::vector<Part>& parts, const Scope& scope, const PolishTerms& terms,
                     std::span<const std::size_t> order) {
  const std::size_t n = run.tune.size();
  if (!terms.any() || n == 0) return 0;
  const double bar = bar_length(run.meter);
  // Between candidates the copy equals `parts`. Each candidate overwrites only its own notes and
  // puts them back, which spares a full copy per candidate.
  std::vector<Part> copy = parts;
  std::optional<std::vector<std::int64_t>> sides;
  std::optional<SongBaseline> baseline;
  const bool ties = held::present();
  std::uint64_t total = 0;
  CandidateList found;
  auto restore = [&](std::span<const NoteMove> moves) {
    for (const NoteMove& m : moves) copy[m.part][m.note].pitch = parts[m.part][m.note].pitch;
  };
  // The second sweep runs only if the first adopted something; it sees the new voicings and may
  // widen the enumeration.
  for (int sweep = 0; sweep < 2; ++sweep) {
    std::uint64_t adopted = 0;
    for (std::size_t i = 0; i < n; ++i) {
      Moves window;
      for (std::size_t p = 0; p < parts.size(); ++p) {
        for (std::size_t k = 0; k < parts[p].size(); ++k) {
          // Only notes that start at this onset are re-voiced, at most one per part. A note held
          // over from earlier belongs to the window of its own start.
          if (std::fabs(parts[p][k].start - run.tune[i].start) < 1e-9) {
            window.push_back({p, k, parts[p][k].pitch});
            break;
          }
        }
      }
      if (window.empty()) continue;
      Range range = comparison_range(run, parts, i, window);
      if (ties) {
        window = held::leaders_only(window);
        // The narrowed window can be empty even though notes start here, and then there is nothing
        // to enumerate.
        if (window.empty()) continue;
        if (const std::optional<Moves> tied = held::with_tied(window, parts))
          range = comparison_range(run, parts, i, *tied);
      }
      const std::size_t from = range.first;
      const std::size_t to = range.second;
      const std::size_t reach = top_reach(run, parts, parts, to);
      std::vector<std::pair<std::size_t, TieVector>> reach_cache{{reach, tie_vector(run, parts, from, to, reach, terms)}};
      // A vector of zeros has nothing left to lower, so the window is dropped before any fault is
      // counted.
      if (reach_cache.front().second == TieVector{}) continue;
      const faults::Faults base = faults::faults_lean(run, parts, scope, from, to, false);
      // A candidate whose census rises on the way is refused before the rest is counted.
      const CensusRise rise(base);
      // The first argument after the order widens the search only in the second sweep, and only
      // where the window already holds a leap over an octave.
      enumerate_candidates_into(run, parts, i, window, order, sweep == 1 && base.leapsOverOctave >= 1,
                                scope.chord_members != 0, found);
      std::optional<faults::OnsetMarks> window_marks;
      // Candidates move pitches of `parts`, which stays as it is until one is
      // adopted at the end of the window.
      std::optional<faults::WindowCensus> window_census;
      std::optional<WindowTies> window_ties;
      std::vector<Entry> accepted;
      // The root ending is protected only if the parts have it now. An answer of 2, when it cannot
      // be told, asks for no protection.
      const bool guard_root = scope.keep_final_root && ends_in_root(run, parts) == 1;
      ReachFrom reach_from(run, parts, to);
      Moves expanded;
      for (std::size_t c = 0; c < found.size(); ++c) {
        // Only an expanded candidate needs a list of its own.
        if (ties) expanded = held::expand(found[c]);
        const Moves& moves = ties ? expanded : found[c];
        double movement = 0;
        for (const NoteMove& m : moves) {
          // The distance is read before the pitch is written, while the copy still holds the old
          // one.
          movement += std::fabs(m.pitch - moved_note(copy, m).pitch);
          copy[m.part][m.note].pitch = m.pitch;
        }
        // The checks sit in a lambda so that any early return still reaches the restore below.
        // Skipping it would leak one candidate's pitches into the next.
        [&] {
          // The kept rules read only the candidate and refuse most
          // candidates: they go first, as polish_refuses asks them again.
          if (const rules::RunRules* kept = run.rules) {
            if (kept->prefiltered(copy, moves) || kept->refused(run, copy, moves)) return;
          }
          const std::size_t reach_c = reach_from.of(copy);
          // The frozen term depends on how far the span reaches, so the base must be counted over
          // the same reach as the candidate. Candidates often share a reach, hence the small
          // cache.
          auto cached = std::find_if(reach_cache.begin(), reach_cache.end(),
                                     [&](const auto& e) { return e.first == reach_c; });
          if (cached == reach_cache.end()) {
            reach_cache.emplace_back(reach_c, tie_vector(run, parts, from, to, reach_c, terms));
            // Growing the vector can move its elements, so the iterator is taken afresh.
            cached = reach_cache.end() - 1;
          }
          const TieVector now = cached->second;
          // The terms after the first that differs only order the accepted
          // moves: they are counted once everything else has passed.
          TieVector then{};
          if (!window_ties) window_ties.emplace(run, parts, from, to);
          const std::optional<std::size_t> known =
              tie_below(run, copy, from, to, reach_c, terms, now, then, &*window_ties, moves);
          if (!known) return;
          if (!window_census) window_census.emplace(run, parts, scope, from, to, false);
          const std::optional<faults::Faults> census = window_census->of_unless(copy, moves, rise);
          if (!census || census_rose(*census, base)) return;
          // The sides are taken from the current parts and used for both the base and its
          // candidates, so the two sets of marks are judged alike.
          if (!sides) sides = faults::side_lean(run, parts);
          if (!window_marks) window_marks = faults::census_marks(run, parts, from, to, *sides);
          const faults::OnsetMarks marks = faults::census_marks(run, copy, from, to, *sides);
          if (any_above(counts_of<25>(marks), counts_of<25>(*window_marks))) return;
          if (polish_refuses(run, parts, copy, scope, range, base, moves)) return;
          // Only a certain loss of the root refuses; an ending that cannot be told passes.
          if (guard_root && ends_in_root(run, copy) == 0) return;
          tie_finish(run, copy, from, to, reach_c, terms, *known, then, &*window_ties, moves);
          accepted.push_back(Entry{then, movement, c, moves});
        }();
        restore(moves);
      }
      if (accepted.empty()) continue;
      // Lower counts come first, then less movement, then the earlier candidate. The index differs
      // for each entry, so the order is fully determined.
      std::stable_sort(accepted.begin(), accepted.end(), [](const Entry& a, const Entry& b) {
        if (a.ties != b.ties) return a.ties < b.ties;
        if (a.movement != b.movement) return a.movement < b.movement;
        return a.index < b.index;
      });
      for (const Entry& e : accepted) {
        // Taken when the first accepted candidate needs it and kept across onsets until an
        // adoption.
        if (!baseline) {
          if (!sides) sides = faults::side_lean(run, parts);
          baseline = SongBaseline{faults::faults_lean(run, parts, scope, 0, n - 1, false),
                                  faults::census_marks(run, parts, 0, n - 1, *sides),
                                  tie_vector(run, parts, 0, n - 1, n - 1, terms),
                                  faults::census_song_marks(run, parts, bar)};
        }
        for (const NoteMove& m : e.moves) copy[m.part][m.note].pitch = m.pitch;
        // The window checks see only their own range, so each accepted candidate is measured again
        // over the whole song. The tests run in turn and stop at the first failure. The tie vector
        // must fall strictly, so adoptions cannot cycle.
        const bool passes =
            !census_rose(faults::faults_lean(run, copy, scope, 0, n - 1, false), baseline->census) &&
            !any_above(counts_of<25>(faults::census_marks(run, copy, 0, n - 1, *sides)), counts_of<25>(baseline->marks)) &&
            !any_above(counts_of<6>(faults::census_song_marks(run, copy, bar)), counts_of<6>(baseline->song_marks)) &&
            tie_vector(run, copy, 0, n - 1, n - 1, terms) < baseline->ties;
        if (passes) {
          // Window tables and censuses still view `parts`, but none is used after this point and
          // they end with this onset. The sides and baseline outlive the onset, so they must be
          // dropped here.
          parts = copy;
          sides.reset();
          baseline.reset();
          ++adopted;
          break;
        }
        // A candidate that fails over the whole song is undone, and the next best is tried from
        // the same base.
        restore(e.moves);
      }
    }
    total += adopted;
    if (adopted == 0) break;
  }
  return total;
}

std::uint64_t polish_run(const LevelSong& song, std::span<const Part> reference, std::vector<Part>& parts,
                         const Scope& scope, const VlStage& stage, const rules::SongRules& song_rules,
                         const PolishTerms& terms) {
  // The rules, the freezes and the part order all come from the reference, so they stay fixed
  // while `parts` changes.
  RunSetup setup(song, reference, scope, song_rules, freezes_of(stage));
  return polish(setup.context(), parts, scope, terms, mean_pitch_order(reference));
}

}  // namespace harmony_core::engine::voice_leading_stage::search
