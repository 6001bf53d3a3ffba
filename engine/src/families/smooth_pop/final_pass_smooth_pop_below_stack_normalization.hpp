#pragma once
// Normalizes the stack of the voices below the melody.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::final_pass_smooth_pop_below_stack_normalization {

// The pass's arguments, borrowed for one call.
struct SmoothPopBelowStackNormalizationArgs {
  std::span<const types::Note> melodyNotes;
  std::optional<std::string_view> placement;
  std::optional<double> aboveVoiceCount;
  std::optional<std::span<const double>> scalePitchClasses;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<double> tonic;
  double bassVoiceIdx = 0;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;

// The working context over the voices below the melody, for one call.
struct Ctx {
  std::vector<std::size_t> belowVoiceIndices;  // highest first
  std::optional<std::vector<double>> scaleSet;   // the scale's distinct values; absent: no scale test
  std::span<const types::Note> melodyNotes;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  std::size_t voiceCount = 0;  // the voices passed, above ones included
};

// Writes the below voices' pitches at column c back in descending order.
void sort_below_at(Voices& voices, std::span<const std::size_t> below, std::size_t c);

// Whether voice v (below position k) may take pitch x at column c: under the
// melody, in range and scale, in order with its below neighbours and clear of
// semitones and low crowding with every other voice.
bool can_place_candidate(const Voices& voices, const Ctx& ctx, std::size_t v, std::size_t k, std::size_t c, double x);

// Moves one voice of each below pair that stands a semitone apart, or a
// whole tone or closer in the low register; at most three sweeps.
void repair_problem_pairs_at(Voices& voices, const Ctx& ctx, std::size_t c);

// Normalizes the stack of the voices below the melody.
void apply_smooth_pop_below_stack_normalization(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                std::size_t voice_count,
                                                const SmoothPopBelowStackNormalizationArgs& args);

}  // namespace harmony_core::engine::final_pass_smooth_pop_below_stack_normalization
