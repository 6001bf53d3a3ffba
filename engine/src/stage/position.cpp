#include "stage/position.hpp"

#include "request/defaults.hpp"

namespace harmony_core::engine::voice_leading_stage::position {

bool position_enabled() { return !defaults::switches::no_spacing_position(); }

}  // namespace harmony_core::engine::voice_leading_stage::position
