#pragma once
// The four-part export authority: the canonical four-part voices of a result
// and the melody-clarity envelope over them.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "analysis/melody_clarity_analysis.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_satb_export_authority {

// Melody and harmony voices as parts from soprano to bass.
std::vector<output_adapter_types::OutputHarmonyVoice> build_canonical_satb_machine_clear_voices(
    const std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    std::span<const types::Note> melodyNotes, std::optional<std::string_view> placement,
    std::span<const output_adapter_range_policy::VoiceDir> voiceSides);

melody_clarity_analysis::MelodyClarityEnvelope resolve_melody_clarity_export_authority(
    const std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    std::span<const types::Note> melodyNotes, std::optional<std::string_view> placement,
    std::optional<std::string_view> preset, std::size_t roleIndex,
    const output_adapter_range_policy::OutputAdapterRangeContext& rangeContext);

}  // namespace harmony_core::engine::output_adapter_satb_export_authority
