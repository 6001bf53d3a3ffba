/*
 * Rebuilds the harmony voices on the melody's own time grid and runs the melody-clarity analysis
 * on the result. Export windows are built from the melody and the voices, and each window in which
 * a voice has an entry becomes one note spanning that window's melody note. The clarity check
 * derives the voice sides from the range context once and hands them to both the rebuild and the
 * analysis, so the two agree on which side a voice lies.
 */
#include "families/four_part_satb/output_adapter_satb_export_authority.hpp"

#include <algorithm>

#include "analysis/final_export_windowing.hpp"
#include "analysis/satb_machine_clear_analysis.hpp"

namespace harmony_core::engine::output_adapter_satb_export_authority {

std::size_t resolve_satb_role(std::optional<std::string_view> role) {
  if (!role) return 1;
  if (*role == "soprano") return 0;
  if (*role == "tenor") return 2;
  if (*role == "bass") return 3;
  return 1;
}

namespace {

namespace few = final_export_windowing;
namespace rp = output_adapter_range_policy;
using output_adapter_types::OutputHarmonyVoice;

constexpr double kShortestNote = 0.01;
constexpr double kDefaultVelocity = 0.86;

}  // namespace

// `voices` supplies only the ids and the count; pitch and velocity come from the windows. Those
// must have been built over the same voices in the same order, since entries are matched by index.
// A voice without entries still comes out, with no notes, so the output keeps the input's indices.
std::vector<OutputHarmonyVoice> canonical_voices_from_windows(std::span<const OutputHarmonyVoice> voices,
                                                              std::span<const few::FinalExportWindow> windows) {
  std::vector<OutputHarmonyVoice> out;
  out.reserve(voices.size());
  for (std::size_t k = 0; k < voices.size(); ++k) {
    OutputHarmonyVoice voice;
    voice.id = voices[k].id;
    for (const few::FinalExportWindow& w : windows) {
      const auto it = std::find_if(w.entries.begin(), w.entries.end(), [&](const few::FinalExportWindowEntry& e) {
        return e.voiceIndex == static_cast<double>(k);
      });
      // A silent window adds no note, so note and window indices can part: entries in windows 0
      // and 2 become notes 0 and 1.
      if (it == w.entries.end()) continue;
      const double length = w.melodyEnd - w.melodyStart;
      types::Note note;
      note.pitch = it->pitch;
      note.start = w.melodyStart;
      // A melody note of zero length gives a note 0.01 long, which then ends after its window
      // does.
      note.duration = length < kShortestNote ? kShortestNote : length;  // NaN stays NaN
      note.velocity = it->note.velocity.value_or(kDefaultVelocity);
      voice.notes.push_back(note);
    }
    out.push_back(std::move(voice));
  }
  return out;
}

std::vector<OutputHarmonyVoice> build_canonical_satb_machine_clear_voices(const std::vector<OutputHarmonyVoice>& voices,
                                                                          std::size_t voice_count,
                                                                          std::span<const types::Note> melodyNotes,
                                                                          std::optional<std::string_view> placement,
                                                                          std::span<const rp::VoiceDir> voiceSides) {
  // A count larger than the list is cut down, so the span below stays within the voices.
  const std::size_t count = std::min(voice_count, voices.size());
  const std::span<const OutputHarmonyVoice> converted(voices.data(), count);
  const std::vector<few::FinalExportVoiceSide> sides = satb_machine_clear_analysis::to_export_sides(voiceSides);
  few::BuildFinalExportWindowsInput input;
  input.melody_notes = melodyNotes;
  input.harmony_voices = converted;
  input.placement = placement;
  // This is a view of the local `sides`, which therefore has to live until the windows are built.
  input.voice_sides = std::span<const few::FinalExportVoiceSide>(sides);
  const few::BuildFinalExportWindowsResult windows = few::build_final_export_windows(input);

  return canonical_voices_from_windows(converted, windows.windows);
}

melody_clarity_analysis::MelodyClarityEnvelope resolve_melody_clarity_export_authority(
    const std::vector<OutputHarmonyVoice>& voices, std::size_t voice_count, std::span<const types::Note> melodyNotes,
    std::optional<std::string_view> placement, std::optional<std::string_view> preset, std::size_t roleIndex,
    const rp::OutputAdapterRangeContext& rangeContext) {
  // Clipped before the sides are gathered, so that there is exactly one side for each rebuilt
  // voice.
  const std::size_t count = std::min(voice_count, voices.size());
  std::vector<rp::VoiceDir> dirs;
  for (std::size_t i = 0; i < count; ++i) dirs.push_back(rp::get_voice_dir(rangeContext, i));
  const std::vector<few::FinalExportVoiceSide> sides = satb_machine_clear_analysis::to_export_sides(dirs);
  const std::vector<OutputHarmonyVoice> canonical =
      build_canonical_satb_machine_clear_voices(voices, count, melodyNotes, placement, dirs);
  melody_clarity_analysis::MelodyClarityAnalysisInput input;
  input.melody_notes = melodyNotes;
  input.voices = canonical;
  input.placement = placement;
  // No count is passed, as the list of sides already places each voice.
  input.above_voice_count = std::nullopt;
  input.voice_sides = std::span<const few::FinalExportVoiceSide>(sides);
  input.preset = preset;
  input.melody_role = static_cast<double>(roleIndex);
  return melody_clarity_analysis::analyze_melody_clarity(input);
}

}  // namespace harmony_core::engine::output_adapter_satb_export_authority
