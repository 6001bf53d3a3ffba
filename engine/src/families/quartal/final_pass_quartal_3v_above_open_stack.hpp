#pragma once
// Replaces the three notes at each position by an open stack of fourths.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::final_pass_quartal_3v_above_open_stack {

// The pass's arguments, borrowed for one call.
struct Quartal3vAboveOpenStackArgs {
  std::optional<double> aboveVoiceCount;
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMaxAbove = 0;
};

// One stack of whole-number pitches, lowest first, with its score.
struct OpenStack {
  std::int64_t low = 0;
  std::int64_t middle = 0;
  std::int64_t high = 0;
  double score = 0;
  friend bool operator==(const OpenStack&, const OpenStack&) = default;
};

// The nearest whole number: halves away from zero, saturating, NaN gives 0.
std::int64_t nearest_integer(double x);

// Whether the stack (a < b < c) over melody m is acceptable, and its score.
std::optional<double> score_triple(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t m,
                                   const std::vector<std::int64_t>& chord,
                                   const std::optional<std::vector<std::int64_t>>& scale);

// Three fourths above p: chromatic (p + 5, p + 10, p + 15) without a scale,
// else each the third scale tone above the one before.
std::array<std::int64_t, 3> quartal_stack_above(std::int64_t p, const std::optional<std::vector<std::int64_t>>& scale);

// One stack per onset, chosen as a whole sequence.
std::vector<OpenStack> plan_open_stacks(const std::vector<double>& onsets,
                                        const std::function<std::int64_t(double)>& melody_at,
                                        const std::function<std::vector<std::int64_t>(std::size_t, double)>& chord_at,
                                        const std::optional<std::vector<std::int64_t>>& scale, std::int64_t ceiling);

// Replaces the three notes at each position by an open stack of fourths.
void apply_quartal_3v_above_open_stack(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                       std::size_t voice_count, const Quartal3vAboveOpenStackArgs& args);

}  // namespace harmony_core::engine::final_pass_quartal_3v_above_open_stack
