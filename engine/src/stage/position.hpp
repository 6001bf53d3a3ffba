#pragma once
// The voice-leading stage's position pass (chord spread toward open or close
// position): its process switch.

namespace harmony_core::engine::voice_leading_stage::position {

// False when QV_NO_SPACING_POSITION is "1"; read once per process.
bool position_enabled();

}  // namespace harmony_core::engine::voice_leading_stage::position
