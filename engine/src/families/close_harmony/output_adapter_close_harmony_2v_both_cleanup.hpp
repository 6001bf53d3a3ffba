#pragma once
// Re-chooses the pair around the melody from chord-tone pools.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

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

namespace harmony_core::engine::output_adapter_close_harmony_2v_both_cleanup {

// The pass's arguments, borrowed for one call.
struct CloseHarmony2vBothCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::FamilyChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double harmonyMaxAboveHeadroom = 0;
};

// Re-chooses the pair around the melody from chord-tone pools.
void run_output_adapter_close_harmony_2v_both_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const CloseHarmony2vBothCleanupArgs& args);

// The best pair replaces the present one when it is at least 18 cheaper, or 10 when an octave
// leap touches the position.
bool pair_change_pays(double present, double best, bool octave_leap);

// What the sort key of one voice's candidate pool sees at a position.
struct PoolContext {
  bool below = false;         // the below voice's pool
  double melody = 0;
  double present = 0;         // the voice's pitch at the position
  std::vector<double> preferred;  // the voice's preferred intervals from the melody
  std::optional<double> previous;  // the voice's pitch at the position before
  std::optional<double> next;      // and after
  std::vector<double> chord;
  double root = 0;
  double fifth = 0;
};

// The sort key of candidate c in a voice's pool (lower first).
double pool_sort_penalty(double c, const PoolContext& context);

// One planned chord as the probe reads it.
struct CloseHarmony2vBothChordState {
  double position = 0;
  std::string chord;
  std::vector<double> voicing;
};

// What the developer probe reads.
struct CloseHarmony2vBothProbeInput {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  std::optional<std::vector<types::Note>> melodyNotes;
  std::vector<CloseHarmony2vBothChordState> chordStates;
  std::optional<double> tonic;
  std::optional<std::vector<double>> scalePitchClasses;
  std::optional<double> aboveVoiceCount;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double harmonyMaxBelow = 0;
  double harmonyMaxAbove = 0;
  double harmonyMaxAboveHeadroom = 0;
  double voiceCount = 0;
};

// Runs the pass once on a copy of the probe's voices and returns them.
std::vector<output_adapter_types::OutputHarmonyVoice> close_harmony_2v_both_probe(
    const CloseHarmony2vBothProbeInput& input);

}  // namespace harmony_core::engine::output_adapter_close_harmony_2v_both_cleanup

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_close_harmony_2v_both_cleanup::CloseHarmony2vBothChordState> {
  using T = harmony_core::engine::output_adapter_close_harmony_2v_both_cleanup::CloseHarmony2vBothChordState;
  static constexpr std::string_view name = "struct CloseHarmony2vBothChordState";
  static constexpr auto fields = std::make_tuple(field("position", &T::position), field("chord", &T::chord),
                                                 defaulted_field("voicing", &T::voicing));
};

template <>
struct RecordDef<harmony_core::engine::output_adapter_close_harmony_2v_both_cleanup::CloseHarmony2vBothProbeInput> {
  using T = harmony_core::engine::output_adapter_close_harmony_2v_both_cleanup::CloseHarmony2vBothProbeInput;
  static constexpr std::string_view name = "struct CloseHarmony2vBothProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("preset", &T::preset), field("placement", &T::placement),
      field("melodyNotes", &T::melodyNotes), defaulted_field("chordStates", &T::chordStates),
      field("tonic", &T::tonic), field("scalePitchClasses", &T::scalePitchClasses),
      field("aboveVoiceCount", &T::aboveVoiceCount), field("bassVoiceIdx", &T::bassVoiceIdx),
      field("harmonyMinPitchBass", &T::harmonyMinPitchBass), field("harmonyMinPitchUpper", &T::harmonyMinPitchUpper),
      field("harmonyMaxBelow", &T::harmonyMaxBelow), field("harmonyMaxAbove", &T::harmonyMaxAbove),
      field("harmonyMaxAboveHeadroom", &T::harmonyMaxAboveHeadroom), field("voiceCount", &T::voiceCount));
  static constexpr ArrayForm array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
