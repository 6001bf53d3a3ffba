#pragma once
// Adaptive ceilings and floors of one harmony voice at one melody note, style
// by style: each resolver starts from the range context's fixed value and
// returns it unchanged unless its configuration and the melody's band call
// for another. The ceilings marked "lifted" also follow the register mode's
// lift above the melody. Every maximum and minimum follows the ECMAScript
// rules, so a NaN default or melody pitch gives NaN wherever it is compared
// through one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::output_adapter_range_semantics {

using output_adapter_range_policy::VoiceDir;

struct BasicTriadsCompactUpperArgs {
  std::optional<std::string> placement;
  double voiceCount = 0;
  double voiceIdx = 0;
  double aboveVoiceCount = 0;
  VoiceDir canonicalSide = VoiceDir::Above;
  double melodyPitch = 0;
  double defaultMaxPitch = 0;
};

struct BasicTriadsAdaptiveMaxArgs {
  std::optional<std::string> placement;
  double voiceCount = 0;
  double voiceIdx = 0;
  double aboveVoiceCount = 0;
  VoiceDir canonicalSide = VoiceDir::Above;
  double melodyPitch = 0;
  double defaultMaxPitch = 0;
  double harmonyMaxAboveHeadroom = 88;
  double harmonyMaxAboveStrictParallel = 96;
};

// Shared by the quartal and the smooth-pop above ceilings.
struct AboveMaxArgs {
  std::optional<std::string> placement;
  double voiceCount = 0;
  double voiceIdx = 0;
  std::optional<double> aboveVoiceCount;
  VoiceDir canonicalSide = VoiceDir::Above;
  double melodyPitch = 0;
  double defaultMaxPitch = 0;
  double harmonyMaxAboveStrictParallel = 96;
};
using QuartalAboveMaxArgs = AboveMaxArgs;
using SmoothPopAboveMaxArgs = AboveMaxArgs;

struct QuartalBelowMaxArgs {
  std::optional<std::string> placement;
  double belowVoiceCount = 0;
  std::optional<double> belowVoiceIndex;
  double melodyPitch = 0;
  double defaultMaxPitch = 0;
  double harmonyMaxAboveStrictParallel = 96;
};

struct CounterpointAboveMaxArgs {
  std::optional<std::string> placement;
  double voiceCount = 0;
  double voiceIdx = 0;
  double melodyPitch = 0;
  double defaultMaxPitch = 0;
  double harmonyMaxAboveStrictParallel = 96;
};

struct ClassicHarmony3rdsMaxArgs {
  std::optional<std::string> placement;
  double voiceCount = 0;
  VoiceDir canonicalSide = VoiceDir::Above;
  double melodyPitch = 0;
  double defaultMaxPitch = 0;
};

// The register mode's lift of ceiling `ceiling` above melody pitch `melody`.
double register_lift(double ceiling, double melody);

double resolve_basic_triads_compact_upper_support_max_pitch(const BasicTriadsCompactUpperArgs& args);
double resolve_basic_triads_adaptive_max_pitch(const BasicTriadsAdaptiveMaxArgs& args);
double resolve_basic_triads_adaptive_min_pitch(const std::optional<std::string>& placement, double voice_count,
                                               double voice_idx, double bass_voice_idx, double above_voice_count,
                                               double melody_pitch, double default_min_pitch_bass,
                                               double default_min_pitch_upper);

double resolve_quartal_adaptive_above_max_pitch(const QuartalAboveMaxArgs& args);
double resolve_quartal_adaptive_below_max_pitch(const QuartalBelowMaxArgs& args);

// The floor of voice `index` (counted from the top) of the group of `size`
// voices below the melody, and the top of the melody band that decided it.
std::pair<double, double> resolve_quartal_below_subgroup_min_pitch(const std::optional<std::string>& placement,
                                                                   double size, double index, double melody_pitch,
                                                                   double default_min_pitch_bass,
                                                                   double default_min_pitch_upper);

// The floor of one voice: its place in the group of voices below the melody
// decides; `sides` is used when it holds one side per voice, else the sides
// follow the placement. With `enabled` off, the upper floor.
double resolve_quartal_adaptive_min_pitch(std::optional<double> above_voice_count,
                                          const std::optional<std::string>& placement, double voice_count,
                                          double voice_idx, const std::optional<std::vector<VoiceDir>>& sides,
                                          double melody_pitch, double default_min_pitch_bass,
                                          double default_min_pitch_upper, bool enabled);

double resolve_smooth_pop_adaptive_above_max_pitch(const SmoothPopAboveMaxArgs& args);
// `role`: 0 for the top voice below the melody to 3 for the lowest; larger
// values count as 3.
double resolve_smooth_pop_adaptive_below_max_pitch(std::uint8_t role, double melody_pitch, double default_max_pitch);

double resolve_counterpoint_adaptive_above_max_pitch(const CounterpointAboveMaxArgs& args);
double resolve_classic_harmony_3rds_adaptive_max_pitch(const ClassicHarmony3rdsMaxArgs& args);

}  // namespace harmony_core::engine::output_adapter_range_semantics

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_range_semantics::QuartalBelowMaxArgs> {
  using T = harmony_core::engine::output_adapter_range_semantics::QuartalBelowMaxArgs;
  static constexpr std::string_view name = "struct QuartalBelowMaxArgs";
  static constexpr auto fields = std::make_tuple(
      field("placement", &T::placement), field("belowVoiceCount", &T::belowVoiceCount),
      field("belowVoiceIndex", &T::belowVoiceIndex), field("melodyPitch", &T::melodyPitch),
      field("defaultMaxPitch", &T::defaultMaxPitch),
      field("harmonyMaxAboveStrictParallel", &T::harmonyMaxAboveStrictParallel));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::output_adapter_range_semantics::CounterpointAboveMaxArgs> {
  using T = harmony_core::engine::output_adapter_range_semantics::CounterpointAboveMaxArgs;
  static constexpr std::string_view name = "struct CounterpointAboveMaxArgs";
  static constexpr auto fields = std::make_tuple(
      field("placement", &T::placement), field("voiceCount", &T::voiceCount), field("voiceIdx", &T::voiceIdx),
      field("melodyPitch", &T::melodyPitch), field("defaultMaxPitch", &T::defaultMaxPitch),
      field("harmonyMaxAboveStrictParallel", &T::harmonyMaxAboveStrictParallel));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
