#pragma once
// Redistributes three voices between above and below positions.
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

namespace harmony_core::engine::output_adapter_quartal_3v_above_soft_redistribution_cleanup {

// The pass's arguments, borrowed for one call.
struct Quartal3vAboveSoftRedistributionCleanupArgs {
  std::optional<double> aboveVoiceCount;
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double cap = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Order key of candidate x of `slot` (present pitch v) over melody m;
// `may_cross` is set when the melody is high.
double redistribution_candidate_key(double x, std::size_t slot, double m, double v, bool may_cross,
                                    std::span<const double> chord_pcs, std::optional<double> root,
                                    std::optional<double> fifth);

// What the stack cost reads of one position: the melody, the start, whether
// the melody is high (at or over the ceiling less 4) and the chord.
struct RedistributionPosition {
  double m = 0;
  double t = 0;
  bool high = false;
  std::vector<double> pcs;
  std::optional<double> root;
  std::optional<double> fifth;
};

// The cost of stack s (voices 0, 1, 2) against the present stack `current`
// under the ceiling `cap` of voices 0 and 1; infinite when refused.
double redistribution_stack_cost(const std::array<double, 3>& s, const std::array<double, 3>& current,
                                 const RedistributionPosition& at, double cap,
                                 const std::optional<std::vector<double>>& scale);

// Re-chooses single stacks of two voices above and one below the melody
// that are out of order, harsh, off the scale or thin on chord tones.
void run_output_adapter_quartal_3v_above_soft_redistribution_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const Quartal3vAboveSoftRedistributionCleanupArgs& args);

// A position's best stack replaces the present one when it gains at least 22.
bool adopts_stack(double gain);

}  // namespace harmony_core::engine::output_adapter_quartal_3v_above_soft_redistribution_cleanup
