#pragma once
// Voicing compaction: closes wide gaps under the melody by raising notes
// whole octaves, and holds the lowest note in its octave while the chord root
// stays.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_voicing_compaction {

// The pass's arguments, borrowed for one call.
struct VoicingCompactionArgs {
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;  // empty: no melody
  std::optional<std::span<const std::optional<double>>> chordRoots;
  double harmonyMinPitchBass = 0;  // the floor
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  // Where the lowest-note hold is declined for an above placement, the
  // melody note's start is appended here when given.
  std::vector<double>* refusedTimes = nullptr;
  bool compactionHoldAbove = false;  // no lowest-note hold for placement "above"
  bool keepLowest = false;           // the lowest note under the melody is never raised
};

// True for the presets the compaction serves.
bool is_voicing_compaction_preset(std::optional<std::string_view> preset);

// Raises notes under wide gaps below the melody and holds the lowest note's
// octave under an unchanged chord root.
void run_voicing_compaction_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
                                 const VoicingCompactionArgs& args);

}  // namespace harmony_core::engine::output_adapter_voicing_compaction
