#pragma once
// Keeps common tones in the same voice across chord changes.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_common_tone_retention {

// The pass's arguments, borrowed for one call.
struct SmoothPopCommonToneRetentionArgs {
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  double harmonyMinPitchBass = 0;
};

// What the developer probe reads.
struct SmoothPopCommonToneRetentionProbeInput {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string> preset;
  std::optional<std::vector<types::Note>> melodyNotes;
  std::optional<std::vector<std::vector<double>>> chordPcsForOnset;
  std::optional<std::vector<std::optional<double>>> chordRootsForOnset;
  double harmonyMaxBelow = 0;
  double harmonyMinPitch = 0;
};

// Whether the pass serves the preset: "smooth-pop-chords" only.
bool is_smooth_common_tone_preset(std::optional<std::string_view> preset);

// Keeps common tones in the same voice across chord changes. The bass (the
// lowest voice at a note) and voices at or above the melody stay as they are.
void run_smooth_pop_common_tone_retention_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                               std::size_t voice_count, const SmoothPopCommonToneRetentionArgs& args);

// Runs the pass once on a copy of the probe's voices (a range context of one
// voice above and two below) and returns them.
std::vector<output_adapter_types::OutputHarmonyVoice> smooth_pop_common_tone_retention_probe(
    const SmoothPopCommonToneRetentionProbeInput& input);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_common_tone_retention

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_smooth_pop_common_tone_retention::SmoothPopCommonToneRetentionProbeInput> {
  using T = harmony_core::engine::output_adapter_smooth_pop_common_tone_retention::SmoothPopCommonToneRetentionProbeInput;
  static constexpr std::string_view name = "struct SmoothPopCommonToneRetentionProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("preset", &T::preset), field("melodyNotes", &T::melodyNotes),
      field("chordPcsForOnset", &T::chordPcsForOnset), field("chordRootsForOnset", &T::chordRootsForOnset),
      field("harmonyMaxBelow", &T::harmonyMaxBelow), field("harmonyMinPitch", &T::harmonyMinPitch));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
