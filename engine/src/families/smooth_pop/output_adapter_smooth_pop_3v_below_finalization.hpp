#pragma once
// Re-chooses the three-voice stacks below the melody. Smooths the transitions of the three voices below the melody.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_3v_below_finalization {

// The pass's arguments, borrowed for one call.
struct SmoothPop3vBelowFinalizationArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

struct RangeCtx;

// Three note-by-note repairs of the below pass, in the order it runs them
// over the first `n` notes of the three voices: a doubled pitch class while
// a chord tone is missing (then voices a semitone off the melody), a middle
// voice that only shadows the melody, and a bottom doubling the melody.
void repair_doubled_roles_and_melody_semitones(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                               const SmoothPop3vBelowFinalizationArgs& args, const RangeCtx& ctx,
                                               std::size_t n);
void repair_middle_shadows(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                           const SmoothPop3vBelowFinalizationArgs& args, const RangeCtx& ctx, std::size_t n);
void repair_bottoms_doubling_the_melody(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                        const SmoothPop3vBelowFinalizationArgs& args, const RangeCtx& ctx,
                                        std::size_t n);

// The pair repairs (a stretched bass under a steady melody, a repeated melody
// note) and the completion repairs that close the below pass.
void repair_stretched_and_repeated_pairs(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                         const SmoothPop3vBelowFinalizationArgs& args, const RangeCtx& ctx,
                                         std::size_t n);
void complete_stacks(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                     const SmoothPop3vBelowFinalizationArgs& args, const RangeCtx& ctx, std::size_t n);

// Whether the per-note repair writes a searched stack: it must save 25.
bool saves_enough_to_write(double old_cost, double new_cost);

// Re-chooses the three-voice stacks below the melody.
void run_output_adapter_smooth_pop_3v_below_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPop3vBelowFinalizationArgs& args);

// Smooths the transitions of the three voices below the melody.
void run_output_adapter_smooth_pop_3v_below_transition_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPop3vBelowFinalizationArgs& args);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_below_finalization
