#pragma once
// The shared closeness level of the user's shaping settings. Closeness has no
// declared field: it is the key `closeness` among the shared intent's other
// keys, expected to hold a JSON number.

#include <string_view>

#include "request/resolve_advanced_shaping_intent.hpp"

namespace harmony_core::engine::closeness_semantics {

using resolve_advanced_shaping_intent::SharedShapingIntent;

// "hug" (closeness <= 0.35), "roomy" (>= 0.65) or "normal"; no intent, no
// `closeness` key or a value that is not a JSON number gives "normal".
std::string_view resolve_shared_closeness_ui_level(const SharedShapingIntent* shared);

}  // namespace harmony_core::engine::closeness_semantics
