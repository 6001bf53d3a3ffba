#pragma once
// The smooth-pop final semitone gate and the harsh contacts of the global
// machine-clear harshness analysis for voices above the melody.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "analysis/final_export_windowing.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_final_semitone_gate {

// The gate's arguments, borrowed for one call.
struct SmoothPopAboveSemitoneGateArgs {
  std::optional<double> aboveVoiceCount;
  std::span<const types::Note> melodyNotes;
  std::optional<std::string_view> placement;
  std::optional<std::string_view> preset;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
};

// One harsh contact: a melody-note index and a voice index.
struct HarshContact {
  std::size_t noteIndex = 0;
  std::size_t voiceIndex = 0;
  friend bool operator==(const HarshContact&, const HarshContact&) = default;
};

using Side = final_export_windowing::FinalExportVoiceSide;
using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;

// The side of each of the first `voice_count` voices: the range context's,
// corrected for the style families that keep their voices on one side by
// where each voice really lies.
std::vector<Side> resolve_machine_clear_voice_sides_for_smooth_pop(const Voices& voices, std::size_t voice_count,
                                                                   const SmoothPopAboveSemitoneGateArgs& args);

// Each voice as it will be exported: one note per melody note it sounds at,
// re-timed to that melody note.
Voices build_canonical_machine_clear_voices(const Voices& voices, std::size_t voice_count,
                                            const SmoothPopAboveSemitoneGateArgs& args, std::span<const Side> sides);

// The semitone-class contacts (distance mod 12 of exactly 1 or 11) of the
// voices with the melody, by melody note and then voice; the contact of a
// low bass under a clean inner voice is excused.
std::vector<HarshContact> analyze_global_machine_clear_harshness(std::span<const types::Note> melody,
                                                                 const Voices& voices, std::span<const Side> sides);

// Whether three smooth-pop voices above the melody have a semitone contact
// on a melody note of pitch 60 or lower.
bool needs_final_smooth_pop_above_semitone_safety(const std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                  std::size_t voice_count, const SmoothPopAboveSemitoneGateArgs& args);

// The semitone contacts of the first `voice_count` voices as they will be
// exported. Checks no preset, placement or voice count.
std::vector<HarshContact> smooth_pop_above_machine_clear_harshness_issues(
    const std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPopAboveSemitoneGateArgs& args);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_final_semitone_gate
