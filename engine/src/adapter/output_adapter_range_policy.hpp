#pragma once
// The register facts of one request that the finishing passes share: which
// voices stand above the melody, the ceilings and floors, and the bass voice.
// Also the per-thread four-part bass part that the generation driver (or the
// request chain) publishes for one generation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"
#include "tessiro/result.hpp"
#include "tessiro/scoped.hpp"

namespace harmony_core::engine::output_adapter_range_policy {

// ECMAScript Math.max / Math.min of two numbers: NaN when either is NaN, and
// -0 orders below +0.
double math_max(double a, double b);
double math_min(double a, double b);

// What the range context is built from.
struct RangeContextInput {
  std::optional<double> aboveVoiceCount;
  std::optional<double> melodyMaxPitch;
  std::optional<double> melodyMinPitch;
  std::optional<std::string> placement;  // "above", "below", "both"; other texts count as none
  std::optional<std::string> preset;
  double voiceCount = 0;
  friend bool operator==(const RangeContextInput&, const RangeContextInput&) = default;
};

// The probe reads the same six values.
using RangeContextProbeInput = RangeContextInput;

// The range context of one request; never changed after it is built.
struct OutputAdapterRangeContext {
  std::optional<double> aboveVoiceCount;
  std::optional<double> harmonyMaxPitchBass;  // ceiling of the four-part bass voice
  std::optional<std::string> placement;
  double bassVoiceIdx = -1;
  double harmonyMaxAboveHeadroom = 88;
  double harmonyMaxAboveStrictParallel = 96;
  double harmonyMaxBelow = 84;       // ceiling of the voices below the melody
  double harmonyMinPitchBass = 28;   // floor of the bass voice
  double harmonyMinPitchBassStrictTriads = 36;
  double harmonyMinPitchUpper = 40;
  double harmonyMaxAbove = 84;       // ceiling of the voices above the melody
  double voiceCount = 0;
  friend bool operator==(const OutputAdapterRangeContext&, const OutputAdapterRangeContext&) = default;
};

// The side of one harmony voice relative to the melody.
enum class VoiceDir : std::uint8_t { Above, Below };

// Builds the range context. Reads the register mode (song-wide lift) and the
// four-part bass part of this thread.
OutputAdapterRangeContext build_output_adapter_range_context(const RangeContextInput& input);

// A context from given values, with the constant limits and no bass ceiling.
OutputAdapterRangeContext from_scalars(std::optional<std::string> placement, double voice_count,
                                       std::optional<double> above_voice_count, double bass_voice_idx,
                                       double harmony_max_below, double harmony_max_above,
                                       double harmony_min_pitch_bass, double harmony_min_pitch_upper);

// The side of voice `voice_idx`: the first voices stand above the melody for
// "above" and "both", every voice stands below for any other placement.
VoiceDir get_voice_dir(const OutputAdapterRangeContext& context, std::size_t voice_idx);

// The ceiling of voice `voice_idx` on side `dir`.
double get_voice_max_pitch(const OutputAdapterRangeContext& context, VoiceDir dir, std::size_t voice_idx);

// The ceiling at one melody note of pitch `melody_pitch`: an above voice's
// ceiling is lifted per note when the register guards and mode allow it.
double get_voice_max_pitch_at(const OutputAdapterRangeContext& context, VoiceDir dir, std::size_t voice_idx,
                              double melody_pitch);

// The presets whose above voices are pinched in the high register.
bool is_high_register_above_pinch_preset(std::string_view preset);

// What the range-context probe writes.
struct RangeContextProbeResult {
  double bassVoiceIdx = -1;
  double harmonyMaxAboveHeadroom = 0;
  double harmonyMaxAboveStrictParallel = 0;
  double harmonyMaxBelow = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchBassStrictTriads = 0;
  double harmonyMinPitchUpper = 0;
  std::vector<VoiceDir> voiceDirs;
  std::vector<double> voiceMaxPitches;
  friend bool operator==(const RangeContextProbeResult&, const RangeContextProbeResult&) = default;
};

RangeContextProbeResult range_context_probe(const RangeContextProbeInput& input);

// Installs the four-part bass part (a harmony voice index, or none) on this
// thread for its lifetime and puts the previous value back when destroyed.
class [[nodiscard]] FourPartBassScope : public tsr::ScopedAssign<std::optional<std::size_t>> {
 public:
  explicit FourPartBassScope(std::optional<std::size_t> part);
};

[[nodiscard]] FourPartBassScope scope_four_part_bass(std::optional<std::size_t> part);

// The four-part bass part in force on this thread; none outside a scope.
std::optional<std::size_t> four_part_bass_part();

}  // namespace harmony_core::engine::output_adapter_range_policy

namespace tsr::json {

template <>
struct EnumTexts<harmony_core::engine::output_adapter_range_policy::VoiceDir> {
  static constexpr std::string_view name = "enum VoiceDir";
  static constexpr std::array<std::string_view, 2> texts = {"above", "below"};
};

template <>
struct RecordDef<harmony_core::engine::output_adapter_range_policy::RangeContextInput> {
  using T = harmony_core::engine::output_adapter_range_policy::RangeContextInput;
  static constexpr std::string_view name = "struct RangeContextProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("aboveVoiceCount", &T::aboveVoiceCount), field("melodyMaxPitch", &T::melodyMaxPitch),
      field("melodyMinPitch", &T::melodyMinPitch), field("placement", &T::placement), field("preset", &T::preset),
      field("voiceCount", &T::voiceCount));
};

template <>
struct RecordDef<harmony_core::engine::output_adapter_range_policy::RangeContextProbeResult> {
  using T = harmony_core::engine::output_adapter_range_policy::RangeContextProbeResult;
  static constexpr std::string_view name = "struct RangeContextProbeResult";
  static constexpr auto fields = std::make_tuple(
      field("bassVoiceIdx", &T::bassVoiceIdx), field("harmonyMaxAboveHeadroom", &T::harmonyMaxAboveHeadroom),
      field("harmonyMaxAboveStrictParallel", &T::harmonyMaxAboveStrictParallel),
      field("harmonyMaxBelow", &T::harmonyMaxBelow), field("harmonyMinPitchBass", &T::harmonyMinPitchBass),
      field("harmonyMinPitchBassStrictTriads", &T::harmonyMinPitchBassStrictTriads),
      field("harmonyMinPitchUpper", &T::harmonyMinPitchUpper), field("voiceDirs", &T::voiceDirs),
      field("voiceMaxPitches", &T::voiceMaxPitches));
};

}  // namespace tsr::json
