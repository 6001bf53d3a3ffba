/*
 * Finds harmony notes that clash with the melody, predicts from the way each was approached how it
 * should move on, and checks the next note against that prediction. identify_dissonance makes the
 * prediction and check_resolution judges it; score_dissonance_resolution walks a whole line,
 * holding each finding for one note before judging it. resolution_grade gives the same verdict as
 * an enum, without building texts.
 */
#include "voicing/dissonance_tracking.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::dissonance_tracking {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Expects an interval already reduced below 12, so a distance of 13 arrives as 1 and counts; NaN
// matches nothing.
bool is_dissonant_class(double c) { return c == 1 || c == 2 || c == 6 || c == 10 || c == 11; }

// 1, -1 or 0 by the sign of x; NaN for NaN.
double motion_sign(double x) {
  if (x > 0) return 1;
  if (x < 0) return -1;
  if (x == 0) return 0;
  return kNaN;
}

// Accepts one or two semitones either way, fractions included; NaN fails the size test.
bool is_step(double m) { return m != 0 && std::fabs(m) <= 2; }

Resolution unresolved() { return resolution(false, "unresolved", "Dissonance not properly resolved"); }

}  // namespace

Resolution resolution(bool resolved, std::string quality, std::string description) {
  return Resolution{resolved, std::move(quality), std::move(description)};
}

std::optional<DissonanceType> identify_dissonance(const DissonanceContext& context) {
  if (!is_dissonant_class(jsmath::js_rem12(std::fabs(context.intervalWithMelody)))) return std::nullopt;
  const double approach = context.currHarmonyPitch - context.prevHarmonyPitch;
  DissonanceType d;
  d.pitch = context.currHarmonyPitch;
  // The position is unknown at this point; score_dissonance_resolution overwrites it with the note
  // index.
  d.position = -1;
  // Only an approach by step records a direction, which "return" and "continue-direction" are
  // later measured against. Going from 60 to 62 on a strong beat gives a neighbor with direction
  // 1, so the next move should be downward.
  if (is_step(approach)) {
    d.type = context.isStrongBeat ? "neighbor" : "passing";
    d.expectedResolution = context.isStrongBeat ? "return" : "continue-direction";
    d.direction = approach > 0 ? 1.0 : -1.0;
  } else if (approach == 0) {
    d.type = context.isStrongBeat ? "suspension" : "unknown";
    d.expectedResolution = "stepwise-down";
  } else {
    d.type = context.isStrongBeat ? "appoggiatura" : "unknown";
    d.expectedResolution = "stepwise-down";
  }
  return d;
}

Resolution check_resolution(const DissonanceType& dissonance, double next_pitch) {
  const double m = next_pitch - dissonance.pitch;
  const double s = motion_sign(m);
  const std::string& expected = dissonance.expectedResolution;
  if (expected == "return") {
    // Only the sign of the move is compared, not its size or target: after 60 to 62, any lower
    // pitch counts as the return. Without a direction, downward is assumed.
    const double back = dissonance.direction ? -*dissonance.direction : -1.0;
    if (s == back) return resolution(true, "proper", "Returned to origin");
  } else if (expected == "stepwise-up") {
    if (is_step(m)) {
      return s == 1 ? resolution(true, "proper", "Resolved stepwise up")
                    : resolution(true, "acceptable", "Resolved stepwise (wrong direction)");
    }
  } else if (expected == "stepwise-down") {
    if (is_step(m)) {
      return s == -1 ? resolution(true, "proper", "Resolved stepwise down")
                     : resolution(true, "acceptable", "Resolved stepwise (wrong direction)");
    }
  } else if (expected == "continue-direction") {
    if (dissonance.direction && s == *dissonance.direction) {
      return resolution(true, "proper", "Continued in direction");
    }
  }
  return unresolved();
}

// Repeats the branches of check_resolution, so a change to the rules must be made in both or the
// grade and the text will disagree.
ResolutionGrade resolution_grade(const DissonanceType& dissonance, double next_pitch) {
  const double m = next_pitch - dissonance.pitch;
  const double s = motion_sign(m);
  const std::string& expected = dissonance.expectedResolution;
  if (expected == "return") {
    const double back = dissonance.direction ? -*dissonance.direction : -1.0;
    if (s == back) return ResolutionGrade::Proper;
  } else if (expected == "stepwise-up") {
    if (is_step(m)) return s == 1 ? ResolutionGrade::Proper : ResolutionGrade::Acceptable;
  } else if (expected == "stepwise-down") {
    if (is_step(m)) return s == -1 ? ResolutionGrade::Proper : ResolutionGrade::Acceptable;
  } else if (expected == "continue-direction") {
    if (dissonance.direction && s == *dissonance.direction) return ResolutionGrade::Proper;
  }
  return ResolutionGrade::Unresolved;
}

double score_dissonance_resolution(std::span<const double> harmony_pitches, std::span<const double> melody_pitches,
                                   const std::vector<bool>& strong_beats) {
  if (harmony_pitches.size() < 2 || melody_pitches.size() < 2) return 0;
  std::vector<DissonanceType> active;
  double detected = 0;
  double unresolved_count = 0;
  for (std::size_t i = 1; i < harmony_pitches.size(); ++i) {
    // Past the end of the melody the pitch is NaN, which makes the interval NaN, so no dissonance
    // is found there.
    const double melody_now = i < melody_pitches.size() ? melody_pitches[i] : kNaN;
    const double melody_before = i - 1 < melody_pitches.size() ? melody_pitches[i - 1] : kNaN;
    const DissonanceContext context{harmony_pitches[i - 1],
                                    harmony_pitches[i],
                                    melody_before,
                                    melody_now,
                                    harmony_pitches[i] - melody_now,
                                    i < strong_beats.size() && strong_beats[i]};
    const double here = static_cast<double>(i);
    if (auto found = identify_dissonance(context)) {
      found->position = here;
      active.push_back(std::move(*found));
      detected += 1;
    }
    // Judge last to first; what arose here waits for the next note.
    for (std::size_t k = active.size(); k-- > 0;) {
      const double arose = active[k].position;
      if (arose == here - 1) {
        // The "acceptable" quality also counts as resolved, so a step in the wrong direction costs
        // nothing here.
        if (!check_resolution(active[k], harmony_pitches[i]).resolved) unresolved_count += 1;
        active.erase(active.begin() + static_cast<std::ptrdiff_t>(k));
      } else if (arose < here - 1) {
        unresolved_count += 1;
        active.erase(active.begin() + static_cast<std::ptrdiff_t>(k));
      }
    }
  }
  // A dissonance on the final harmony note has no successor to resolve it; it is still in the list
  // and counts as unresolved.
  const double unresolved_total = unresolved_count + static_cast<double>(active.size());
  // Testing for zero first avoids dividing by it, and a line without dissonance earns the full 5.
  // Ten found with one unresolved give 0.9 and a score of 5 - 5 = 0; five found with one
  // unresolved give exactly 0.8, which misses the bonus and scores -5.
  const bool mostly_resolved = detected == 0 || (detected - unresolved_total) / detected > 0.8;
  return (mostly_resolved ? 5.0 : 0.0) - unresolved_total * 5;
}

}  // namespace harmony_core::engine::dissonance_tracking
