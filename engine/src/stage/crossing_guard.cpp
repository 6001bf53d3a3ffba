/*
 * Compares the parts pair by pair over a shared grid of onsets, finds where a pair's order is
 * reversed, and flags what makes each reversal worse. read_against drives it: grid collects the
 * onsets, spans finds the reversals, judge flags them, and the flagged ones are either matched to
 * a reference reading or reported with their tune onsets. While it runs, a LookupScope publishes
 * per-thread note lookups that pitch_at, tune_at and last_started pick up; without one they scan
 * and give the same answers. The per-thread slots at the end are only stored and returned here,
 * and no reading depends on them.
 */
#include "stage/crossing_guard.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "tessiro/panic.hpp"

namespace harmony_core::engine::voice_leading_stage::crossing_guard {

namespace {

// Tolerance for both times and pitches.
constexpr double kEqual = 1e-6;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

thread_local std::uint64_t SPENT = 0;
// An empty optional and an empty set are different states, and forbidden() hands back whichever
// was set.
thread_local std::optional<std::set<std::size_t>> FORBIDDEN;
thread_local bool PROPER_ORDER = false;
thread_local std::optional<GuardReport> REPORT;

// A part (or the tune) whose starts never decrease, with the latest end
// among its first k notes: the note sounding at t is then found from the
// notes that start by t, scanning back only while an earlier note can still
// sound.
template <class Note>
struct NoteLookup {
  // The notes are borrowed, not copied. serves compares address and length only, so the list must
  // neither move nor change while the lookup is in use.
  const Note* data = nullptr;
  std::size_t size = 0;
  std::vector<double> latest_end;

  // The lookup of `notes`, or none when their starts are not in time order
  // (the plain scan answers then).
  static std::optional<NoteLookup> of(std::span<const Note> notes) {
    NoteLookup l{notes.data(), notes.size(), {}};
    double latest = -kInfinity;
    for (std::size_t k = 0; k < notes.size(); ++k) {
      // Written as negated conditions so that NaN also fails. An infinite value is rejected too,
      // as the running maximum and the binary search rely on finite, ordered times.
      if (!(std::isfinite(notes[k].start) && std::isfinite(notes[k].duration)) ||
          (k > 0 && !(notes[k - 1].start <= notes[k].start)))
        return std::nullopt;
      latest = std::max(latest, notes[k].start + notes[k].duration);
      l.latest_end.push_back(latest);
    }
    return l;
  }
  bool serves(std::span<const Note> notes) const { return data == notes.data() && size == notes.size(); }
};
using PartLookup = NoteLookup<model::StageNote>;
using TuneLookup = NoteLookup<TuneNote>;

// The lookups of the parts and of the tune one reading works on; set only
// while it runs.
thread_local const std::vector<PartLookup>* LOOKUPS = nullptr;
thread_local const TuneLookup* TUNE_LOOKUP = nullptr;

// Publishes the lookups for its lifetime and then puts back the previous ones, so scopes can nest.
// It cannot be copied, because the thread's pointers refer to its own members.
class [[nodiscard]] LookupScope {
 public:
  explicit LookupScope(const GuardView& view)
      : tune_(TuneLookup::of(view.tune)), saved_(LOOKUPS), saved_tune_(TUNE_LOOKUP) {
    for (const std::span<const Part> list : {view.parts, view.input}) {
      for (const Part& p : list) {
        // A part out of time order gets no entry, and pitch_at then falls back to the plain scan
        // for it.
        if (std::optional<PartLookup> l = PartLookup::of(p)) table_.push_back(std::move(*l));
      }
    }
    LOOKUPS = &table_;
    TUNE_LOOKUP = tune_ ? &*tune_ : nullptr;
  }
  ~LookupScope() {
    LOOKUPS = saved_;
    TUNE_LOOKUP = saved_tune_;
  }
  LookupScope(const LookupScope&) = delete;
  LookupScope& operator=(const LookupScope&) = delete;

 private:
  std::vector<PartLookup> table_;
  std::optional<TuneLookup> tune_;
  const std::vector<PartLookup>* saved_;
  const TuneLookup* saved_tune_;
};

// How many notes start by x: those form a prefix of notes in time order.
template <class Note>
std::size_t started_by(std::span<const Note> notes, double x) {
  return static_cast<std::size_t>(
      std::upper_bound(notes.begin(), notes.end(), x, [](double v, const Note& n) { return v < n.start; }) -
      notes.begin());
}

// Gives the same note as sounding_note, but walks back from the last note started by t. The
// type_identity_t keeps the second argument out of template deduction, so a Part converts to a
// span by itself.
template <class Note>
std::optional<std::size_t> indexed_sounding(const NoteLookup<Note>& l, std::span<const std::type_identity_t<Note>> notes,
                                            double t) {
  const double x = t + kEqual;
  std::size_t k = started_by(notes, x);
  std::optional<std::size_t> best;
  while (k-- > 0) {
    // latest_end[k] covers notes 0 to k, so once it is not past x no earlier note can still sound.
    if (l.latest_end[k] <= x) break;
    // Equal starts keep the walk going, so the earliest of them wins. With starts 0, 1, 1, all
    // sounding at t = 1, the walk takes index 2, then index 1, and stops at index 0.
    if (best && notes[k].start < notes[*best].start) break;
    if (x < notes[k].start + notes[k].duration) best = k;
  }
  return best;
}

std::optional<double> pitch_at(const Part& part, double t) {
  std::optional<std::size_t> k;
  const PartLookup* lookup = nullptr;
  if (LOOKUPS != nullptr) {
    // Lookups are found by the identity of the list, so a copy of a part is not recognised and is
    // scanned instead.
    for (const PartLookup& l : *LOOKUPS) {
      if (l.serves(part)) {
        lookup = &l;
        break;
      }
    }
  }
  k = lookup != nullptr ? indexed_sounding(*lookup, part, t) : sounding_note(part, t);
  if (!k) return std::nullopt;
  return part[*k].pitch;
}

std::optional<double> tune_at(std::span<const TuneNote> tune, double t) {
  if (TUNE_LOOKUP != nullptr && TUNE_LOOKUP->serves(tune)) {
    const std::optional<std::size_t> k = indexed_sounding(*TUNE_LOOKUP, tune, t);
    if (!k) return std::nullopt;
    return tune[*k].pitch;
  }
  // The scan for an unindexed tune follows the rule of sounding_note: latest start first, and the
  // earlier entry among equal starts.
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < tune.size(); ++i) {
    if (tune[i].start <= t + kEqual && t + kEqual < tune[i].start + tune[i].duration &&
        (!best || tune[i].start > tune[*best].start)) {
      best = i;
    }
  }
  if (!best) return std::nullopt;
  return tune[*best].pitch;
}

// The last tune note in list order that starts by t.
std::optional<std::size_t> last_started(std::span<const TuneNote> tune, double t) {
  if (TUNE_LOOKUP != nullptr && TUNE_LOOKUP->serves(tune)) {
    // For a NaN time the binary search would count every note as started, whereas the scan below
    // finds none; this exit keeps the two paths alike.
    if (std::isnan(t)) return std::nullopt;
    const std::size_t k = started_by(tune, t + kEqual);
    if (k == 0) return std::nullopt;
    return k - 1;
  }
  std::optional<std::size_t> note;
  for (std::size_t i = 0; i < tune.size(); ++i) {
    if (tune[i].start <= t + kEqual) note = i;
  }
  return note;
}

// The tune and every part at t.
Vertical full_vertical(const GuardView& view, double t) {
  Vertical v{tune_at(view.tune, t)};
  for (const Part& p : view.parts) v.push_back(pitch_at(p, t));
  return v;
}

// -1, 0 or +1: the order of two pitches apart by more than 1e-6.
int order_of(std::optional<double> a, std::optional<double> b) {
  // A silent part has no order, so a rest counts the same as a unison: it neither starts nor ends
  // a crossing.
  if (!a || !b || std::fabs(*a - *b) <= kEqual) return 0;
  return *a > *b ? 1 : -1;
}

// The interval class of a pitch difference, with halves rounded up and the direction dropped: -7
// and 19 both give 7, 6.5 gives 7, and 12 gives 0.
std::int64_t class_halves_up(double x) {
  return static_cast<std::int64_t>(std::floor(std::fabs(x) + 0.5)) % 12;
}

// True when at least one sounding part is on the wrong side of the tune pitch m: below it if above
// is set, over it otherwise. A unison within the tolerance is accepted.
bool wrong_side_at(std::span<const Part> parts, double t, double m, bool above) {
  for (const Part& p : parts) {
    const auto x = pitch_at(p, t);
    if (x && (above ? *x < m - kEqual : *x > m + kEqual)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::size_t> sounding_note(std::span<const model::StageNote> notes, double t) {
  std::optional<std::size_t> best;
  for (std::size_t k = 0; k < notes.size(); ++k) {
    // Both ends are shifted by the tolerance. At t = 4 a note ending at 4 has stopped, while one
    // starting at 4.0000005 already sounds.
    if (notes[k].start <= t + kEqual && t + kEqual < notes[k].start + notes[k].duration &&
        (!best || notes[k].start > notes[*best].start)) {
      best = k;
    }
  }
  return best;
}

std::vector<double> grid(const GuardView& view) {
  std::vector<double> all;
  for (const TuneNote& n : view.tune) all.push_back(n.start);
  for (const Part& p : view.parts) {
    for (const model::StageNote& n : p) all.push_back(n.start);
  }
  std::sort(all.begin(), all.end());
  std::vector<double> out;
  for (const double t : all) {
    // Compared with the last onset kept, not with the previous one in the list, so a chain of tiny
    // steps cannot merge into a single point.
    if (out.empty() || t - out.back() >= kEqual) out.push_back(t);
  }
  return out;
}

// The first clear order of a pair is its reference, even if that pair begins crossed. Each span is
// a half-open range of grid indices. Orders 0, 1, 1, -1, 0, 1 give from = 3 and to = 5: the tie at
// index 4 does not end the crossing, but the return at 5 does. If the order never returns, to
// equals the grid size.
std::vector<CrossingSpan> spans(std::span<const Part> parts, std::span<const double> grid) {
  std::vector<CrossingSpan> out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    for (std::size_t j = i + 1; j < parts.size(); ++j) {
      const auto order_at = [&](std::size_t k) { return order_of(pitch_at(parts[i], grid[k]), pitch_at(parts[j], grid[k])); };
      std::size_t k = 0;
      int first = 0;
      for (; k < grid.size(); ++k) {
        first = order_at(k);
        if (first != 0) break;
      }
      if (first == 0) continue;
      while (k < grid.size()) {
        std::size_t from = k;
        while (from < grid.size() && (order_at(from) == 0 || order_at(from) == first)) ++from;
        if (from >= grid.size()) break;
        std::size_t to = from;
        while (to < grid.size() && order_at(to) != first) ++to;
        out.push_back({i, j, from, to});
        k = to;
      }
    }
  }
  return out;
}

// Pairs voices by position and looks for two that both move and keep a unison, octave or fifth
// class. 67 over 60 going to 69 over 62 gives 7 and 7, so it is true. Only the classes are
// compared: a fifth that opens to a twelfth counts as well, as does motion in opposite directions.
bool any_perfect(const Vertical& a, const Vertical& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!a[i] || !b[i] || std::fabs(*a[i] - *b[i]) < kEqual) continue;
    for (std::size_t j = i + 1; j < n; ++j) {
      if (!a[j] || !b[j] || std::fabs(*a[j] - *b[j]) < kEqual) continue;
      const std::int64_t x = class_halves_up(*a[i] - *a[j]);
      const std::int64_t y = class_halves_up(*b[i] - *b[j]);
      if (x == y && (x == 0 || x == 7)) return true;
    }
  }
  return false;
}

// Lists the sounding pitches from high to low without gaps, so position means rank in the chord
// and no longer part. NaN panics because it would break the ordering the sort needs.
Vertical by_sound(const Vertical& v) {
  std::vector<double> pitches;
  for (const auto& p : v) {
    if (!p) continue;
    if (std::isnan(*p)) tsr::panic("the crossing guard: a pitch that does not compare");
    pitches.push_back(*p);
  }
  std::stable_sort(pitches.begin(), pitches.end(), [](double x, double y) { return x > y; });
  return Vertical(pitches.begin(), pitches.end());
}

// Works on two ranges. Six-four and wrong side are read at the points from span.from up to but not
// including span.to; perfect and overlap are read on the steps between points, including the one
// into the span and the one out of it. For a span from 3 to 5 these are points 3 and 4 and the
// steps 2-3, 3-4 and 4-5.
CrossingFlags judge(const GuardView& view, std::span<const double> grid, const CrossingSpan& span) {
  CrossingFlags f;
  for (std::size_t k = span.from; k < span.to && k < grid.size(); ++k) {
    const double t = grid[k];
    // Six-four: the chord's fifth in the bass.
    const std::optional<std::size_t> note = last_started(view.tune, t);
    if (note && *note < view.chords.size() && view.chords[*note].second) {
      const std::vector<PitchClass>& tones = view.chords[*note].first;
      const std::optional<PitchClass>& root = view.chords[*note].second;
      const auto fifth = std::find_if(tones.begin(), tones.end(), [&](PitchClass c) {
        // The remainder can be negative, hence the second fold: root 9 and tone 4 give -5, then 7.
        return (((c - *root) % 12) + 12) % 12 == 7;
      });
      if (fifth != tones.end()) {
        std::optional<double> lowest;
        // The tune is part of the vertical, so it can itself be the lowest voice.
        for (const auto& p : full_vertical(view, t)) {
          if (p && (!lowest || *p < *lowest)) lowest = p;
        }
        if (lowest && model::pc(*lowest) == *fifth) f.six_four = true;
      }
    }
    if (view.side && !view.tune.empty() && !view.parts.empty()) {
      if (const auto m = tune_at(view.tune, t)) {
        if (wrong_side_at(view.parts, t, *m, *view.side) &&
            (view.input.empty() || !wrong_side_at(view.input, t, *m, *view.side))) {
          f.wrong_side = true;
        }
      }
    }
  }
  if (grid.empty()) return f;
  // span.to may be one past the grid, so the last step is clamped; the exit above keeps the
  // subtraction from wrapping on an empty grid.
  const std::size_t last = std::min(span.to, grid.size() - 1);
  for (std::size_t k = std::max<std::size_t>(span.from, 1); k <= last; ++k) {
    const Vertical a = full_vertical(view, grid[k - 1]);
    const Vertical b = full_vertical(view, grid[k]);
    if (any_perfect(a, b)) f.perfect = true;
    else {
      // Voices that trade places can sound parallel though no pair of parts is. 67, 60, 64 going
      // to 65, 62, 69 has no match by part, but by sound the outer voices go from 67 over 60 to 69
      // over 62. The ranks correspond only if equally many voices sound.
      const Vertical sa = by_sound(a);
      const Vertical sb = by_sound(b);
      if (sa.size() == sb.size() && any_perfect(sa, sb)) f.perfect = true;
    }
    // Overlaps of neighbouring parts, ordered by their earlier pitches.
    std::vector<std::pair<double, std::size_t>> sounding;
    for (std::size_t p = 0; p < view.parts.size(); ++p) {
      if (const auto x = pitch_at(view.parts[p], grid[k - 1])) {
        if (std::isnan(*x)) tsr::panic("the crossing guard: a pitch that does not compare");
        sounding.emplace_back(*x, p);
      }
    }
    std::stable_sort(sounding.begin(), sounding.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    const bool edge = k == span.from || k == span.to;
    for (std::size_t r = 1; r < sounding.size(); ++r) {
      const std::size_t u = sounding[r - 1].second;
      const std::size_t l = sounding[r].second;
      // At the edges the crossing pair passes each other by definition, so its own overlap there
      // is not counted.
      if (edge && std::min(u, l) == span.first && std::max(u, l) == span.second) continue;
      const auto u0 = pitch_at(view.parts[u], grid[k - 1]);
      const auto u1 = pitch_at(view.parts[u], grid[k]);
      const auto l0 = pitch_at(view.parts[l], grid[k - 1]);
      const auto l1 = pitch_at(view.parts[l], grid[k]);
      if (!u0 || !u1 || !l0 || !l1) continue;
      // An overlap means that one voice passes the pitch its neighbour has just left. Upper 67 to
      // 62 over lower 64 to 60 is one, since 64 lies above 62.
      if (*l0 - kEqual > *u1 || *l1 > *u0 + kEqual) f.overlap = true;
    }
  }
  return f;
}

namespace {

// The starts a span's onsets lie within: from the grid point before the span
// (its first, for a span from the first) to its end, each widened by kEqual.
std::pair<double, double> onset_bounds(std::span<const double> grid, const CrossingSpan& span) {
  const double lo = grid[span.from == 0 ? 0 : span.from - 1];
  // A crossing that never returns has no closing grid point, so its bounds take in each later
  // start.
  const double hi = span.to >= grid.size() ? kInfinity : grid[span.to];
  return {lo - kEqual, hi + kEqual};
}

// The tune's notes in the order of their starts (ties in list order), for
// finding the onsets of many spans without a walk over the whole tune each.
class TuneStarts {
 public:
  explicit TuneStarts(std::span<const TuneNote> tune) {
    by_start_.reserve(tune.size());
    for (std::size_t i = 0; i < tune.size(); ++i) {
      if (!std::isnan(tune[i].start)) by_start_.emplace_back(tune[i].start, i);  // a NaN start lies within none
    }
    std::stable_sort(by_start_.begin(), by_start_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  // Adds the index of every note whose start lies within the bounds.
  void add_within(std::pair<double, double> bounds, std::set<std::size_t>& out) const {
    auto it = std::partition_point(by_start_.begin(), by_start_.end(),
                                   [&](const auto& e) { return !(e.first >= bounds.first); });
    for (; it != by_start_.end() && it->first <= bounds.second; ++it) out.insert(it->second);
  }

 private:
  std::vector<std::pair<double, std::size_t>> by_start_;
};

}  // namespace

// Uses the same bounds as TuneStarts::add_within but scans the tune, and returns the indices in
// list order. The grid must not be empty, and span.from must lie in it or just past its end.
std::vector<std::size_t> onsets_of(std::span<const TuneNote> tune, std::span<const double> grid,
                                   const CrossingSpan& span) {
  const auto [lo, hi] = onset_bounds(grid, span);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < tune.size(); ++i) {
    if (tune[i].start >= lo && tune[i].start <= hi) out.push_back(i);
  }
  return out;
}

// The lists behind the view must stay in place for the whole call, as the lookups point into them.
// spans_found counts each crossing, while crossings and onsets hold only those that are flagged
// and not inherited.
Reading read_against(const GuardView& view, const InputReading* reference) {
  const LookupScope lookups(view);
  std::optional<TuneStarts> tune_starts;
  Reading r;
  const std::vector<double> g = grid(view);
  const std::vector<CrossingSpan> found = spans(view.parts, g);
  r.spans_found = found.size();
  for (const CrossingSpan& span : found) {
    const CrossingFlags flags = judge(view, g, span);
    if (!flags.any()) continue;
    if (reference != nullptr && !reference->crossings.empty()) {
      const double start = g[span.from];
      const double end = span.to >= g.size() ? kInfinity : g[span.to];
      // Inherited means the same pair, a reference crossing that covers this one in time, and no
      // flag the reference lacks. Times are compared instead of indices because the two grids can
      // differ. An overlap from 5 to 7 is inherited from one from 4 to 8, but not if it is also
      // flagged perfect.
      const bool inherited = std::any_of(reference->crossings.begin(), reference->crossings.end(), [&](const Crossing& c) {
        if (c.span.first != span.first || c.span.second != span.second) return false;
        if (c.span.from >= reference->grid.size()) tsr::panic("the crossing guard: a reference crossing outside its grid");
        const double rs = reference->grid[c.span.from];
        const double re = c.span.to >= reference->grid.size() ? kInfinity : reference->grid[c.span.to];
        const auto covers = [](bool now, bool then) { return !now || then; };
        return rs <= start + kEqual && re + kEqual >= end && covers(flags.six_four, c.flags.six_four) &&
               covers(flags.perfect, c.flags.perfect) && covers(flags.overlap, c.flags.overlap) &&
               covers(flags.wrong_side, c.flags.wrong_side);
      });
      if (inherited) {
        ++r.inherited;
        continue;
      }
    }
    r.crossings.push_back({span, flags});
    // Sorted at the first crossing to report, so a reading without any skips that work.
    if (!tune_starts) tune_starts.emplace(view.tune);
    tune_starts->add_within(onset_bounds(g, span), r.onsets);
  }
  return r;
}

Reading read(const GuardView& view) { return read_against(view, nullptr); }

InputReading InputReading::of(const GuardView& view) {
  InputReading in;
  // Qualified because the member grid hides the function of that name here. The grid is kept since
  // the crossings store indices into it.
  in.grid = crossing_guard::grid(view);
  in.crossings = read(view).crossings;
  return in;
}

// None, given as the side of a GuardView, switches the wrong-side test off. That is the result
// when the tune may be crossed, and for a placement other than the two words.
std::optional<bool> side(std::optional<std::string_view> placement, bool tune_crossing) {
  if (tune_crossing || !placement || placement->size() != 5) return std::nullopt;
  if (*placement == "above") return true;
  if (*placement == "below") return false;
  return std::nullopt;
}

bool applies(std::string_view preset) { return preset == "basic-triads" || preset == "four-part-satb"; }

// Each slot belongs to the calling thread and keeps its value until it is set again; the getters
// return copies.
void set_forbidden(std::optional<std::set<std::size_t>> onsets) { FORBIDDEN = std::move(onsets); }
std::optional<std::set<std::size_t>> forbidden() { return FORBIDDEN; }
void set_proper_order(bool on) { PROPER_ORDER = on; }
bool proper_order() { return PROPER_ORDER; }
void set_report(std::optional<GuardReport> report) { REPORT = std::move(report); }
std::optional<GuardReport> last_report() { return REPORT; }
std::uint64_t spent() { return SPENT; }
void set_spent(std::uint64_t value) { SPENT = value; }

}  // namespace harmony_core::engine::voice_leading_stage::crossing_guard
