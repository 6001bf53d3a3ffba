#pragma once
// Spacing rebuild: re-spaces the chords of the live-spread presets toward the
// request's compact or open spread. Also the per-thread position-following
// flag: while it is set the voice-leading stage applies the spread instead,
// and the request chain leaves the rebuild out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "adapter/output_adapter_types.hpp"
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

// The search visits at most this many combinations per onset, in odometer
// order, and keeps the best one found so far when it stops.
inline constexpr std::uint64_t kCombinationBudget = 50000;

// The pass itself; returns the largest number of combinations visited at one
// onset, so callers can check the search stays within its budget.
std::uint64_t run_spacing_rebuild_pass_counted(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                               const SpacingRebuildArgs& args);

// Vertical measures of one melody note of an onset window.
struct SpacingColumn {
  std::optional<double> gap;  // mean adjacent gap of harmony plus melody; absent when no voice sounds
  std::vector<std::optional<double>> voicePitches;  // per voice, absent when silent
  double melodyPitch = 0;
  std::size_t spacingCount = 0;
  std::size_t lowIntervalCount = 0;
  std::size_t secondsAboveCount = 0;
};

struct LimitCounts {
  std::size_t spacing = 0;
  std::size_t lowInterval = 0;
  std::size_t secondsAbove = 0;
};

LimitCounts limit_counts(std::span<const double> harmony, double melody);
std::optional<double> mean_adjacent_gap(std::span<const double> pitches);

// One onset note: (voice index, note index).
using OnsetNote = std::pair<std::size_t, std::size_t>;

// The column at `melody_note` with each onset note sounding its assigned pitch.
SpacingColumn build_spacing_column(const std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                   const types::Note& melody_note, std::span<const OnsetNote> onset_notes,
                                   std::span<const double> pitches);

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
