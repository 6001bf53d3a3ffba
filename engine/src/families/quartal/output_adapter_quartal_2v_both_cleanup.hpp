#pragma once
// Local cleanup of the pair around the melody.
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

namespace harmony_core::engine::output_adapter_quartal_2v_both_cleanup {

// The pass's arguments, borrowed for one call.
struct Quartal2vBothCleanupArgs {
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
  std::optional<double> maxPitch;
};

// Order key of an upper candidate x over melody m for a voice at c.
double cleanup_upper_candidate_key(double x, double m, double c, std::span<const double> chord_pcs);
// Order key of a lower candidate x under melody m for a voice at c.
double cleanup_lower_candidate_key(double x, double m, double c, std::span<const double> chord_pcs);

// Re-chooses the pair around a melody in the top register along the
// cheapest path of pairs.
void run_output_adapter_quartal_2v_both_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                     std::size_t voice_count, const Quartal2vBothCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_quartal_2v_both_cleanup
