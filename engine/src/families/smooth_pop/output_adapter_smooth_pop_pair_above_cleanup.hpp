#pragma once
// Re-chooses the pair above the melody where it breaks the pair rules.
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

namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_cleanup {

// Picks the pitch of one voice, between `from` and `to`, that keeps clear of
// the melody and of its partner; none when nothing fits.
std::optional<double> harsh_repair_pitch(bool upper_side, double current, double from, double to, double partner,
                                         double m, std::span<const double> pcs,
                                         const std::optional<std::vector<double>>& scale);

// The pass's arguments, borrowed for one call.
struct SmoothPopPairAboveCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double baseCeiling = 84;
  double harmonyMinPitchUpper = 40;
  double adaptiveReference = 96;
  bool diminishedTritoneOk = false;  // a tritone inside a diminished chord is not penalised
};

// Re-chooses, note by note, a pair that fails the acceptance rules, then
// orders the pair and moves a voice off a clash with the melody.
void run_output_adapter_smooth_pop_pair_above_cleanup_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPopPairAboveCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_cleanup
