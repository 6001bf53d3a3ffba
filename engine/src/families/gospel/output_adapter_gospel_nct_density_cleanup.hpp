#pragma once
// Density cleanup of non-chord tones.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_gospel_nct_density_cleanup {

// The pass's arguments, borrowed for one call.
struct GospelNctDensityCleanupArgs {
  std::optional<double> tonic;
  std::optional<double> aboveVoiceCount;
  std::span<const output_adapter_pass_values::ChordStateRecord> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// The chord tones this cleanup counts for a chord symbol: root, third and
// fifth as pitch classes above the tonic, then a major seventh for a symbol
// holding "Maj7", else a minor seventh for one holding "7"; repeats dropped.
// None for a symbol without both a root and a quality.
std::optional<std::vector<double>> nct_chord_tones(std::string_view symbol, double tonic);

// Density cleanup of non-chord tones.
void run_output_adapter_gospel_nct_density_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                        std::size_t voice_count,
                                                        const GospelNctDensityCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_gospel_nct_density_cleanup
