#include "families/smooth_pop/output_adapter_smooth_pop_three_voice_polish.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_three_voice_polish {

void run_output_adapter_smooth_pop_three_voice_chord_tone_polish_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
    const SmoothPopThreeVoiceChordTonePolishArgs&) {
  TSR_PENDING("run_output_adapter_smooth_pop_three_voice_chord_tone_polish_passes");
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_three_voice_polish
