#pragma once
// What the request's duration mode and humanize level mean: the articulation
// factor of a duration mode, the amplitudes of a humanize level, and the fixed
// hash that gives every note of every voice its repeatable offsets.

#include <string_view>

namespace harmony_core::engine::humanize_semantics {

// Shortest articulated duration, in beats.
inline constexpr double kMinArticulatedDuration = 0.1;
// Velocity of a note that carries none, and the range of a humanized velocity.
inline constexpr double kDefaultVelocity = 0.7;
inline constexpr double kMinHumanizedVelocity = 0.35;
inline constexpr double kMaxHumanizedVelocity = 1.0;
// Cap of the timing amplitude, in milliseconds.
inline constexpr double kMaxTimingAmplitudeMs = 25;

// 1.15 for "legato", 0.5 for "staccato", 1 for every other text.
double duration_factor(std::string_view duration_mode);

// One duration articulated by the mode, never shorter than 0.1 beat (for
// every mode, "normal" and "" included); NaN stays NaN.
double apply_duration_mode(std::string_view duration_mode, double duration);

// False for "", "off": the humanize step then does nothing.
bool humanize_active(std::string_view humanize_level);

// Offset amplitudes of a level: "loose" and "natural" have them; every other
// text has none.
struct HumanizeAmplitudes {
  double velocity = 0;   // on the 0..1 velocity scale
  double timing_ms = 0;  // milliseconds
  friend bool operator==(const HumanizeAmplitudes&, const HumanizeAmplitudes&) = default;
};
HumanizeAmplitudes humanize_amplitudes(std::string_view humanize_level);

// Beats per millisecond at the tempo; a tempo of 0 or less counts as 120 bpm.
double beats_per_millisecond(double tempo);

// The two noise values of a note, each in -1..1: a hash of the voice's and the
// note's 0-based positions.
struct HumanizeNoise {
  double timing = 0;
  double velocity = 0;
  friend bool operator==(const HumanizeNoise&, const HumanizeNoise&) = default;
};
HumanizeNoise humanize_noise(double voice_index, double note_index);

// What the humanize step adds to one note: the start offset in beats and the
// velocity offset; both 0 for a level other than "loose" and "natural".
struct HumanizeOffsets {
  double timing_beats = 0;
  double velocity = 0;
  friend bool operator==(const HumanizeOffsets&, const HumanizeOffsets&) = default;
};
HumanizeOffsets humanize_offsets_for_note(std::string_view humanize_level, double voice_index, double note_index,
                                          double tempo);

}  // namespace harmony_core::engine::humanize_semantics
