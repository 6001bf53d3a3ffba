#pragma once
// The voice-leading stage: the part-count check before it and its entry.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "request/vl_stage.hpp"

namespace harmony_core::engine::voice_leading_stage {

// The part-count check before the stage. With `engine_split` on, and when the
// stage could build its song (the request has melody notes, the chord pitch
// classes cover every melody note, the preset is known to the idiom
// declaration), a voice count (truncated) that differs from the number of
// returned voices gives the error message; otherwise nothing.
std::optional<std::string> parts_mismatch(const OracleInput& request, std::size_t output_voice_count,
                                          const std::optional<std::vector<std::vector<double>>>& chord_pitch_classes,
                                          const VlStage& stage);

}  // namespace harmony_core::engine::voice_leading_stage

// ---- Stage entry ----

#include <span>

#include "adapter/output_adapter_types.hpp"

namespace harmony_core::engine::tier2_types {
struct ChordState;
}

namespace harmony_core::engine::voice_leading_stage {

// Re-voices the prepared result in place. True when the stage result stands
// (fallback reasons are written into the output's fallback texts); false when
// the stage declined and the caller discards the output.
bool apply(const OracleInput& request, output_adapter_types::OracleOutputHashed& output, const VlStage& stage,
           const std::vector<tier2_types::ChordState>& chord_states);

// The one-voice ending pass of a switched-off one-voice generation.
void ends_1v_post(const OracleInput& request, output_adapter_types::OracleOutputHashed& output, const VlStage& stage,
                  const std::vector<tier2_types::ChordState>& chord_states);

// Melody notes at which at least two voices sound and fewer distinct pitch
// classes than sounding voices remain.
std::size_t collapsed_onsets(std::span<const types::Note> melody,
                             std::span<const output_adapter_types::OutputHarmonyVoice> voices);

}  // namespace harmony_core::engine::voice_leading_stage
