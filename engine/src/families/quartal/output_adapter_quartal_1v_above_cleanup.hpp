#pragma once
// Per-note cleanup of the single line above the melody.
// Each pass tests by itself whether it applies and leaves the voices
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
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::output_adapter_quartal_1v_above_cleanup {

// The pass's arguments, borrowed for one call.
struct Quartal1vAboveCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchUpper = 0;
  double harmonyMaxAboveStrictParallel = 0;
};

// Per-note cleanup of the single line above the melody.
void run_output_adapter_quartal_1v_above_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                      std::size_t voice_count, const Quartal1vAboveCleanupArgs& args);

// What the developer probe reads.
struct Quartal1vAboveProbeInput {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  std::optional<std::vector<types::Note>> melodyNotes;  // absent: empty
  std::vector<output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<double> tonic;
  std::optional<std::vector<double>> scalePitchClasses;
  std::optional<double> aboveVoiceCount;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double harmonyMaxBelow = 0;
  double harmonyMaxAbove = 0;
  double voiceCount = 0;
};

// Runs the pass once on a copy of the probe's voices and returns them.
std::vector<output_adapter_types::OutputHarmonyVoice> quartal_1v_above_probe(const Quartal1vAboveProbeInput& input);

// The new line replaces the present one when it costs at least 14 less.
bool adopts_line(double present, double best);

}  // namespace harmony_core::engine::output_adapter_quartal_1v_above_cleanup

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_quartal_1v_above_cleanup::Quartal1vAboveProbeInput> {
  using T = harmony_core::engine::output_adapter_quartal_1v_above_cleanup::Quartal1vAboveProbeInput;
  static constexpr std::string_view name = "struct Quartal1vAboveProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("preset", &T::preset), field("placement", &T::placement),
      field("melodyNotes", &T::melodyNotes), field("chordStates", &T::chordStates), field("tonic", &T::tonic),
      field("scalePitchClasses", &T::scalePitchClasses), field("aboveVoiceCount", &T::aboveVoiceCount),
      field("bassVoiceIdx", &T::bassVoiceIdx), field("harmonyMinPitchBass", &T::harmonyMinPitchBass),
      field("harmonyMinPitchUpper", &T::harmonyMinPitchUpper), field("harmonyMaxBelow", &T::harmonyMaxBelow),
      field("harmonyMaxAbove", &T::harmonyMaxAbove), field("voiceCount", &T::voiceCount));
};

}  // namespace tsr::json
