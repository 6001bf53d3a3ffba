#pragma once
// Checks the output adapter makes on its own result late in its fixed order:
// the global machine-clear flags of a four-part export, and the smooth-pop
// pair export check that decides the pair-above cleanup's re-runs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "analysis/final_export_windowing.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_export_checks {

// Export voices rebuilt from windows: one note per window a voice sounds in,
// timed as the window's melody note (at least 0.01 long), with the voice's
// velocity (0.86 when it has none).
std::vector<output_adapter_types::OutputHarmonyVoice> export_voices(
    const std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
    const std::vector<final_export_windowing::FinalExportWindow>& windows);

// Bits of the global machine-clear flags word.
inline constexpr std::uint32_t kOverlapOrOrderFlag = 1u << 0;
inline constexpr std::uint32_t kMelodyHarshnessFlag = 1u << 8;
inline constexpr std::uint32_t kPlacementFlag = 1u << 16;

// What the global check reads, borrowed for one call.
struct ExportFlagsArgs {
  std::span<const types::Note> melodyNotes;
  std::optional<std::string_view> placement;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  std::optional<std::span<const double>> scalePitchClasses;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
};

// Three findings of the global machine-clear analysis over the canonical
// four-part voices, one byte each: overlap or order violation (bit 0), melody
// harshness (bit 8), placement violation (bit 16). 0 for no melody or voices.
std::uint32_t satb_export_global_machine_clear_flags(const std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                     std::size_t voice_count, const ExportFlagsArgs& args);

// What the pair export check reads, borrowed for one call.
struct PairExportCheckArgs {
  std::optional<std::span<const types::Note>> melodyNotes;
  std::optional<std::string_view> placement;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> resolvedFourPartRole;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
};

// Which re-runs of the pair-above cleanup the check asks for.
struct PairExportDecision {
  bool rerunFinalOff = false;  // the first re-run, final flag off
  bool rerunFinalOn = false;   // the second re-run, final flag on
  friend bool operator==(const PairExportDecision&, const PairExportDecision&) = default;
};

// The window chord-tone check over final export windows: every harmony note a
// chord tone, or a colour tone of a window anchored by a chord tone.
bool export_windows_fit_chords(const std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                               std::span<const types::Note> melody, std::optional<std::string_view> placement,
                               std::span<const std::vector<double>> chord_sets,
                               const output_adapter_range_policy::OutputAdapterRangeContext& range_context);

// The chord sets of the check, one per position: from roots and qualities when
// both are given, else from the pitch classes by position; empty when neither.
std::vector<std::vector<double>> pair_export_chord_sets(const PairExportCheckArgs& args);

// Checks a two-voice smooth-pop export above the melody (machine-clear
// harshness, window chord tones, melody clarity) and decides the re-runs.
PairExportDecision smooth_pop_pair_export_check(const std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                std::size_t voice_count, const PairExportCheckArgs& args);

}  // namespace harmony_core::engine::output_adapter_export_checks
