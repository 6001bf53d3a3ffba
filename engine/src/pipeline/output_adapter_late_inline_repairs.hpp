#pragma once
// The three pitch repairs the output adapter makes itself late in its fixed
// order: quartal two voices on both sides, smooth pop three voices above, and
// the low-melody rescue of sixths below.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_final_semitone_gate.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_late_inline_repairs {

using output_adapter_smooth_pop_final_semitone_gate::HarshContact;

// What the repairs read of the adapter's state, borrowed for one call.
struct LateInlineRepairArgs {
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
};

// The index of the note of `voice` that sounds with melody note `melody_index`:
// the note of the same index when it starts with the melody note, otherwise
// the first note sounding at the melody note's start. Keeps the pairing right
// after a pass has split or merged notes.
std::optional<std::size_t> note_index_at_melody_note(const output_adapter_types::OutputHarmonyVoice& voice,
                                                     std::span<const types::Note> melody, std::size_t melody_index);

// Quartal, two voices around the melody: voice 0 moved off its harsh contacts,
// onto a chord tone between voice 1 and the melody.
void repair_quartal_2v_both_harshness(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                      std::span<const HarshContact> contacts, const LateInlineRepairArgs& args);

// Smooth pop, three voices above: voice 2 moved off its harsh contacts, onto a
// chord tone under voice 0 and the melody.
void repair_smooth_pop_3v_above_harshness(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                          std::span<const HarshContact> contacts, const LateInlineRepairArgs& args);

// Sixths, two voices below a very low melody: out-of-scale positions get a
// sixth under the melody and a third or fourth under that.
void rescue_sixths_2v_below_low_melody(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                       const LateInlineRepairArgs& args);

}  // namespace harmony_core::engine::output_adapter_late_inline_repairs
