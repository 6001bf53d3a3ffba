#pragma once
// Breaks parallel fifths and octaves between consecutive positions.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "request/input_adapter.hpp"

namespace harmony_core::engine::output_adapter_parallel_perfect_repair {

// The pass's arguments, borrowed for one call.
struct ParallelPerfectRepairArgs {
  bool enabled = false;
  bool prefer_chord_third = false;
  std::uint8_t side_keeping = 0;
  std::optional<std::string_view> preset;  // carried for the caller; not read
  std::span<const types::Note> melody_notes;
  std::optional<std::span<const std::vector<double>>> chord_pitch_classes;
  std::optional<std::span<const std::optional<double>>> chord_roots;
  double min_pitch = 0;
  output_adapter_range_policy::OutputAdapterRangeContext range_context;
};

// Breaks parallel fifths and octaves between consecutive positions by moving
// single harmony notes to nearby chord tones; the melody takes part but never
// moves.
void run_parallel_perfect_repair_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                      std::size_t voice_count, const ParallelPerfectRepairArgs& args);

// True unless QV_NO_CLOSE_PARALLEL_BREAK is exactly "1"; read once per process.
bool close_harmony_parallel_break_enabled();

// True exactly for "close-harmony", the preset of the parallel break run.
bool is_close_harmony_parallel_break_preset(std::optional<std::string_view> preset);

// The request's side-keeping level for the repair: 0 off, 1 one side, 2 both
// sides (only when the run is for the voice-leading stage or the stage runs).
std::uint8_t effective_parallel_side(const input_adapter::OracleInput& request);

}  // namespace harmony_core::engine::output_adapter_parallel_perfect_repair
