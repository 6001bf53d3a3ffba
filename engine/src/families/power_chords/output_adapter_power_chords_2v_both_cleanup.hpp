#pragma once
// Re-chooses the voices above and below from perfect-interval pairs.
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

namespace harmony_core::engine::output_adapter_power_chords_2v_both_cleanup {

// The pass's arguments, borrowed for one call.
struct PowerChords2vBothArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Re-chooses the voices above and below from perfect-interval pairs.
void run_output_adapter_power_chords_2v_both_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                          std::size_t voice_count, const PowerChords2vBothArgs& args);

// The cost of the pair (a above, b below) over `melody` when it is the
// current pair, without a scale: +inf unless a is a fifth or octave above and
// b a fourth or octave below.
double power_chords_both_pair_cost(double a, double b, double melody, double bass_floor, std::vector<double> tones,
                                   std::optional<double> root, std::optional<double> fifth);

}  // namespace harmony_core::engine::output_adapter_power_chords_2v_both_cleanup
