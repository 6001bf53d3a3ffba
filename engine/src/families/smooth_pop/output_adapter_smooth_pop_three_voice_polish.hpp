#pragma once
// Moves voices toward chord tones.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_three_voice_polish {

// The pass's arguments, borrowed for one call.
struct SmoothPopThreeVoiceChordTonePolishArgs {
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  std::optional<double> aboveVoiceCount;
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::ChordStateRecord> chordStates;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
};

// Adds one sounding of pitch class `pc` to a tally of (pitch class, count) pairs in first-seen order.
void tally_pitch_class(std::vector<std::pair<double, std::size_t>>& tally, double pc);

// The chord pitch classes at melody position j starting at t: the
// position's own list, else the latest readable chord state starting no
// later than t + 0.01.
std::optional<std::vector<double>> chord_pcs_at_note(const std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                     const SmoothPopThreeVoiceChordTonePolishArgs& args, std::size_t j,
                                                     double t);
// Whether below voice v may take pitch c at position j (time t, melody m),
// with the voices split by the arguments' placement; the side test forbids
// tritones within 8 and close same-side voices instead of the low-register
// closeness of the below test.
bool below_candidate_allowed(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                             const SmoothPopThreeVoiceChordTonePolishArgs& args, std::size_t v, std::size_t j, double c,
                             double t, double m);
bool side_candidate_allowed(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                            const SmoothPopThreeVoiceChordTonePolishArgs& args, bool above, std::size_t v,
                            std::size_t j, double c, double t, double m);

// Moves voices toward chord tones.
void run_output_adapter_smooth_pop_three_voice_chord_tone_polish_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPopThreeVoiceChordTonePolishArgs& args);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_three_voice_polish
