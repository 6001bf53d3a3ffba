#pragma once
// Moves harmony notes that form a semitone with the melody.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::output_adapter_melody_semitone_safety {

// The pass's arguments, borrowed for one call.
struct MelodySemitoneSafetyArgs {
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;  // only its presence matters
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;  // empty counts as absent
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  bool allowFourPartSatb = false;  // carried for the callers; the pass ignores it
};

// Moves each harmony note a semitone class from the melody (and, for
// "smooth-pop-chords", a plain whole tone) to the nearest acceptable pitch
// within seven semitones.
void run_output_adapter_melody_semitone_safety_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                    const MelodySemitoneSafetyArgs& args);

// What the developer probe reads: the voices, the pass's values and the
// scalars of its range context.
struct MelodySemitoneSafetyProbeInput {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  std::optional<std::vector<types::Note>> melodyNotes;
  std::optional<std::vector<double>> scalePitchClasses;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  bool allowFourPartSatb = false;
  double harmonyMaxBelow = 0;
  double harmonyMaxAbove = 0;
  double voiceCount = 0;
  std::optional<double> aboveVoiceCount;
};

// Runs the pass once on a copy of the probe's voices and returns them.
std::vector<output_adapter_types::OutputHarmonyVoice> melody_semitone_safety_probe(
    const MelodySemitoneSafetyProbeInput& input);

}  // namespace harmony_core::engine::output_adapter_melody_semitone_safety

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_melody_semitone_safety::MelodySemitoneSafetyProbeInput> {
  using T = harmony_core::engine::output_adapter_melody_semitone_safety::MelodySemitoneSafetyProbeInput;
  static constexpr std::string_view name = "struct MelodySemitoneSafetyProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("preset", &T::preset), field("placement", &T::placement),
      field("melodyNotes", &T::melodyNotes), field("scalePitchClasses", &T::scalePitchClasses),
      field("bassVoiceIdx", &T::bassVoiceIdx), field("harmonyMinPitchBass", &T::harmonyMinPitchBass),
      field("harmonyMinPitchUpper", &T::harmonyMinPitchUpper), defaulted_field("allowFourPartSatb", &T::allowFourPartSatb),
      field("harmonyMaxBelow", &T::harmonyMaxBelow), field("harmonyMaxAbove", &T::harmonyMaxAbove),
      field("voiceCount", &T::voiceCount), field("aboveVoiceCount", &T::aboveVoiceCount));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
