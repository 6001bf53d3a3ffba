/*
 * Adds up how independently the voices of a chord change move, and measures the spread of a list
 * of values. Voices are matched by index, and a motion is the new pitch minus the old one, with
 * NaN standing for a voice that has gone. The score takes one term per voice against the melody
 * and one per pair of voices, so it grows with the number of voices.
 */
#include "voicing/voice_independence.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::voice_independence {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// How far a voice moving against the melody's motion counts.
double against_melody(double melody_motion, double m) {
  // NaN differs from 0, so a missing voice counts 0.8 beside a resting melody.
  if (melody_motion == 0) return m != 0 ? 0.8 : 0.0;
  if (melody_motion > 0) {
    if (m == 0) return 0.8;
    // Negated so that a NaN motion lands here too and counts 1, like a voice moving the opposite
    // way.
    if (!(m > 0)) return 1;
    return m != melody_motion ? 0.3 : 0.0;
  }
  if (melody_motion < 0) {
    if (m == 0) return 0.8;
    if (!(m <= 0)) return 1;
    return m != melody_motion ? 0.3 : 0.0;
  }
  return m == 0 ? 0.8 : 1.0;  // the melody's motion is not a number
}

// How independently voices i and j move; `missing_i` when voice i is absent
// from the current voicing.
double between_voices(bool missing_i, double di, double dj) {
  if (missing_i) return dj == 0 ? 0.4 : 0.5;
  if (di == 0) return dj != 0 ? 0.4 : 0.0;
  if (dj == 0) return 0.4;
  if (std::isnan(dj)) return 0.5;
  const double si = di <= 0 ? -1.0 : (di > 0 ? 1.0 : kNaN);
  const double sj = dj > 0 ? 1.0 : -1.0;
  if (si != sj) return 0.5;
  return di != dj ? 0.15 : 0.0;
}

}  // namespace

MotionType classify_motion_from_deltas(double a, double b) {
  if (a == 0 && b == 0) return MotionType::Parallel;
  if (a == 0 || b == 0) return MotionType::Oblique;
  // A NaN sign equals nothing, itself included, so a NaN delta beside a nonzero one ends up as
  // Contrary.
  const double sa = std::isnan(a) ? kNaN : (a > 0 ? 1.0 : -1.0);
  const double sb = std::isnan(b) ? kNaN : (b > 0 ? 1.0 : -1.0);
  if (sa != sb) return MotionType::Contrary;
  return a == b ? MotionType::Parallel : MotionType::Similar;
}

// With the melody at +2, {60, 55} to {59, 55} gives motions -1 and 0: 1 + 0.8 against the melody
// and 0.4 for the pair, 2.2 in total. Voices that exist only in `current` are ignored.
double voice_independence_score(double melody_motion, const VoicingNode& previous, const VoicingNode& current) {
  const std::size_t np = previous.pitches.size();
  const std::size_t nc = current.pitches.size();
  if (np == 0) return 0;
  // Small voicings keep their motions on the stack.
  constexpr std::size_t kInline = 8;
  std::array<double, kInline> inline_motions{};
  std::vector<double> heap_motions;
  double* motions = inline_motions.data();
  if (np > kInline) {
    heap_motions.resize(np);
    motions = heap_motions.data();
  }
  for (std::size_t i = 0; i < np; ++i) motions[i] = i < nc ? current.pitches[i] - previous.pitches[i] : kNaN;
  double score = 0;
  for (std::size_t i = 0; i < np; ++i) score += against_melody(melody_motion, motions[i]);
  for (std::size_t i = 0; i < np; ++i) {
    for (std::size_t j = i + 1; j < np; ++j) score += between_voices(i >= nc, motions[i], motions[j]);
  }
  return score;
}

double voice_entropy(std::span<const double> values) {
  if (values.empty()) return 0;
  std::vector<double> distinct;
  std::vector<double> counts;
  for (const double v : values) {
    std::size_t k = 0;
    while (k < distinct.size() && !(distinct[k] == v || (std::isnan(distinct[k]) && std::isnan(v)))) ++k;
    if (k == distinct.size()) {
      distinct.push_back(v);
      counts.push_back(0);
    }
    counts[k] += 1;
  }
  // A single distinct value would otherwise come out as negative zero.
  if (distinct.size() == 1) return 0;
  const double n = static_cast<double>(values.size());
  double sum = 0;
  for (const double c : counts) {
    const double p = c / n;
    sum += p * jsmath::js_log2(p);
  }
  // Two values seen twice each give p = 0.5 for both, a sum of -1 and so 1 bit.
  return -sum;
}

}  // namespace harmony_core::engine::voice_independence
