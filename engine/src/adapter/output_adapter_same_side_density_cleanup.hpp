#pragma once
// Same-side density cleanup: separates neighbouring harmony voices on one
// side of the melody that sound in unison, a semitone apart, a whole tone
// apart high or low, or a low octave apart.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::output_adapter_same_side_density_cleanup {

// The pass's arguments, borrowed for one call.
struct SameSideDensityArgs {
  std::optional<double> tonic;
  std::optional<double> aboveVoiceCount;
  std::span<const output_adapter_pass_values::ChordStateRecord> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;  // empty: no melody
  std::optional<std::span<const double>> scalePitchClasses;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Moves the later voice of each dense neighbouring pair by at most seven
// semitones to a clash-free pitch on its side.
void run_output_adapter_same_side_density_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                       std::size_t voice_count, const SameSideDensityArgs& args);

// One chord of the probe record: its symbol and its position in beats.
struct DensityChordState {
  std::string chord;
  double position = 0;
};

// What the developer probe reads: the voices, the pass's values and the
// scalars of its range context.
struct SameSideDensityProbeInput {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  std::optional<std::vector<types::Note>> melodyNotes;
  std::optional<std::vector<DensityChordState>> chordStates;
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
std::vector<output_adapter_types::OutputHarmonyVoice> same_side_density_cleanup_probe(
    const SameSideDensityProbeInput& input);

}  // namespace harmony_core::engine::output_adapter_same_side_density_cleanup

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_same_side_density_cleanup::DensityChordState> {
  using T = harmony_core::engine::output_adapter_same_side_density_cleanup::DensityChordState;
  static constexpr std::string_view name = "struct DensityChordState";
  static constexpr auto fields = std::make_tuple(field("chord", &T::chord), field("position", &T::position));
};

template <>
struct RecordDef<harmony_core::engine::output_adapter_same_side_density_cleanup::SameSideDensityProbeInput> {
  using T = harmony_core::engine::output_adapter_same_side_density_cleanup::SameSideDensityProbeInput;
  static constexpr std::string_view name = "struct SameSideDensityProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("preset", &T::preset), field("placement", &T::placement),
      field("melodyNotes", &T::melodyNotes), field("chordStates", &T::chordStates), field("tonic", &T::tonic),
      field("scalePitchClasses", &T::scalePitchClasses), field("aboveVoiceCount", &T::aboveVoiceCount),
      field("bassVoiceIdx", &T::bassVoiceIdx), field("harmonyMinPitchBass", &T::harmonyMinPitchBass),
      field("harmonyMinPitchUpper", &T::harmonyMinPitchUpper), field("harmonyMaxBelow", &T::harmonyMaxBelow),
      field("harmonyMaxAbove", &T::harmonyMaxAbove), field("voiceCount", &T::voiceCount));
};

}  // namespace tsr::json
