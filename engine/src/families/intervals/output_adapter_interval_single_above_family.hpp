#pragma once
// Re-chooses the single voice above the melody for its interval: a line of
// thirds for "simple-harmony-3rds", a line of sixths for "simple-harmony-6ths".
// The entry tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_interval_single_above_family {

// The pass's arguments, borrowed for one call.
struct IntervalSingleAboveArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchUpper = 0;
};

// Re-chooses the single voice above the melody for its interval.
void run_output_adapter_interval_single_above_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const IntervalSingleAboveArgs& args);

// The chord's pitch classes at harmony note `index` sounding at `time`: with
// `use_positional`, a non-empty positional entry as it stands; otherwise the
// latest chord state begun by then (0.01 beats of tolerance, the later of
// equal starts) that names a known triad or carries its own pitch classes.
std::optional<std::vector<double>> chord_pitch_classes_at(
    std::span<const output_adapter_chord_metadata::MetaChordState> states,
    std::optional<std::span<const std::vector<double>>> by_position, std::optional<double> tonic, double time,
    bool use_positional, std::size_t index);

// A self-contained run of the entry (no JSON form).
struct IntervalSingleAboveProbeInput {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::vector<output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<double> tonic;
  std::optional<double> aboveVoiceCount;
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  std::optional<std::vector<types::Note>> melodyNotes;
  std::optional<std::vector<std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::vector<double>> scalePitchClasses;
  double bassVoiceIdx = -1;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double harmonyMaxBelow = 0;
  double harmonyMaxAbove = 0;
  double voiceCount = 0;
};

std::vector<output_adapter_types::OutputHarmonyVoice> interval_single_above_probe(
    const IntervalSingleAboveProbeInput& input);

}  // namespace harmony_core::engine::output_adapter_interval_single_above_family
