#pragma once
// The voice-leading stage: its per-request switch set.

namespace harmony_core::engine::voice_leading_stage {

// The stage's per-request switch record (never read from or written to JSON).
struct VlStage {
  friend bool operator==(const VlStage&, const VlStage&) = default;
};

}  // namespace harmony_core::engine::voice_leading_stage
