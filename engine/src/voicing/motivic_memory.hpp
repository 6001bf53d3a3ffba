#pragma once
// Motivic memory: repeated interval patterns in the melody, and how
// consistently a candidate voicing answers a motif's repeat with the voicing
// chosen at its first appearance.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::motivic_memory {

using tier2_types::VoicingNode;

// One window of melody notes and its interval pattern.
struct PatternOccurrence {
  double startBeat = 0;
  double startIndex = 0;
  std::vector<double> intervals;
  friend bool operator==(const PatternOccurrence&, const PatternOccurrence&) = default;
};

struct PatternMatch {
  PatternOccurrence original;
  PatternOccurrence repeat;
  double similarity = 0;
  friend bool operator==(const PatternMatch&, const PatternMatch&) = default;
};

// Successive differences of the pitches (empty for fewer than two).
std::vector<double> extract_interval_pattern(std::span<const double> pitches);
// 1 for equal patterns, falling linearly with the summed step differences
// (each capped at 24); 0 for patterns of different lengths.
double pattern_similarity(std::span<const double> a, std::span<const double> b);
// Every pair of windows of `pattern_length` notes, later against earlier,
// whose similarity reaches `threshold`.
std::vector<PatternMatch> find_pattern_repetitions(const std::vector<types::Note>& notes, double pattern_length,
                                                   double threshold);
// The windows of `pattern_length` notes those pairs are made of, in order.
std::vector<PatternOccurrence> pattern_windows(const std::vector<types::Note>& notes, double pattern_length);
// The same pairs handed to `visit` (earlier window, later window,
// similarity) one at a time, in the same order, without keeping them.
template <class Visit>
void for_each_pattern_repetition(const std::vector<types::Note>& notes, double pattern_length, double threshold,
                                 Visit&& visit) {
  const std::vector<PatternOccurrence> windows = pattern_windows(notes, pattern_length);
  for (std::size_t m = 1; m < windows.size(); ++m) {
    for (std::size_t j = 0; j < m; ++j) {
      const double s = pattern_similarity(windows[j].intervals, windows[m].intervals);
      if (threshold <= s) visit(windows[j], windows[m], s);
    }
  }
}
// For each window, the earlier window that the walk above would hand to
// `visit` first with the greatest similarity among the pairs that reach
// `threshold` and that `admit(earlier index, later index)` takes, or none;
// and whether any pair reached `threshold` at all (admitted or not). When
// every pitch is a whole number, a pattern repeats exactly only what equals
// it, so the first earlier window with an equal pattern is the answer
// wherever it is admitted and reaches the threshold (no similarity exceeds
// an exact repeat's): only the other windows are weighed against every
// earlier one, and a repeating line is walked in linear time.
struct BestRepeat {
  std::size_t original = 0;
  double similarity = 0;
};
struct BestRepeats {
  std::vector<std::optional<BestRepeat>> of_window;
  bool any_repeat = false;
};
template <class Admit>
BestRepeats best_earlier_repeats(const std::vector<types::Note>& notes, double pattern_length, double threshold,
                                 Admit&& admit) {
  const std::vector<PatternOccurrence> windows = pattern_windows(notes, pattern_length);
  BestRepeats out;
  out.of_window.resize(windows.size());
  const bool whole = std::all_of(notes.begin(), notes.end(), [](const types::Note& n) {
    return std::isfinite(n.pitch) && n.pitch == std::trunc(n.pitch);
  });
  std::map<std::vector<double>, std::size_t> first_of_pattern;
  for (std::size_t m = 0; m < windows.size(); ++m) {
    const std::vector<double>& pattern = windows[m].intervals;
    if (whole) {
      const auto [first, added] = first_of_pattern.emplace(pattern, m);
      if (!added) {
        const std::size_t j = first->second;
        const double s = pattern_similarity(windows[j].intervals, pattern);
        if (threshold <= s && admit(j, m)) {
          out.of_window[m] = BestRepeat{j, s};
          out.any_repeat = true;
          continue;
        }
      }
    }
    std::optional<BestRepeat>& best = out.of_window[m];
    for (std::size_t j = 0; j < m; ++j) {
      const double s = pattern_similarity(windows[j].intervals, pattern);
      if (!(threshold <= s)) continue;
      out.any_repeat = true;
      if ((!best || best->similarity < s) && admit(j, m)) best = BestRepeat{j, s};
    }
  }
  return out;
}
// The same answers when the admitted pairs of each window are those with an
// earlier window before a bound: window j is admitted for window m exactly
// when j < admitted_before[m]. With whole pitches only the distinct patterns
// met so far are weighed (each by its first window, the one the walk would
// take of equal similarities), so a line that repeats few patterns is walked
// in linear time even where its repeats are not admitted (notes struck
// together, several notes at one chord position).
BestRepeats best_earlier_repeats_before(const std::vector<types::Note>& notes, double pattern_length, double threshold,
                                        std::span<const std::size_t> admitted_before);
// How many pairs of windows those walks weigh for `notes` notes.
std::uint64_t pattern_window_pairs(std::size_t notes, double pattern_length);
// `weight` times how closely `candidate` repeats `earlier` (inversion, bass,
// mean pitch, quality).
double score_motivic_consistency(const VoicingNode& candidate, const VoicingNode& earlier, double weight);

}  // namespace harmony_core::engine::motivic_memory

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::motivic_memory::PatternOccurrence> {
  using T = harmony_core::engine::motivic_memory::PatternOccurrence;
  static constexpr std::string_view name = "struct PatternOccurrence";
  static constexpr auto fields = std::make_tuple(
      field("startBeat", &T::startBeat), field("startIndex", &T::startIndex), field("intervals", &T::intervals));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::motivic_memory::PatternMatch> {
  using T = harmony_core::engine::motivic_memory::PatternMatch;
  static constexpr std::string_view name = "struct PatternMatch";
  static constexpr auto fields = std::make_tuple(field("original", &T::original), field("repeat", &T::repeat),
                                                 field("similarity", &T::similarity));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
