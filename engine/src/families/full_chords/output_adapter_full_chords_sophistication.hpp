#pragma once
// Two cost terms that rate how well harmony pitches realise the current chord
// against the melody: one for a whole stack at a melody note, one for a single
// candidate pitch of one voice. Lower is better; a negative value is a reward.
// The basic-triads and full-chords passes add them to their own weights.
// Pitch classes are ((p mod 12) + 12) mod 12 and compare exactly.

#include <optional>
#include <span>

namespace harmony_core::engine::output_adapter_full_chords_sophistication {

struct StackSophisticationArgs {
  std::optional<double> root_pc;
  std::optional<double> fifth_pc;
  std::span<const double> stack_pitches;  // one per voice
  std::span<const double> chord_pcs;      // root, third, fifth, ...
  std::optional<std::span<const double>> reference_pitches;  // aligned with the stack
  double melody_pitch = 0;
  bool stack_above = false;  // the harmony stands above the melody
};

struct SingleVoiceSophisticationArgs {
  std::optional<double> root_pc;
  std::optional<double> fifth_pc;
  std::span<const double> chord_pcs;
  double candidate_pitch = 0;
  double reference_pitch = 0;  // the pitch the voice would keep
  double melody_pitch = 0;
};

// 0 for an empty stack or chord. Counts the blocked-third test in the work counter.
double score_full_chords_stack_sophistication(const StackSophisticationArgs& args);
// The same score given the blocked-third test's answer (what the chord's
// third, when it has three or more classes, meets against the melody),
// uncounted: for a caller that counts the test itself.
double stack_sophistication_given_third(const StackSophisticationArgs& args, bool third_blocked);

// 0 for an empty chord. Pure.
double score_full_chords_single_voice_sophistication(const SingleVoiceSophisticationArgs& args);

}  // namespace harmony_core::engine::output_adapter_full_chords_sophistication
