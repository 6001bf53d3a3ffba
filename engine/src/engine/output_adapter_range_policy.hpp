#pragma once
// The register facts of one request that the finishing passes share: which
// voices stand above the melody, the ceilings and floors, and the bass voice.
// Also the per-thread four-part bass part that the generation driver (or the
// request chain) publishes for one generation.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tessiro/scoped.hpp"

namespace harmony_core::engine::output_adapter_range_policy {

// The range context of one request; never changed after it is built.
struct OutputAdapterRangeContext {
  std::optional<double> aboveVoiceCount;
  std::optional<double> harmonyMaxPitchBass;  // ceiling of the four-part bass voice
  std::optional<std::string> placement;
  double bassVoiceIdx = -1;
  double harmonyMaxAboveHeadroom = 0;
  double harmonyMaxAboveStrictParallel = 0;
  double harmonyMaxBelow = 0;  // ceiling of the voices below the melody
  double harmonyMinPitchBass = 0;  // floor of the bass voice
  double harmonyMinPitchBassStrictTriads = 0;
  double harmonyMinPitchUpper = 0;
  double harmonyMaxAbove = 0;  // ceiling of the voices above the melody
  double voiceCount = 0;
  friend bool operator==(const OutputAdapterRangeContext&, const OutputAdapterRangeContext&) = default;
};

// Builds the range context from the above-voice count, the melody's highest
// and lowest pitch (absent for an empty melody), the preset, the placement and
// the number of harmony voices.
OutputAdapterRangeContext build_output_adapter_range_context(std::optional<double> above_voice_count,
                                                             std::optional<double> melody_max_pitch,
                                                             std::optional<double> melody_min_pitch,
                                                             std::string_view preset,
                                                             const std::optional<std::string>& placement,
                                                             double voice_count);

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
