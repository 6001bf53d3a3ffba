#pragma once
// Re-chooses one voice above and one below from sixth-based pairs.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_both {

// The pass's arguments, borrowed for one call.
struct SimpleHarmony6ths2vBothArgs {
  std::optional<double> tonic;
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Re-chooses one voice above and one below from sixth-based pairs.
void apply_simple_harmony_6ths_2v_both_final_pass_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                          std::size_t voice_count,
                                                          const SimpleHarmony6ths2vBothArgs& args);

}  // namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_both
