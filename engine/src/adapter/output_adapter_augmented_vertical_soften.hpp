#pragma once
// Softens augmented triads sounding between melody and harmony: one note of
// the triad moves by a few semitones to the nearest acceptable pitch. The
// pass tests by itself whether it applies and leaves the voices unchanged
// otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_augmented_vertical_soften {

// The pass's arguments, borrowed for one call.
struct AugmentedVerticalSoftenArgs {
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;  // one chord per position
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;   // floor of a note at or below the melody
  double harmonyMinPitchUpper = 0;  // floor of a note above the melody
};

// Softens augmented triads sounding between melody and harmony; changes at
// most one note per position.
void run_output_adapter_augmented_vertical_soften_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                       const AugmentedVerticalSoftenArgs& args);

// True when some element a of the pitch classes has a + 4 and a + 8 (as
// pitch classes) in the list too; the elements are compared as they are.
bool forms_augmented(std::span<const double> pitch_classes);

// The presets whose augmented verticals are softened.
bool is_augmented_soften_preset(std::optional<std::string_view> preset);

}  // namespace harmony_core::engine::output_adapter_augmented_vertical_soften
