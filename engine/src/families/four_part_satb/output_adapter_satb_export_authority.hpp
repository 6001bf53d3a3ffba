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
#include "analysis/final_export_windowing.hpp"
#include "analysis/melody_clarity_analysis.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_satb_export_authority {

// The voice index of a four-part role: "soprano" 0, "tenor" 2, "bass" 3,
// anything else 1.
std::size_t resolve_satb_role(std::optional<std::string_view> role);

// The voices as they are exported: for each of the first `voice_count` voices
// (the same id), one note per melody note at which the voice sounds, taken
// from its first note there and placed exactly on the melody note (at least
// 0.01 long, velocity 0.86 when the note has none). `voiceSides` gives the
// side of each voice; a list of another length lets placement decide.
std::vector<output_adapter_types::OutputHarmonyVoice> build_canonical_satb_machine_clear_voices(
    const std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    std::span<const types::Note> melodyNotes, std::optional<std::string_view> placement,
    std::span<const output_adapter_range_policy::VoiceDir> voiceSides);

// The same from export windows already built over `voices`.
std::vector<output_adapter_types::OutputHarmonyVoice> canonical_voices_from_windows(
    std::span<const output_adapter_types::OutputHarmonyVoice> voices,
    std::span<const final_export_windowing::FinalExportWindow> windows);

// The melody-clarity check of the canonical voices, each voice on the side the
// range context gives it.
melody_clarity_analysis::MelodyClarityEnvelope resolve_melody_clarity_export_authority(
    const std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    std::span<const types::Note> melodyNotes, std::optional<std::string_view> placement,
    std::optional<std::string_view> preset, std::size_t roleIndex,
    const output_adapter_range_policy::OutputAdapterRangeContext& rangeContext);

}  // namespace harmony_core::engine::output_adapter_satb_export_authority
