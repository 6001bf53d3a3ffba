/*
 * Finds repeated interval patterns in a melody and scores how closely one voicing echoes another.
 * Notes are cut into overlapping windows reduced to their pitch differences, so a transposed motif
 * still matches. Later windows are compared with earlier ones, either listing each pair that
 * reaches the threshold or keeping only the best earlier window. Voicing consistency is a separate
 * calculation that does not use the windows.
 */
#include "voicing/motivic_memory.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "tessiro/numeric.hpp"

namespace harmony_core::engine::motivic_memory {

namespace {

constexpr double kStepCap = 24;

// Index trunc(x) clamped to [0, n].
std::size_t clamped_index(double x, std::size_t n) {
  const double t = std::trunc(x);
  // The negated test also sends NaN to 0, and the length check comes before the cast, so only a
  // value inside the range is converted.
  if (!(t > 0)) return 0;
  const double len = static_cast<double>(n);
  return t >= len ? n : tsr::saturating_cast<std::size_t>(t);
}

// An empty list would divide zero by zero, so callers must check for pitches first.
double mean(const std::vector<double>& pitches) {
  double sum = 0;
  for (const double p : pitches) sum += p;
  return sum / static_cast<double>(pitches.size());
}

}  // namespace

std::vector<double> extract_interval_pattern(std::span<const double> pitches) {
  std::vector<double> intervals;
  for (std::size_t i = 0; i + 1 < pitches.size(); ++i) intervals.push_back(pitches[i + 1] - pitches[i]);
  return intervals;
}

double pattern_similarity(std::span<const double> a, std::span<const double> b) {
  if (a.size() != b.size()) return 0;
  if (a.empty()) return 1;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = std::fabs(a[i] - b[i]);
    // NaN is passed on rather than capped, which makes the similarity NaN, and that fails every
    // threshold test.
    sum += std::isnan(d) ? d : (d < kStepCap ? d : kStepCap);
  }
  // Since no step adds more than the cap, the result stays within 0 to 1. Patterns {2, 2} and {2,
  // 5} differ by 3 in total, giving 1 - 3/48 = 0.9375.
  return 1 + sum / (static_cast<double>(a.size()) * -kStepCap);
}

std::vector<PatternMatch> find_pattern_repetitions(const std::vector<types::Note>& notes, double pattern_length,
                                                   double threshold) {
  std::vector<PatternMatch> matches;
  for_each_pattern_repetition(notes, pattern_length, threshold,
                              [&](const PatternOccurrence& original, const PatternOccurrence& repeat, double s) {
                                matches.push_back({original, repeat, s});
                              });
  return matches;
}

std::vector<PatternOccurrence> pattern_windows(const std::vector<types::Note>& notes, double pattern_length) {
  const std::size_t n = notes.size();
  const double count = static_cast<double>(n);
  std::vector<PatternOccurrence> windows;
  if (pattern_length > count || pattern_length < 2) return windows;
  // A fractional length is cut when the window ends are computed: 5 notes with length 2.5 give
  // starts 0, 1 and 2, each window holding two notes. A NaN length passes the check above but
  // fails this condition, so there are no windows.
  for (std::size_t h = 0; static_cast<double>(h) <= count - pattern_length; ++h) {
    const double start = static_cast<double>(h);
    const std::size_t first = clamped_index(start, n);
    const std::size_t last = clamped_index(pattern_length + start, n);
    std::vector<double> pitches;
    for (std::size_t k = first; k < last; ++k) pitches.push_back(notes[k].pitch);
    windows.push_back({notes[h].start, start, extract_interval_pattern(pitches)});
  }
  return windows;
}

BestRepeats best_earlier_repeats_before(const std::vector<types::Note>& notes, double pattern_length, double threshold,
                                        std::span<const std::size_t> admitted_before) {
  const std::vector<PatternOccurrence> windows = pattern_windows(notes, pattern_length);
  const bool whole = std::all_of(notes.begin(), notes.end(), [](const types::Note& n) {
    return std::isfinite(n.pitch) && n.pitch == std::trunc(n.pitch);
  });
  // The shortcut below uses patterns as map keys, and NaN intervals would break the map's
  // ordering, so other pitches take the general walk.
  if (!whole) {
    return best_earlier_repeats(notes, pattern_length, threshold, [&](std::size_t j, std::size_t m) {
      return m < admitted_before.size() && j < admitted_before[m];
    });
  }
  BestRepeats out;
  out.of_window.resize(windows.size());
  // The first window of each distinct pattern, in the order they appear.
  std::map<std::vector<double>, std::size_t> first_of_pattern;
  std::vector<std::size_t> firsts;
  for (std::size_t m = 0; m < windows.size(); ++m) {
    const std::vector<double>& pattern = windows[m].intervals;
    // A window without an entry in `admitted_before` admits nothing.
    const std::size_t bound = m < admitted_before.size() ? std::min(admitted_before[m], m) : 0;
    std::optional<BestRepeat>& best = out.of_window[m];
    // Of equal similarities the walk keeps the earliest window: of one
    // pattern's windows the first, and of the patterns the one met first.
    for (const std::size_t j : firsts) {
      const double s = pattern_similarity(windows[j].intervals, pattern);
      if (!(threshold <= s)) continue;
      // Set before the bound is checked, so it also reports repeats that are not admitted.
      out.any_repeat = true;
      if (j < bound && (!best || best->similarity < s)) best = BestRepeat{j, s};
    }
    // Registered only after the comparisons, so a window is never weighed against itself.
    if (first_of_pattern.emplace(pattern, m).second) firsts.push_back(m);
  }
  return out;
}

std::uint64_t pattern_window_pairs(std::size_t notes, double pattern_length) {
  const double count = static_cast<double>(notes);
  if (!(pattern_length >= 2 && pattern_length <= count)) return 0;
  // The windows start at 0, 1, ... up to count - pattern_length.
  const auto windows = static_cast<std::uint64_t>(std::floor(count - pattern_length)) + 1;
  return windows * (windows - 1) / 2;
}

double score_motivic_consistency(const VoicingNode& candidate, const VoicingNode& earlier, double weight) {
  if (weight <= 0) return 0;
  // The points reach at most 3 + 2 + 2 + 2 = 9 before weighting. Pitch comparisons need notes on
  // both sides, and two missing qualities do not count as equal.
  double k = candidate.inversion == earlier.inversion ? 3 : 0;
  if (!candidate.pitches.empty() && !earlier.pitches.empty()) {
    if (std::fabs(candidate.pitches.back() - earlier.pitches.back()) <= 2) k += 2;
    if (std::fabs(mean(candidate.pitches) - mean(earlier.pitches)) <= 3) k += 2;
  }
  if (candidate.chordQuality && earlier.chordQuality && *candidate.chordQuality == *earlier.chordQuality) k += 2;
  return weight * k;
}

}  // namespace harmony_core::engine::motivic_memory
