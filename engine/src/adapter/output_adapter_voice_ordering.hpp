#pragma once
// Voice ordering: sorts the voices by closeness to the melody, renames them,
// and keeps each neighbouring pair on one side in order outward from the
// melody.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/note_spans.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::output_adapter_voice_ordering {

// Takes the voice list over and returns the ordered list.
std::vector<output_adapter_types::OutputHarmonyVoice> run_output_adapter_voice_ordering_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice> voices, std::span<const types::Note> melodyNotes,
    std::optional<std::string_view> placement, std::optional<double> aboveVoiceCount);

// Exchanges the pitches of voice `upper` and its overlap partners in voice
// `lower` where they stand out of order for `side` ("above": the first voice
// lower; "below": the first voice higher).
void enforce_pair_order(std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t upper,
                        std::size_t lower, std::string_view side);

// The note of `notes` that overlaps [start, start + duration] longest (the
// first of equal overlaps; overlaps of 1e-6 or less do not count), else the
// one starting nearest `start` (the first on a tie); none for no notes.
std::optional<std::size_t> overlap_partner(std::span<const types::Note> notes, double start, double duration);
// The same answer, weighing only the notes `spans` (built from `notes`) says can overlap.
std::optional<std::size_t> overlap_partner(std::span<const types::Note> notes, const note_spans::NoteSpans& spans,
                                           double start, double duration);

// What the developer probe reads.
struct VoiceOrderingProbeInput {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::vector<types::Note>> melodyNotes;
  std::optional<std::string> placement;
  std::optional<double> aboveVoiceCount;
};

// Runs the pass once on a copy of the probe's voices and returns them.
std::vector<output_adapter_types::OutputHarmonyVoice> voice_ordering_probe(const VoiceOrderingProbeInput& input);

}  // namespace harmony_core::engine::output_adapter_voice_ordering

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_voice_ordering::VoiceOrderingProbeInput> {
  using T = harmony_core::engine::output_adapter_voice_ordering::VoiceOrderingProbeInput;
  static constexpr std::string_view name = "struct VoiceOrderingProbeInput";
  static constexpr auto fields =
      std::make_tuple(field("voices", &T::voices), field("melodyNotes", &T::melodyNotes),
                      field("placement", &T::placement), field("aboveVoiceCount", &T::aboveVoiceCount));
};

}  // namespace tsr::json
