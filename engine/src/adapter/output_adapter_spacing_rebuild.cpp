/*
 * Moves harmony notes by whole octaves so that chords sit closer together or further apart, as the
 * spread asks. The pass walks the distinct onset times in ascending order, and each onset is
 * searched on its own: the starting notes get candidate pitches, and combinations of them are
 * measured as columns, one per melody note in the window. A combination must pass the tests
 * against the current column at every melody note; the best mean gap then wins. Pitches are
 * written back in place, so later onsets are judged against chords already moved.
 */
#include "adapter/output_adapter_spacing_rebuild.hpp"

#include <algorithm>
#include <cmath>

#include "request/defaults.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::output_adapter_spacing_rebuild {

namespace {

// PositionFollowsScope sets this flag and position_follows() reads it. A new thread starts at
// false, even when its creator is inside a scope.
thread_local bool POSITION_FOLLOWS = false;

// Serves both as the time tolerance for onsets and as the margin by which gaps must differ to
// count as better or worse.
constexpr double kTol = 1e-6;

using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;

enum class Mode { Compact, Open };

std::vector<double> sorted(std::span<const double> values) {
  std::vector<double> out(values.begin(), values.end());
  tsr::stable_sort_by_key_nan_last(out, [](double v) { return v; });
  return out;
}

// Expects a as the lower pitch, which limit_counts ensures by sorting. The bounds are exclusive:
// 47 to 50 is three semitones and counts, 48 to 51 does not. Unisons and intervals above six
// semitones never count.
bool low_interval_counts(double a, double b) {
  const double i = std::round(b - a);
  if (i == 1) return a < 64;
  if (i == 2) return a < 60;
  if (i == 3) return a < 48;
  if (i == 4) return a < 45;
  if (i == 5) return a < 43;
  if (i == 6) return a < 46;
  return false;
}

// Candidate voicings of one onset note: its current pitch first, then the
// octave moves that keep its side, range and leaps.
std::vector<double> candidates(const Voices& voices, const OnsetNote& on, std::span<const SpacingColumn> window,
                               const SpacingRebuildArgs& args) {
  // The current pitch must stay at index 0, because the search starts from all zero indices and
  // treats that combination as the unchanged chord.
  const auto& notes = voices[on.first].notes;
  const double c = notes[on.second].pitch;
  std::vector<double> out{c};
  if (!std::isfinite(c)) return out;
  // The first melody note alone picks the ceiling. The window must not be empty here;
  // rebuild_onset returns before this call if it is.
  const double ceiling = c > window.front().melodyPitch ? args.ceilingAbove : args.ceilingBelow;
  for (const double delta : {-24.0, -12.0, 12.0, 24.0}) {
    const double x = c + delta;
    if (!(x >= 0 && x <= 127)) continue;
    // The note must stay strictly on its side of every melody note in the window. A note in unison
    // with any of them fails both halves and so gets no octave moves.
    const bool side = std::all_of(window.begin(), window.end(), [&](const SpacingColumn& col) {
      const double m = col.melodyPitch;
      return (c > m && x > m) || (c < m && x < m);
    });
    if (!side) continue;
    if (!(args.floor <= x && x <= ceiling)) continue;
    bool leap = true;
    // A leap of more than an octave to a neighbour is allowed only if it is no larger than the
    // present one. With c = 60 and p = 50, x = 72 is refused: 22 exceeds both 12 and 10.
    auto leap_ok = [&](double p) { return std::abs(x - p) <= 12 || std::abs(x - p) <= std::abs(c - p); };
    if (on.second > 0) leap = leap && leap_ok(notes[on.second - 1].pitch);
    if (on.second + 1 < notes.size()) leap = leap && leap_ok(notes[on.second + 1].pitch);
    if (leap) out.push_back(x);
  }
  return out;
}

// Order, direction and count tests of one candidate column against the
// current one; false refuses the combination.
bool column_accepted(const SpacingColumn& cur, const SpacingColumn& cand, Mode mode) {
  const std::size_t n = cur.voicePitches.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const auto& ci = cur.voicePitches[i];
      const auto& cj = cur.voicePitches[j];
      const auto& xi = cand.voicePitches[i];
      const auto& xj = cand.voicePitches[j];
      // Two voices now in unison carry no order to keep, so they may part in either direction.
      if (!ci || !cj || !xi || !xj || *ci == *cj) continue;
      if (*ci < *cj && !(*xi < *xj)) return false;
      if (*ci > *cj && !(*xi > *xj)) return false;
    }
  }
  // Each column must hold or improve its gap by itself; a gain at one melody note cannot pay for a
  // loss at another.
  if (cur.gap && cand.gap) {
    if (mode == Mode::Compact && !(*cand.gap <= *cur.gap + kTol)) return false;
    if (mode == Mode::Open && !(*cand.gap >= *cur.gap - kTol)) return false;
  }
  return cand.spacingCount <= cur.spacingCount && cand.lowIntervalCount <= cur.lowIntervalCount &&
         cand.secondsAboveCount <= cur.secondsAboveCount;
}

std::vector<double> onset_times(const Voices& voices) {
  std::vector<double> starts;
  for (const auto& v : voices)
    for (const auto& n : v.notes) starts.push_back(n.start);
  tsr::stable_sort_by_key_nan_last(starts, [](double s) { return s; });
  std::vector<double> out;
  for (const double s : starts) {
    if (!std::isfinite(s)) continue;
    // Compares with the last time kept, so near-equal starts merge into one onset and the chord is
    // not searched twice.
    if (!out.empty() && std::abs(s - out.back()) <= kTol) continue;
    out.push_back(s);
  }
  return out;
}

// Rebuilds the chord at onset t; returns the number of combinations visited.
std::uint64_t rebuild_onset(Voices& voices, double t, Mode mode, const SpacingRebuildArgs& args) {
  std::vector<OnsetNote> onset;
  for (std::size_t v = 0; v < voices.size(); ++v) {
    const auto& notes = voices[v].notes;
    for (std::size_t n = 0; n < notes.size(); ++n) {
      if (std::abs(notes[n].start - t) <= kTol) {
        onset.emplace_back(v, n);
        // A voice contributes at most one note to an onset, its first one within the tolerance.
        break;
      }
    }
  }
  if (onset.empty()) return 0;
  double end = 0;
  bool first = true;
  for (const auto& [v, n] : onset) {
    const auto& note = voices[v].notes[n];
    const double e = note.start + note.duration;
    // The window closes when the shortest onset note ends, so the whole chord is still held at
    // each melody note that is compared.
    if (first || e < end) end = e;
    first = false;
  }
  std::vector<const types::Note*> window;
  for (const auto& m : args.melodyNotes)
    if (m.start >= t - kTol && m.start < end - kTol) window.push_back(&m);
  // Only melody notes that start inside the window are measured. If a longer one merely sounds
  // through it, the chord stays as it is.
  if (window.empty()) return 0;

  std::vector<double> current;
  for (const auto& [v, n] : onset) current.push_back(voices[v].notes[n].pitch);
  std::vector<SpacingColumn> cur_cols;
  for (const auto* m : window) cur_cols.push_back(build_spacing_column(voices, *m, onset, current));

  std::vector<std::vector<double>> lists;
  for (const auto& on : onset) lists.push_back(candidates(voices, on, cur_cols, args));

  std::vector<std::size_t> idx(onset.size(), 0);
  std::vector<double> x(onset.size());
  std::optional<std::vector<double>> best;
  double best_score = 0;
  double best_move = 0;
  std::uint64_t visited = 0;
  bool done = false;
  // With up to five candidates per note, six notes give at most 15625 combinations, but seven can
  // reach 78125 and be cut off by the budget.
  while (!done && visited < kCombinationBudget) {
    ++visited;
    double move = 0;
    for (std::size_t k = 0; k < onset.size(); ++k) {
      x[k] = lists[k][idx[k]];
      move += std::abs(x[k] - current[k]);
    }
    // Skips the unchanged chord. A non-finite onset pitch makes move NaN, which also fails here,
    // so such an onset is never altered.
    if (move > 0) {
      bool ok = true;
      double sum = 0;
      std::size_t count = 0;
      for (std::size_t w = 0; w < window.size() && ok; ++w) {
        const auto cand = build_spacing_column(voices, *window[w], onset, x);
        ok = column_accepted(cur_cols[w], cand, mode);
        if (ok && cand.gap) {
          sum += *cand.gap;
          ++count;
        }
      }
      if (ok && count > 0) {
        const double mean = sum / static_cast<double>(count);
        // Negating the mean for open spread lets lower be better in both modes.
        const double score = mode == Mode::Compact ? mean : -mean;
        // Equal scores go to the smaller total movement, and after that to the combination found
        // first.
        const bool better = !best || score < best_score - kTol ||
                            (std::abs(score - best_score) <= kTol && move < best_move - kTol);
        if (better) {
          best = x;
          best_score = score;
          best_move = move;
        }
      }
    }
    // Odometer step: the first onset note changes fastest.
    std::size_t k = 0;
    while (k < idx.size()) {
      if (++idx[k] < lists[k].size()) break;
      idx[k] = 0;
      ++k;
    }
    // The carry has run past the last note, so every combination has been visited.
    done = k == idx.size();
  }

  double sum = 0;
  std::size_t count = 0;
  for (const auto& col : cur_cols) {
    if (col.gap) {
      sum += *col.gap;
      ++count;
    }
  }
  if (count == 0 || !best) return visited;
  const double u = sum / static_cast<double>(count);
  const double current_score = mode == Mode::Compact ? u : -u;
  // The winner must beat the present mean by more than the tolerance; otherwise the chord keeps
  // its pitches and only the visit count is returned.
  if (best_score < current_score - kTol) {
    for (std::size_t k = 0; k < onset.size(); ++k) voices[onset[k].first].notes[onset[k].second].pitch = (*best)[k];
  }
  return visited;
}

}  // namespace

LimitCounts limit_counts(std::span<const double> harmony, double melody) {
  LimitCounts out;
  std::vector<double> all(harmony.begin(), harmony.end());
  all.push_back(melody);
  const auto with_melody = sorted(all);
  for (std::size_t i = 1; i < with_melody.size(); ++i) {
    const double d = with_melody[i] - with_melody[i - 1];
    // The lowest gap may reach 24 semitones, the others 12. Harmony 40 and 60 under melody 76
    // gives gaps of 20 and 16, so one violation.
    if (d > (i == 1 ? 24.0 : 12.0)) ++out.spacing;
  }
  // Low intervals are judged between harmony voices only, so the melody is left out of this sort.
  const auto h = sorted(harmony);
  for (std::size_t i = 1; i < h.size(); ++i)
    if (low_interval_counts(h[i - 1], h[i])) ++out.lowInterval;
  for (const double p : harmony) {
    const double i = std::round(p - melody);
    if (i == 1 || i == 2) ++out.secondsAbove;
  }
  return out;
}

// The sum telescopes to highest minus lowest: 48, 55, 64 gives (7 + 9) / 2 = 8. Moving an inner
// voice between the outer ones leaves the result unchanged, which is why the search needs its
// movement tie-break.
std::optional<double> mean_adjacent_gap(std::span<const double> pitches) {
  if (pitches.size() < 2) return std::nullopt;
  const auto s = sorted(pitches);
  double sum = -0.0;
  for (std::size_t i = 1; i < s.size(); ++i) sum += s[i] - s[i - 1];
  return sum / static_cast<double>(s.size() - 1);
}

SpacingColumn build_spacing_column(const Voices& voices, const types::Note& melody_note,
                                   std::span<const OnsetNote> onset_notes, std::span<const double> pitches) {
  SpacingColumn col;
  col.melodyPitch = melody_note.pitch;
  // Samples just after the melody note starts, so a harmony note ending at that moment is out and
  // one starting there is in.
  const double tau = melody_note.start + kTol;
  std::vector<double> present;
  for (std::size_t v = 0; v < voices.size(); ++v) {
    const auto& notes = voices[v].notes;
    std::optional<double> pitch;
    for (std::size_t n = 0; n < notes.size(); ++n) {
      if (notes[n].start <= tau && tau < notes[n].start + notes[n].duration) {
        pitch = notes[n].pitch;
        for (std::size_t k = 0; k < onset_notes.size(); ++k)
          if (onset_notes[k].first == v && onset_notes[k].second == n) pitch = pitches[k];
        break;
      }
    }
    // Silent voices get an entry too, so that an index means the same voice in both columns
    // column_accepted compares.
    col.voicePitches.push_back(pitch);
    if (pitch) present.push_back(*pitch);
  }
  if (!present.empty()) {
    std::vector<double> with_melody = present;
    with_melody.push_back(col.melodyPitch);
    col.gap = mean_adjacent_gap(with_melody);
  }
  const auto counts = limit_counts(present, col.melodyPitch);
  col.spacingCount = counts.spacing;
  col.lowIntervalCount = counts.lowInterval;
  col.secondsAboveCount = counts.secondsAbove;
  return col;
}

std::uint64_t run_spacing_rebuild_pass_counted(Voices& voices, const SpacingRebuildArgs& args) {
  // Moves chord notes by octaves toward a narrower (compact) or wider (open) spacing.
  Mode mode{};
  if (args.spread == "compact") {
    mode = Mode::Compact;
  } else if (args.spread == "open") {
    mode = Mode::Open;
  } else {
    return 0;
  }
  if (voices.empty() || args.melodyNotes.empty()) return 0;
  std::uint64_t most = 0;
  // The onset list is taken once up front; it stays valid because the rebuild changes pitches, not
  // start times.
  for (const double t : onset_times(voices)) most = std::max(most, rebuild_onset(voices, t, mode, args));
  return most;
}

void run_spacing_rebuild_pass(Voices& voices, const SpacingRebuildArgs& args) {
  static_cast<void>(run_spacing_rebuild_pass_counted(voices, args));
}

bool spacing_rebuild_enabled() { return !defaults::switches::no_spacing_rebuild(); }

PositionFollowsScope::PositionFollowsScope(bool follows) : ScopedAssign(POSITION_FOLLOWS, follows) {}

bool position_follows() { return POSITION_FOLLOWS; }

}  // namespace harmony_core::engine::output_adapter_spacing_rebuild
