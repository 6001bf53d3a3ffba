#pragma once
// Locks each harmony note of "simple-harmony-octaves-fifths",
// "simple-harmony-3rds" and "simple-harmony-6ths" to an exact interval of the
// family where attainable, then separates unisons above the melody. The pass
// tests by itself whether it applies and leaves the voices unchanged
// otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::output_adapter_strict_interval_identity_lock {

// The pass's arguments, borrowed for one call.
struct StrictIntervalIdentityLockArgs {
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;  // an empty entry: none
  double bassVoiceIdx = 0;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  bool allowThirdSixthCoreStackForTwoAbove = false;  // carried, not read
  bool allowChromaticPowerFifths = false;
  bool preferPowerChordFifths = false;
};

// Locks each harmony note to an exact interval of the family where attainable.
// The voice count is the length of `voices`.
void run_output_adapter_strict_interval_identity_lock_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const StrictIntervalIdentityLockArgs& args);

// The interval classes the lock allows: the contract's, except [3, 4, 7, 8, 9]
// for two thirds voices above and [3, 4, 5, 8, 9] for two sixths voices on one
// side.
std::optional<std::vector<double>> strict_lock_allowed_classes(std::string_view preset, std::string_view placement,
                                                               double voice_count);

// A single voice's gaps with their compounds (g, g + 12, g + 24; 0 gives 12
// and 24; a fourth below for the power preset also 41), ascending; other
// configurations, and one sixths voice above with only 8 and 9, unchanged.
std::optional<std::vector<double>> strict_lock_single_voice_expansion(std::string_view preset,
                                                                      std::string_view placement, bool above,
                                                                      double voice_count,
                                                                      std::optional<std::vector<double>> list);

// (voice, pitch) of each listed voice that has note i above (below) the
// melody pitch m, in list order. A voice index outside the voices breaks an
// invariant.
std::vector<std::pair<std::size_t, double>> strict_lock_voices_above_melody(
    const std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::span<const std::size_t> indices,
    std::size_t i, double m);
std::vector<std::pair<std::size_t, double>> strict_lock_voices_below_melody(
    const std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::span<const std::size_t> indices,
    std::size_t i, double m);

// The order key of a candidate x when the locked note (current pitch h) is
// re-chosen against melody m: its interval class kept, in the scale, in its
// register, near h and, for the thirds preset, spaced from the voice below
// it at r. `second_of_two`: the voice order holds exactly two voices and
// this is the second.
struct StrictLockKeyContext {
  std::string_view preset;
  double melody = 0;
  double current = 0;
  double below = 0;  // r
  bool secondOfTwo = false;
  double offScalePenalty = 0;
  std::optional<std::span<const double>> scale;  // reduced; absent: no penalty
};
double strict_lock_candidate_key(double x, const StrictLockKeyContext& context);

struct StrictIntervalIdentityLockProbeInput {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  std::optional<std::vector<types::Note>> melodyNotes;
  std::optional<std::vector<double>> scalePitchClasses;
  std::optional<std::vector<std::optional<std::vector<double>>>> chordPitchClassesByPosition;
  bool allowThirdSixthCoreStackForTwoAbove = false;
  double bassVoiceIdx = -1;
  bool allowChromaticPowerFifths = false;
  bool preferPowerChordFifths = false;
  std::optional<double> aboveVoiceCount;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double harmonyMaxBelow = 0;
  double harmonyMaxAbove = 0;
  double voiceCount = 0;
};

std::vector<output_adapter_types::OutputHarmonyVoice> strict_interval_identity_lock_probe(
    const StrictIntervalIdentityLockProbeInput& input);

}  // namespace harmony_core::engine::output_adapter_strict_interval_identity_lock

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_strict_interval_identity_lock::StrictIntervalIdentityLockProbeInput> {
  using T = harmony_core::engine::output_adapter_strict_interval_identity_lock::StrictIntervalIdentityLockProbeInput;
  static constexpr std::string_view name = "struct StrictIntervalIdentityLockProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("preset", &T::preset), field("placement", &T::placement),
      field("melodyNotes", &T::melodyNotes), field("scalePitchClasses", &T::scalePitchClasses),
      field("chordPitchClassesByPosition", &T::chordPitchClassesByPosition),
      defaulted_field("allowThirdSixthCoreStackForTwoAbove", &T::allowThirdSixthCoreStackForTwoAbove),
      field("bassVoiceIdx", &T::bassVoiceIdx), field("allowChromaticPowerFifths", &T::allowChromaticPowerFifths),
      field("preferPowerChordFifths", &T::preferPowerChordFifths), field("aboveVoiceCount", &T::aboveVoiceCount),
      field("harmonyMinPitchBass", &T::harmonyMinPitchBass), field("harmonyMinPitchUpper", &T::harmonyMinPitchUpper),
      field("harmonyMaxBelow", &T::harmonyMaxBelow), field("harmonyMaxAbove", &T::harmonyMaxAbove),
      field("voiceCount", &T::voiceCount));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
