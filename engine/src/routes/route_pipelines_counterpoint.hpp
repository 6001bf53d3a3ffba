#pragma once
// Settings of the counterpoint route: the writer's weights by voice count and
// the register each written voice is narrowed to.

#include <string_view>

#include "routes/counterpoint_types.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::route_pipelines {

// The writer's configuration for `voice_count` voices on `placement`.
counterpoint_types::CounterpointConfig counterpoint_route_config(double voice_count, std::string_view placement);

// The register of voice `voice_index` written from its voice range.
counterpoint_types::VoiceRange counterpoint_voice_register(const tier2_types::VoiceRange& range, double voice_count,
                                                           std::string_view placement, double voice_index);

}  // namespace harmony_core::engine::route_pipelines
