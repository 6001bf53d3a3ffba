#include "families/four_part_satb/output_adapter_satb_export_authority.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_satb_export_authority {

std::vector<output_adapter_types::OutputHarmonyVoice> build_canonical_satb_machine_clear_voices(
    const std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t, std::span<const types::Note>,
    std::optional<std::string_view>, std::span<const output_adapter_range_policy::VoiceDir>) {
  TSR_PENDING("build_canonical_satb_machine_clear_voices");
  return voices;
}

melody_clarity_analysis::MelodyClarityEnvelope resolve_melody_clarity_export_authority(
    const std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t, std::span<const types::Note>,
    std::optional<std::string_view>, std::optional<std::string_view>, std::size_t,
    const output_adapter_range_policy::OutputAdapterRangeContext&) {
  TSR_PENDING("resolve_melody_clarity_export_authority");
  return {};
}

}  // namespace harmony_core::engine::output_adapter_satb_export_authority
