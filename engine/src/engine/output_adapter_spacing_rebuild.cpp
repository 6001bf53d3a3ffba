/*
 * Keeps the position-following flag in one thread-local variable, which the scope class writes and
 * the getter reads, so a flag set on one thread is not seen by another. The rebuild pass only
 * reaches the pending marker.
 */
#include "engine/output_adapter_spacing_rebuild.hpp"

#include "engine/defaults.hpp"
#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_spacing_rebuild {

namespace {

thread_local bool POSITION_FOLLOWS = false;

}  // namespace

void run_spacing_rebuild_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&, const SpacingRebuildArgs&) {
  TSR_PENDING("run_spacing_rebuild_pass");
}

// The switch is worded as a negative, so it is inverted here: no_spacing_rebuild() being true
// gives false.
bool spacing_rebuild_enabled() { return !defaults::switches::no_spacing_rebuild(); }

PositionFollowsScope::PositionFollowsScope(bool follows) : ScopedAssign(POSITION_FOLLOWS, follows) {}

bool position_follows() { return POSITION_FOLLOWS; }

}  // namespace harmony_core::engine::output_adapter_spacing_rebuild
