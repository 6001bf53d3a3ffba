#pragma once
// The first step of the output adapter: tier-3 voices become output harmony
// voices. Each voice gets its id, each note keeps pitch and duration, settles
// its time and gets a velocity from a fixed curve: an accent on strong beats,
// a swell peaking 65 % of the way through the voice and a small ripple from
// note to note. Nothing random is involved.

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::output_adapter_projection {

using output_adapter_types::OutputHarmonyVoice;

// One note as the projection reads it. The time is the first present of
// start, startTime and position; without any, the note's index.
struct ProjectionVoiceNote {
  double pitch = 0;
  std::optional<double> start;
  double duration = 0;
  std::optional<double> startTime;
  std::optional<double> position;
  friend bool operator==(const ProjectionVoiceNote&, const ProjectionVoiceNote&) = default;
};

struct ProjectionVoice {
  std::vector<ProjectionVoiceNote> notes;
  friend bool operator==(const ProjectionVoice&, const ProjectionVoice&) = default;
};

// The output voice "harmony-<voice_index + 1>" with one note per input note.
OutputHarmonyVoice convert_tier3_voice_to_harmony_voice(const ProjectionVoice& voice, double voice_index,
                                                        double beats_per_bar);

// Voice i converted with index i, same order.
std::vector<OutputHarmonyVoice> project_tier3_voices_to_harmony_voices(const std::vector<ProjectionVoice>& voices,
                                                                       double beats_per_bar);

}  // namespace harmony_core::engine::output_adapter_projection

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_projection::ProjectionVoiceNote> {
  using T = harmony_core::engine::output_adapter_projection::ProjectionVoiceNote;
  static constexpr std::string_view name = "struct ProjectionVoiceNote";
  static constexpr auto fields =
      std::make_tuple(field("pitch", &T::pitch), field("start", &T::start), field("duration", &T::duration),
                      field("startTime", &T::startTime), field("position", &T::position));
};

template <>
struct RecordDef<harmony_core::engine::output_adapter_projection::ProjectionVoice> {
  using T = harmony_core::engine::output_adapter_projection::ProjectionVoice;
  static constexpr std::string_view name = "struct ProjectionVoice";
  static constexpr auto fields = std::make_tuple(field("notes", &T::notes));
};

}  // namespace tsr::json
