#pragma once
// Lifts notes under wide gaps and draws repeated-root notes nearer the others.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/output_adapter_range_policy.hpp"
#include "engine/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_voicing_compaction {

// The pass's arguments, borrowed for one call.
struct VoicingCompactionArgs {
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  double harmonyMinPitchBass = 0;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::vector<double>* refusedTimes = nullptr;
  std::uint8_t recordCompactionRefusals = 0;
  bool wideGap = false;
};

// Lifts notes under wide gaps and draws repeated-root notes nearer the others.
void run_voicing_compaction_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
                                 const VoicingCompactionArgs& args);

}  // namespace harmony_core::engine::output_adapter_voicing_compaction
