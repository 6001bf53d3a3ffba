#pragma once
// The probe of the chord-bed spread cleanup that the planning pipeline runs
// on a tier-3 result.

#include "api/probes/convert.hpp"

namespace harmony_core::api::spread_cleanup_probes {

// [tier-3 result, request] -> the whole tier-3 result after the cleanup.
ProbeResult apply_chord_bed_spread_cleanup_apply_chord_bed_spread_cleanup(tsr::json::Value input);

}  // namespace harmony_core::api::spread_cleanup_probes
