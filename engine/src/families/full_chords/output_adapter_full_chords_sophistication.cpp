/*
 * Both scores reduce pitches to pitch classes and compare them with the chord's classes, where
 * index 1 holds the third once there are three or more. The stack score first collects the
 * distinct classes covered by the stack and by a chord-tone melody, then adds terms for missing
 * tones, the third, doublings and held pitches. Its public entry runs the blocked-third test and
 * hands the answer on, while the single-voice score runs that test itself. Working lists live in
 * buffers local to the call.
 */
#include "families/full_chords/output_adapter_full_chords_sophistication.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "adapter/pitch_arithmetic.hpp"
#include "analysis/chordal_melody_blockers.hpp"

namespace harmony_core::engine::output_adapter_full_chords_sophistication {

namespace {

using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;

// The third (second chord class) is blocked when it lies a semitone from the
// melody, or a tritone from a melody outside the chord.
bool third_blocked_by_melody(std::span<const double> chord_pcs, double melody_pitch) {
  // Needs at least two chord classes; both callers test for three first.
  const double third = chord_pcs[1];
  return chordal_melody_blockers::is_chordal_melody_blocked_pc(chord_pcs, true, melody_pitch, third, third);
}

// A list of values for one call: held in place for the stacks the passes
// score (one pitch per voice), on the heap for a longer one.
class Scratch {
 public:
  // The capacity is a hard bound, since push does not check it. Up to 16 values stay in the
  // object, and more go to the heap.
  explicit Scratch(std::size_t capacity) {
    if (capacity > kInPlace) {
      heap_.resize(capacity);
      data_ = heap_.data();
    }
  }
  // A copy would carry a pointer into the other object's in-place array, so copying is ruled out.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  void push(double x) { data_[size_++] = x; }
  void add_unique(double x) {
    if (!contains(view(), x)) push(x);
  }
  std::span<const double> view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  double back() const { return data_[size_ - 1]; }

 private:
  static constexpr std::size_t kInPlace = 16;
  std::array<double, kInPlace> in_place_;
  std::vector<double> heap_;
  double* data_ = in_place_.data();
  std::size_t size_ = 0;
};

}  // namespace

double score_full_chords_stack_sophistication(const StackSophisticationArgs& args) {
  if (args.stack_pitches.empty() || args.chord_pcs.empty()) return 0;
  const bool third_blocked = args.chord_pcs.size() >= 3 && third_blocked_by_melody(args.chord_pcs, args.melody_pitch);
  return stack_sophistication_given_third(args, third_blocked);
}

double stack_sophistication_given_third(const StackSophisticationArgs& args, bool third_blocked) {
  const std::span<const double> stack = args.stack_pitches;
  const std::span<const double> chord = args.chord_pcs;
  if (stack.empty() || chord.empty()) return 0;
  const std::size_t k = chord.size();
  const bool triad = k >= 3;

  const double m = pitch_class(args.melody_pitch);
  const bool melody_is_chord_tone = contains(chord, m);
  const double third = triad ? chord[1] : 0;

  // The stack's classes, and the distinct classes it and a chord-tone melody cover.
  Scratch class_list(stack.size());
  // One slot more than the stack, for the melody's class.
  Scratch covered_list(stack.size() + 1);
  double highest = stack[0];
  for (const double p : stack) {
    class_list.push(pitch_class(p));
    covered_list.add_unique(class_list.back());
    if (p > highest) highest = p;
  }
  if (melody_is_chord_tone) covered_list.add_unique(m);
  const std::span<const double> classes = class_list.view();
  const std::span<const double> covered = covered_list.view();
  std::size_t missing = 0;
  for (const double c : chord) missing += contains(covered, c) ? 0U : 1U;
  std::size_t melody_doublings = 0;
  for (const double c : classes) melody_doublings += c == m ? 1U : 0U;
  const double top = pitch_class(highest);
  // Voices beyond the distinct classes covered. It can be -1 when the melody adds a class of its
  // own, so the term below asks for a positive value.
  const double surplus = static_cast<double>(stack.size()) - static_cast<double>(covered.size());
  const auto in_covered = [&](const std::optional<double>& pc) { return pc && contains(covered, *pc); };

  // For chord 0, 4, 7 with melody 74 and stack 60, 67, 72, the covered classes are 0 and 7. One is
  // missing (-4), one voice is surplus (+18) and the absent, unblocked third adds 14, giving 28
  // before any reward for held pitches.
  double score = missing == 0 ? -18 : missing == 1 ? -4 : 10.0 * static_cast<double>(missing);
  if (missing > 0 && surplus > 0) score += 18 * surplus;

  const bool third_in = triad && contains(covered, third);
  if (triad) {
    const bool third_on_top = args.stack_above && top == third;
    if (third_in && third_blocked) {
      score += third_on_top ? 28 : 18;
    } else if (third_in) {
      score -= third_on_top ? 8 : 5;
    } else if (third_blocked) {
      // Leaving out a blocked third earns a reward only when root and fifth are both covered.
      if (in_covered(args.root_pc) && in_covered(args.fifth_pc)) score -= 10;
    } else {
      score += 14;
    }
  }

  // Under a root in the melody, one more root is free if the third is covered and two or more cost
  // 8. Without the third, one root costs 18 and two cost 24.
  if (triad && args.root_pc && melody_is_chord_tone && m == *args.root_pc) {
    double roots = 0;
    for (const double c : classes) roots += c == *args.root_pc ? 1 : 0;
    if (roots >= 1) {
      if (third_in) {
        if (roots >= 2) score += 8;
      } else {
        score += 12 + 6 * roots;
      }
    }
  }

  // Comes on top of the root terms above: a voice doubling the melody could have supplied the
  // missing tone.
  if (melody_is_chord_tone && missing > 0 && melody_doublings > 0) {
    const double each = args.root_pc && m == *args.root_pc ? 22 : 12;
    score += each * static_cast<double>(melody_doublings);
  }

  if (triad && missing == 0 && in_covered(args.root_pc) && in_covered(args.fifth_pc) && third_in) score -= 6;

  if (args.reference_pitches && args.reference_pitches->size() == stack.size()) {
    for (std::size_t i = 0; i < stack.size(); ++i) {
      if (stack[i] == (*args.reference_pitches)[i] && contains(chord, classes[i])) score -= 4;
    }
  }
  return score;
}

double score_full_chords_single_voice_sophistication(const SingleVoiceSophisticationArgs& args) {
  const std::span<const double> chord = args.chord_pcs;
  if (chord.empty()) return 0;
  const bool triad = chord.size() >= 3;
  const double c = pitch_class(args.candidate_pitch);
  const double p = pitch_class(args.reference_pitch);
  const double m = pitch_class(args.melody_pitch);
  const bool held = args.candidate_pitch == args.reference_pitch;

  double score = held && contains(chord, c) ? -4 : 0;
  if (triad) {
    const double third = chord[1];
    const bool blocked = third_blocked_by_melody(chord, args.melody_pitch);
    if (blocked && c == third) score += 14;
    // The third earns less when the melody already supplies it.
    if (!blocked && c == third) score -= m == third ? 2 : 10;
    if (contains(chord, m)) {
      const bool root_given = args.root_pc.has_value();
      const bool fifth_given = args.fifth_pc.has_value();
      if (m != third && c != third) {
        if (root_given && c == *args.root_pc) {
          score += 6;
        } else if (fifth_given && c == *args.fifth_pc) {
          score += 6;
        }
      }
      // Adds to the 6 above, so doubling a root melody costs 16 in all and doubling a fifth 12.
      if (root_given && c == m && m == *args.root_pc && *args.root_pc != third) score += 10;
      if (fifth_given && c == m && m == *args.fifth_pc && *args.fifth_pc != third) score += 6;
    }
  }
  // Rewards keeping the class in another octave; a pitch held exactly was already rewarded at the
  // start.
  if (contains(chord, p) && !held && c == p) score -= 3;
  return score;
}

}  // namespace harmony_core::engine::output_adapter_full_chords_sophistication
