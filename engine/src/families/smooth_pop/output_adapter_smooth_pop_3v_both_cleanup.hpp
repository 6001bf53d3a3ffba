#pragma once
// Window-based cleanup of three voices with one above the melody.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_3v_both_cleanup {

// The pass's arguments, borrowed for one call.
struct SmoothPop3vBothCleanupArgs {
  std::optional<double> tonic;
  std::optional<double> aboveVoiceCount;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_pass_values::VoiceCeilingFlagFn voiceCeilingCallback;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double cap = 0;
};

using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;
// Upper voice (above the melody), middle and bass (below).
using Stack = std::array<double, 3>;

// The chord facts of a note.
struct ChordFacts {
  std::optional<double> root;
  std::optional<double> third;
  std::optional<double> fifth;
  std::vector<double> pcs;
};

// The per-note lookups and the stack cost over one call's arguments.
struct BothContext {
  explicit BothContext(const SmoothPop3vBothCleanupArgs& args);
  double melody_pitch_at(std::size_t i, double t) const;
  ChordFacts chord_facts_at(std::size_t i, double t) const;
  // The floor of a voice; fixed values under low melodies replace the configured ones.
  double voice_floor(std::size_t voice, double melody) const;
  bool in_scale(double p) const;
  // The ceiling callback's answer; NaN without a callback.
  double voice_max(std::size_t k, bool below) const;
  // The cost of a stack at a note, moving from `reference` (lower is better).
  double both_stack_cost(const Stack& stack, const Stack& reference, double melody, std::span<const double> chord,
                         std::optional<double> root, double start) const;
  // At most 16 pitches for voice k around x, best first (x alone when none survives).
  std::vector<double> voice_candidates(std::size_t k, double x, double melody, std::span<const double> chord,
                                       std::optional<double> root) const;

  // The pitch of class q nearest x (the lower on a tie) with floor <= p < upper, in the scale.
  std::optional<double> nearest_pitch_of_class(double q, double x, double upper, double floor) const;
  // At most 10 pitches for voice k that shrink a leap from y, best first.
  std::vector<double> leap_repair_candidates(std::size_t k, double x, double melody, double y) const;

  const SmoothPop3vBothCleanupArgs& args;
  std::optional<std::vector<double>> scale;

 private:
  // The chord states and their lookup, made once and shared by copies.
  struct Chords {
    explicit Chords(std::span<const output_adapter_chord_metadata::MetaChordState> given)
        : states(given.begin(), given.end()), lookup(states) {}
    std::vector<output_adapter_chord_metadata::MetaChordState> states;
    output_adapter_chord_metadata::ChordStateLookup lookup;
  };
  std::shared_ptr<const Chords> chords_;
};

// A whole number as an integer text (-4, and -0 as 0), any other number in
// its shortest form (-3.5).
std::string fmt_num(double x);
// The distances of the upper and middle voice below the melody, "d0/d1".
std::string interval_signature(const Stack& stack, double melody);
// The voice-leading cost between two stacks; symmetric.
double stack_motion_cost(const Stack& a, const Stack& b);
// The penalty for inner voices moving over a held bass under a melody step of 1 to 3.
double held_bass_motion_penalty(const Stack& previous, const Stack& current, double previous_melody, double melody,
                                std::optional<double> previous_root, std::optional<double> root);
bool stack_is_harsh(const Stack& stack, double melody);
// The penalty for a bass leaping an octave or more away from a stepping melody.
double bass_leap_penalty(const Stack& previous, const Stack& current, double previous_melody, double melody);
// The chord entries sounded by the stack or by the melody when it is a chord tone.
std::size_t covered_chord_tone_count(const Stack& stack, std::span<const double> chord, double melody);
// The gate: "smooth-pop-chords", "both", three voices, one above, a melody and chords.
bool both_cleanup_applies(const Voices& voices, std::size_t voice_count, const SmoothPop3vBothCleanupArgs& args);

// Window-based cleanup of three voices with one above the melody.
void run_output_adapter_smooth_pop_3v_both_cleanup_passes(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                          std::size_t voice_count,
                                                          const SmoothPop3vBothCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_both_cleanup
