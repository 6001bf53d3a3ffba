#pragma once
// The floor of one close-harmony voice below (or around) the melody: it
// steps up with the melody's band so that low melodies still get a close
// stack under them.

#include <optional>
#include <string_view>

namespace harmony_core::engine::output_adapter_close_harmony_range_semantics {

struct CloseHarmonyAdaptiveMinArgs {
  std::optional<double> aboveVoiceCount;
  std::optional<std::string_view> placement;
  double voiceCount = 0;
  double voiceIdx = 0;  // 0 is the top voice of the stack
  double melodyPitch = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// The lowest pitch the voice may take. A NaN melody pitch falls in the top
// band.
double resolve_close_harmony_adaptive_min_pitch(const CloseHarmonyAdaptiveMinArgs& args);

}  // namespace harmony_core::engine::output_adapter_close_harmony_range_semantics
