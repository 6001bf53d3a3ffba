#pragma once
// Spacing rebuild: re-spaces the chords of the live-spread presets toward the
// request's compact or open spread. Also the per-thread position-following
// flag: while it is set the voice-leading stage applies the spread instead,
// and the request chain leaves the rebuild out.

#include <span>
#include <string_view>
#include <vector>

#include "engine/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/scoped.hpp"

namespace harmony_core::engine::output_adapter_spacing_rebuild {

// The pass's arguments, borrowed for one call.
struct SpacingRebuildArgs {
  std::string_view spread;  // only "compact" and "open" act
  std::span<const types::Note> melodyNotes;
  double floor = 0;
  double ceilingAbove = 0;
  double ceilingBelow = 0;
};

void run_spacing_rebuild_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                              const SpacingRebuildArgs& args);

// False when QV_NO_SPACING_REBUILD is "1"; read once per process.
bool spacing_rebuild_enabled();

// Sets the position-following flag on this thread for its lifetime and puts
// the previous value back when destroyed.
class [[nodiscard]] PositionFollowsScope : public tsr::ScopedAssign<bool> {
 public:
  explicit PositionFollowsScope(bool follows);
};

// The position-following flag of this thread; false outside a scope.
bool position_follows();

// Runs `run` with the position-following flag set and returns its result.
template <class F>
auto with_position_following(F&& run) {
  const PositionFollowsScope scope(true);
  return run();
}

}  // namespace harmony_core::engine::output_adapter_spacing_rebuild
