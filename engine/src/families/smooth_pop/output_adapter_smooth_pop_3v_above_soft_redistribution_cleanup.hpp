#pragma once
// Re-chooses stacks that hold harsh close intervals.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup {

// The pass's arguments, borrowed for one call.
struct SmoothPop3vAboveSoftRedistributionCleanupArgs {
  std::optional<double> tonic;
  std::optional<double> aboveVoiceCount;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double harmonyMaxAboveHeadroom = 96;
};

using Stack = std::array<double, 3>;

// One run's fixed values.
struct SoftRedistributionFrame {
  std::optional<std::vector<double>> scale;  // absent: no scale test
  double floorBass = 28;
  double floorUpper = 40;
  double ceilingBelow = 84;  // voice 2's, lowered to a bass ceiling
};

// The adaptive ceiling of upper voice `voice` (0 or 1) at melody `m`.
double soft_redistribution_upper_ceiling(const SmoothPop3vAboveSoftRedistributionCleanupArgs& args, double voice,
                                         double m);

// At most 14 pitches for role 0 or 1 (above, under `ceiling`) or 2 (below),
// best first. A crossing upper voice may also sit under the melody.
std::vector<double> soft_redistribution_role_candidates(const SoftRedistributionFrame& f, std::size_t role,
                                                        std::span<const double> pcs, bool below, double reference,
                                                        double melody, bool crossing, double ceiling);

double soft_redistribution_stack_cost(const SoftRedistributionFrame& f, const Stack& stack, const Stack& start,
                                      std::span<const double> pcs, double melody, bool cross0, bool cross1);

// A new stack is written only when it saves at least 25, or 18 where an
// upper voice may cross under the melody.
inline bool soft_redistribution_saving_enough(double saving, bool crossing) { return saving >= (crossing ? 18 : 25); }

// Re-voices every stack of the soft-redistributed shape that is incomplete,
// out of scale, on the wrong side or harsh, when the new stack saves at
// least 25 (18 where an upper voice may cross under the melody).
void run_output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPop3vAboveSoftRedistributionCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup
