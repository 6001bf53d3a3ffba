#pragma once
// The shared spread level of the user's shaping settings.

#include <string_view>

#include "request/resolve_advanced_shaping_intent.hpp"

namespace harmony_core::engine::spread_semantics {

using resolve_advanced_shaping_intent::SharedShapingIntent;

// True for "basic-triads" and "smooth-pop-chords".
bool preset_supports_live_shared_spread(std::string_view preset);

// "compact" (spread <= 0.35), "open" (>= 0.65) or "normal"; an absent spread
// counts as 0.5. `shared` may be null (no intent).
std::string_view resolve_shared_spread_ui_level(const SharedShapingIntent* shared);

}  // namespace harmony_core::engine::spread_semantics
