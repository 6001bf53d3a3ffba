/*
 * Compares pitches pair by pair and reports each broken rule as a violation holding two voice
 * indices, the caller's position and a severity. check_constraints runs the three detectors, joins
 * their findings and splits them by severity. The detectors keep no state, so each can also be
 * called alone.
 */
#include "voicing/constraint_satisfaction.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::constraint_satisfaction {

namespace {

constexpr double kNeighbourLimit = 12;
constexpr double kLowestPairLimit = 19;

Violation violation(ViolationType type, std::size_t upper, std::size_t lower, double position,
                    const char* severity) {
  return Violation{type, {static_cast<double>(upper), static_cast<double>(lower)}, position, severity};
}

// Strict signs leave out a held voice, and a NaN move matches neither side.
bool same_direction(double a, double b) { return (a > 0 && b > 0) || (a < 0 && b < 0); }

}  // namespace

std::vector<Violation> check_spacing(std::span<const double> vertical, double position) {
  std::vector<Violation> found;
  const std::size_t n = vertical.size();
  if (n < 2) return found;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // With just two voices the single pair is the lowest one, so it gets the wide limit and the
    // soft severity. In {76, 62, 43} the gap of 14 is hard, while the gap of 19 still passes.
    const bool lowest = i == n - 2;
    const double limit = lowest ? kLowestPairLimit : kNeighbourLimit;
    if (std::fabs(vertical[i] - vertical[i + 1]) > limit) {
      found.push_back(violation(ViolationType::Spacing, i, i + 1, position, lowest ? "soft" : "hard"));
    }
  }
  return found;
}

std::vector<Violation> detect_voice_crossing(std::span<const double> vertical, double position) {
  std::vector<Violation> found;
  for (std::size_t i = 0; i + 1 < vertical.size(); ++i) {
    // Only neighbours are compared and unisons pass: {60, 64, 62} reports voices 0 and 1, but not
    // 0 and 2.
    if (vertical[i + 1] > vertical[i]) {
      found.push_back(violation(ViolationType::VoiceCrossing, i, i + 1, position, "hard"));
    }
  }
  return found;
}

std::vector<Violation> detect_parallel_perfects(std::span<const double> previous, std::span<const double> current,
                                                double position) {
  std::vector<Violation> found;
  if (previous.size() < 2 || current.size() < 2) return found;
  const std::size_t n = std::min(previous.size(), current.size());
  // Voices are matched by index, so when the lengths differ the extra low voices are left out.
  for (std::size_t i = 0; i < n; ++i) {
    const double move_i = current[i] - previous[i];
    if (!(move_i != 0)) continue;
    for (std::size_t j = i + 1; j < n; ++j) {
      if (!same_direction(move_i, current[j] - previous[j])) continue;
      // Both intervals must fall in the same class: 67 over 60 moving to 81 over 62 goes from 7 to
      // 19, which reduces to 7, and counts as a fifth. A fifth moving to an octave is not
      // reported.
      const double before = jsmath::js_rem12(std::fabs(previous[i] - previous[j]));
      const double after = jsmath::js_rem12(std::fabs(current[i] - current[j]));
      if (before == 7 && after == 7) {
        found.push_back(violation(ViolationType::ParallelFifth, i, j, position, "hard"));
      } else if (before == 0 && after == 0) {
        found.push_back(violation(ViolationType::ParallelOctave, i, j, position, "hard"));
      }
    }
  }
  return found;
}

ConstraintCheckResult check_constraints(std::span<const double> previous, std::span<const double> current,
                                        double position) {
  std::vector<Violation> all;
  if (!previous.empty() && !current.empty()) all = detect_parallel_perfects(previous, current, position);
  for (auto& v : detect_voice_crossing(current, position)) all.push_back(std::move(v));
  for (auto& v : check_spacing(current, position)) all.push_back(std::move(v));
  ConstraintCheckResult result;
  for (auto& v : all) {
    // Of the findings gathered here, only a wide lowest pair is soft. The severity is read before
    // the violation is moved away.
    if (v.severity == "hard") {
      result.hardViolations.push_back(std::move(v));
    } else {
      result.softViolations.push_back(std::move(v));
    }
  }
  return result;
}

}  // namespace harmony_core::engine::constraint_satisfaction
