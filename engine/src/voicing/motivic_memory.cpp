#include "voicing/motivic_memory.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#include "tessiro/numeric.hpp"

namespace harmony_core::engine::motivic_memory {

namespace {

constexpr double kStepCap = 24;

// Index trunc(x) clamped to [0, n].
std::size_t clamped_index(double x, std::size_t n) {
  const double t = std::trunc(x);
  if (!(t > 0)) return 0;
  const double len = static_cast<double>(n);
  return t >= len ? n : tsr::saturating_cast<std::size_t>(t);
}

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
    sum += std::isnan(d) ? d : (d < kStepCap ? d : kStepCap);
  }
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

std::uint64_t pattern_window_pairs(std::size_t notes, double pattern_length) {
  const double count = static_cast<double>(notes);
  if (!(pattern_length >= 2 && pattern_length <= count)) return 0;
  // The windows start at 0, 1, ... up to count - pattern_length.
  const auto windows = static_cast<std::uint64_t>(std::floor(count - pattern_length)) + 1;
  return windows * (windows - 1) / 2;
}

double score_motivic_consistency(const VoicingNode& candidate, const VoicingNode& earlier, double weight) {
  if (weight <= 0) return 0;
  double k = candidate.inversion == earlier.inversion ? 3 : 0;
  if (!candidate.pitches.empty() && !earlier.pitches.empty()) {
    if (std::fabs(candidate.pitches.back() - earlier.pitches.back()) <= 2) k += 2;
    if (std::fabs(mean(candidate.pitches) - mean(earlier.pitches)) <= 3) k += 2;
  }
  if (candidate.chordQuality && earlier.chordQuality && *candidate.chordQuality == *earlier.chordQuality) k += 2;
  return weight * k;
}

}  // namespace harmony_core::engine::motivic_memory
