/*
 * Reports whether spacing position is in force, reading the inverted default switch on each call.
 */
#include "engine/voice_leading_stage/position.hpp"

#include "engine/defaults.hpp"

namespace harmony_core::engine::voice_leading_stage::position {

bool position_enabled() { return !defaults::switches::no_spacing_position(); }

}  // namespace harmony_core::engine::voice_leading_stage::position
