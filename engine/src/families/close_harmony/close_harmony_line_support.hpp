#pragma once
// Pieces that the close-harmony one- and two-voice passes share: the chord
// in force at a note from the planned chords (its symbol's triad, else its
// voicing's pitch classes), the scale as pitch classes, interval tests and the
// cheapest line through per-note candidates.

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/chord_metadata.hpp"
#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "harmony_core/types.hpp"
#include "request/latest_begun.hpp"
#include "request/tune_lookup.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::close_harmony_line_support {

using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::nearest_distance;
using pitch_arithmetic::pitch_class;

inline constexpr double kInf = std::numeric_limits<double>::infinity();

// The third and fifth above the root for a quality text ("major" for any
// text but "minor" and "diminished").
struct TriadIntervals {
  double third;
  double fifth;
};
inline TriadIntervals triad_intervals(std::string_view quality) {
  if (quality == "diminished") return {3, 6};
  if (quality == "minor") return {3, 7};
  return {4, 7};
}

// The chord of a note: its pitch classes in chord order, with the root and
// fifth (for a voicing: its first and last class).
struct NoteChord {
  std::vector<double> pcs;
  double root = 0;
  double fifth = 0;
};

// The chord states a pass looks up by time, indexed once for its lookups.
using ChordStates = latest_begun::LatestBegunIndex<output_adapter_pass_values::FamilyChordState>;
inline ChordStates chord_states(std::span<const output_adapter_pass_values::FamilyChordState> states) {
  return ChordStates(states, [](const output_adapter_pass_values::FamilyChordState& s) { return s.position; });
}

// The chord of the latest-starting usable state up to `t` + 0.01 (on equal
// starts the later state): a known symbol gives its triad over `tonic`, else
// a non-empty voicing its distinct classes. None when no state is usable.
inline std::optional<NoteChord> chord_at(const ChordStates& states, double tonic, double t) {
  return states.find(t + 0.01, [&](const output_adapter_pass_values::FamilyChordState& s) -> std::optional<NoteChord> {
    const auto interval = chord_metadata::chord_root_interval(s.chord);
    const auto quality = chord_metadata::chord_quality(s.chord);
    if (interval && quality) {
      const auto iv = triad_intervals(*quality);
      const double root = pitch_class(*interval + tonic);
      const double fifth = pitch_class(root + iv.fifth);
      return NoteChord{{root, pitch_class(root + iv.third), fifth}, root, fifth};
    }
    if (s.pitchClasses.empty()) return std::nullopt;
    NoteChord c;
    for (const double p : s.pitchClasses) add_unique(c.pcs, pitch_class(p));
    c.root = c.pcs.front();
    c.fifth = c.pcs.back();
    return c;
  });
}
inline std::optional<NoteChord> chord_at(std::span<const output_adapter_pass_values::FamilyChordState> states,
                                         double tonic, double t) {
  return chord_at(chord_states(states), tonic, t);
}

// The scale as pitch classes, in the given order; none for an absent or
// empty list (then every pitch passes).
inline std::optional<std::vector<double>> scale_classes(const std::optional<std::span<const double>>& scale,
                                                        bool distinct = false) {
  if (!scale || scale->empty()) return std::nullopt;
  std::vector<double> out;
  for (const double x : *scale) {
    if (distinct) {
      add_unique(out, pitch_class(x));
    } else {
      out.push_back(pitch_class(x));
    }
  }
  return out;
}

inline bool in_scale(const std::optional<std::vector<double>>& scale, double x) {
  return !scale || contains(*scale, pitch_class(x));
}

// The melody pitch of harmony note `i` starting at `t`.
inline double melody_at(std::span<const types::Note> melody, std::size_t i, double t) {
  return tune_lookup::tune_at(melody, i, true, t);
}

// |a − b| mod 12.
inline double folded(double a, double b) { return jsmath::js_rem12(std::fabs(a - b)); }
inline bool harsh_class(double f) { return f == 1 || f == 6 || f == 11; }
inline bool second_class(double f) { return f == 1 || f == 2 || f == 10 || f == 11; }
inline bool semitone_class(double f) { return f == 1 || f == 11; }

// Whether the melody's class is a semitone from the chord's third (which
// excuses a missing third).
inline bool semitone_from(double melody_pc, double third) {
  return jsmath::js_rem12(third - melody_pc + 12) == 1 || jsmath::js_rem12(melody_pc - third + 12) == 1;
}

// The pitches (o + k)·12 + q for every class q, k from `lo` to `hi`, o the
// octave of `anchor`, appended without repeats.
inline void add_chord_octaves(std::vector<double>& list, std::span<const double> classes, double anchor, int lo,
                              int hi) {
  const double o = std::floor(anchor / 12);
  for (const double q : classes) {
    for (int k = lo; k <= hi; ++k) add_unique(list, (o + k) * 12 + q);
  }
}

// The cheapest line through per-note candidate lists: the chosen index per
// note, or none when some list is empty or no line is finite. A stored total
// is replaced only by one cheaper by more than `tolerance`, so near-ties keep
// the earlier predecessor and the earlier end. Also gives the best total.
// With `floor` (no transition costs less, NaN aside), a predecessor whose
// total and the note's own cost could not replace the stored total even so
// is passed over without pricing its step: since sums round monotonically,
// the same line and total come from fewer transition calls.
struct Line {
  std::vector<std::size_t> choice;
  double total = kInf;
};
template <class Candidate, class CostOf, class Transition>
std::optional<Line> cheapest_line(const std::vector<std::vector<Candidate>>& cand, CostOf cost_of,
                                  Transition transition, double tolerance,
                                  std::optional<double> floor = std::nullopt) {
  if (cand.empty()) return std::nullopt;
  for (const auto& list : cand) {
    if (list.empty()) return std::nullopt;
  }
  std::vector<std::vector<double>> dp(cand.size());
  std::vector<std::vector<std::size_t>> from(cand.size());
  for (const auto& c : cand[0]) dp[0].push_back(cost_of(c));
  from[0].assign(cand[0].size(), 0);
  for (std::size_t i = 1; i < cand.size(); ++i) {
    dp[i].assign(cand[i].size(), kInf);
    from[i].assign(cand[i].size(), 0);
    for (std::size_t j = 0; j < cand[i].size(); ++j) {
      const double own = cost_of(cand[i][j]);
      for (std::size_t k = 0; k < cand[i - 1].size(); ++k) {
        if (!std::isfinite(dp[i - 1][k])) continue;
        const double reached = dp[i - 1][k] + own;
        if (floor && !(dp[i][j] > reached + *floor + tolerance)) continue;
        const double total = reached + transition(cand[i - 1][k], cand[i][j]);
        if (dp[i][j] > total + tolerance) {
          dp[i][j] = total;
          from[i][j] = k;
        }
      }
    }
  }
  const auto& last = dp.back();
  std::size_t end = 0;
  for (std::size_t j = 1; j < last.size(); ++j) {
    if (last[j] + tolerance < last[end]) end = j;
  }
  if (!std::isfinite(last[end])) return std::nullopt;
  Line line;
  line.total = last[end];
  line.choice.assign(cand.size(), 0);
  std::size_t j = end;
  for (std::size_t i = cand.size(); i-- > 0;) {
    line.choice[i] = j;
    j = from[i][j];
  }
  return line;
}

// The total of a given line under the same costs: every note's cost, then
// the step into it.
template <class Candidate, class CostOf, class Transition>
double line_total(const std::vector<Candidate>& line, CostOf cost_of, Transition transition) {
  double total = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    total += cost_of(line[i]);
    if (i >= 1) total += transition(line[i - 1], line[i]);
  }
  return total;
}

}  // namespace harmony_core::engine::close_harmony_line_support
