#pragma once
// The chord-bed spread cleanup: re-spaces the chord bed of the live-spread
// presets toward the request's compact or open spread.

#include "engine/input_adapter.hpp"
#include "engine/tier3_types.hpp"

namespace harmony_core::engine::apply_chord_bed_spread_cleanup {

// Gates itself by preset and spread level; changes the tier-3 voices in place.
void apply_chord_bed_spread_cleanup(tier3_types::Tier3Output& output, const input_adapter::OracleInput& request);

}  // namespace harmony_core::engine::apply_chord_bed_spread_cleanup
