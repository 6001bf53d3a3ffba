/*
 * Every test here rests on one private check, blocked, which folds target and melody to pitch
 * classes and looks at the distance between them. The public forms differ in where strictness and
 * the third come from, and in which work counter they advance. The two stack-level questions go
 * through the counted form, so each tone they really test also adds to counter 13. Their early
 * returns and skips therefore affect the counts as well as the answer.
 */
#include "analysis/chordal_melody_blockers.hpp"

#include <algorithm>
#include <cmath>

#include "harmony_core/jsmath.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::chordal_melody_blockers {

namespace {

double pc(double x) { return jsmath::js_pitch_class(x); }

// Folds only the list's entries; value must already be a pitch class, since 64 would never match.
bool contains_pc(std::span<const double> list, double value) {
  return std::any_of(list.begin(), list.end(), [&](double x) { return pc(x) == value; });
}

bool blocked(std::span<const double> chord, bool strict, double target, double melody, double third) {
  const double t = pc(target);
  const double m = pc(melody);
  const double d = std::fabs(m - t);
  // 11 is a semitone across the octave: melody 0 against target 11 gives a distance of 11.
  if (d == 1 || d == 11) return true;
  // A target in the chord is exempt from the tritone rule. With melody and third on 4, target 10
  // is blocked over {0, 4, 7} but not over {0, 4, 7, 10}.
  return strict && !contains_pc(chord, t) && d == 6 && m == pc(third);
}

}  // namespace

bool is_chordal_melody_blocked_pc(std::span<const double> chord_pitch_classes, bool strict, double target_pitch_class,
                                  double melody_pitch_class, double third_pitch_class) {
  work_count::advance(13);
  return blocked(chord_pitch_classes, strict, target_pitch_class, melody_pitch_class, third_pitch_class);
}

bool chordal_melody_blocked_pc_uncounted(std::span<const double> chord_pitch_classes, bool strict,
                                         double target_pitch_class, double melody_pitch_class,
                                         double third_pitch_class) {
  return blocked(chord_pitch_classes, strict, target_pitch_class, melody_pitch_class, third_pitch_class);
}

bool is_chordal_melody_blocked_pitch_class(const ChordalMelodyBlockedPitchClassArgs& args) {
  work_count::advance(10);
  // The 0 is never compared: without a third strict is false, and blocked stops before it reads
  // the third.
  return blocked(args.chordPitchClasses, args.thirdPitchClass.has_value(), args.targetPitchClass, args.melodyPitch,
                 args.thirdPitchClass.value_or(0));
}

bool has_blocked_third_tritone_exposure(std::span<const double> chord_pitch_classes,
                                        std::span<const double> stack_pitch_classes, bool enabled, double melody_pitch,
                                        double third_pitch_class) {
  if (!enabled) return false;
  if (contains_pc(chord_pitch_classes, pc(melody_pitch))) return false;
  const double h = pc(third_pitch_class);
  // The melody goes in as the target and the third as both other pitches, so the strict clause
  // turns on the distance alone.
  if (!is_chordal_melody_blocked_pc(chord_pitch_classes, true, melody_pitch, h, h)) return false;
  return contains_pc(stack_pitch_classes, h);
}

std::size_t count_blocked_uncovered_chord_tones(std::span<const double> chord_pitch_classes,
                                                std::span<const double> stack_pitch_classes, bool strict,
                                                double melody_pitch, double third_pitch_class) {
  work_count::advance(14);
  std::size_t count = 0;
  for (double c : chord_pitch_classes) {
    // Tones already in the stack are skipped before the counted test and leave counter 13 alone.
    if (contains_pc(stack_pitch_classes, pc(c))) continue;
    if (is_chordal_melody_blocked_pc(chord_pitch_classes, strict, melody_pitch, c, third_pitch_class)) ++count;
  }
  return count;
}

}  // namespace harmony_core::engine::chordal_melody_blockers
