/*
 * Marks the cleanup as pending through TSR_PENDING and leaves the tier-3 output unchanged,
 * whatever preset or spread the request carries.
 */
#include "engine/apply_chord_bed_spread_cleanup.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::apply_chord_bed_spread_cleanup {

void apply_chord_bed_spread_cleanup(tier3_types::Tier3Output&, const input_adapter::OracleInput&) {
  TSR_PENDING("apply_chord_bed_spread_cleanup");
}

}  // namespace harmony_core::engine::apply_chord_bed_spread_cleanup
