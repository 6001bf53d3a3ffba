#pragma once
// The bridge between the tier-2 voice records of tier-3 refinement and the
// repair format: converts the voices, builds the melody and the chain's
// configuration, decides the placement when the caller gives none, runs the
// repair chain, keeps a single voice at a sensible distance from the melody
// and converts the result back.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "harmony_core/types.hpp"
#include "repair/post_generation_repair.hpp"
#include "request/style_profiles.hpp"
#include "tessiro/json/record.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::repair_format_bridge {

struct ApplyFinalRepairOptions {
  std::optional<std::vector<types::Note>> melodyNotes;  // replaces the melody built from the pitches
  std::optional<std::string> presetId;                  // read by the single-voice distance guard
  std::optional<std::string> placement;                 // used when exactly "above" or "below"
  friend bool operator==(const ApplyFinalRepairOptions&, const ApplyFinalRepairOptions&) = default;
};

// The voice's index in the id text: "0" for zero, plain digits for a whole
// number below 2^53 in magnitude, the plain decimal form otherwise.
std::string voice_index_text(double index);

// id "voice-<index>"; the notes with velocity 0.75 and no id.
post_generation_repair::RepairHarmonyVoice convert_to_repair_format(const tier2_types::HarmonyVoice& voice);

// The repaired notes with the source voice's index and range; each note
// takes the chord-tone flag of the source note at its index (true past the
// source's end).
tier2_types::HarmonyVoice convert_from_repair_format(const post_generation_repair::RepairHarmonyVoice& repaired,
                                                     const tier2_types::HarmonyVoice& source);

std::vector<tier2_types::HarmonyVoice> apply_final_repair(
    const std::vector<tier2_types::HarmonyVoice>& voices, const std::vector<double>& melody_pitches,
    const std::vector<double>& allowed_pitch_classes, const std::optional<style_profiles::VoiceLeadingProfile>& profile,
    const std::optional<ApplyFinalRepairOptions>& options);

}  // namespace harmony_core::engine::repair_format_bridge

template <>
struct tsr::json::RecordDef<harmony_core::engine::repair_format_bridge::ApplyFinalRepairOptions> {
  using T = harmony_core::engine::repair_format_bridge::ApplyFinalRepairOptions;
  static constexpr std::string_view name = "struct ApplyFinalRepairOptions";
  static constexpr auto fields = std::make_tuple(field("melodyNotes", &T::melodyNotes),
                                                 field("presetId", &T::presetId), field("placement", &T::placement));
  static constexpr auto array_form = ArrayForm::Exact;
};
