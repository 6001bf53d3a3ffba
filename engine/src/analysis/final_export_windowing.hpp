#pragma once
// Export windows of a finished result: for every melody note, the note of each
// harmony voice that sounds during it, the side of the melody the voice is
// meant to stand on, and its distance to the melody.
//
// Harmony notes are matched to melody notes by time, not by index, so the
// windows stay right after passes that split, merge or shift harmony notes.
// The result owns copies of everything it reports.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::final_export_windowing {

using output_adapter_types::OutputHarmonyVoice;
using types::Note;

enum class FinalExportVoiceSide { Above, Below };

// One voice's harmony note within one window.
struct FinalExportWindowEntry {
  double voiceIndex = 0;
  FinalExportVoiceSide side = FinalExportVoiceSide::Above;
  Note note;  // a copy of the chosen note
  double pitch = 0;
  double start = 0;
  double end = 0;            // start + duration, or start + 0.01 for a duration that is not positive
  double gap = 0;            // |pitch - melody pitch|
  double intervalClass = 0;  // gap mod 12
  friend bool operator==(const FinalExportWindowEntry&, const FinalExportWindowEntry&) = default;
};

// One melody note's window.
struct FinalExportWindow {
  double noteIndex = 0;
  Note melodyNote;
  double melodyStart = 0;
  double melodyEnd = 0;
  double melodyPitch = 0;
  std::vector<FinalExportWindowEntry> entries;  // at most one per voice, in voice order
  friend bool operator==(const FinalExportWindow&, const FinalExportWindow&) = default;
};

struct BuildFinalExportWindowsResult {
  std::vector<FinalExportVoiceSide> voiceSides;  // one per harmony voice
  std::vector<FinalExportWindow> windows;        // one per melody note
  friend bool operator==(const BuildFinalExportWindowsResult&, const BuildFinalExportWindowsResult&) = default;
};

// The operation's input; it only borrows.
struct BuildFinalExportWindowsInput {
  std::span<const Note> melody_notes;
  std::span<const OutputHarmonyVoice> harmony_voices;
  std::optional<std::string_view> placement;  // "above", "below" or "both"
  std::optional<double> above_voice_count;
  std::optional<std::span<const FinalExportVoiceSide>> voice_sides;  // used when one per voice
};

// The JSON form of the input.
struct BuildFinalExportWindowsProbeInput {
  std::vector<Note> melodyNotes;
  std::vector<OutputHarmonyVoice> harmonyVoices;
  std::optional<std::string> placement;
  std::optional<double> aboveVoiceCount;
  std::optional<std::vector<FinalExportVoiceSide>> voiceSides;
};

BuildFinalExportWindowsResult build_final_export_windows(const BuildFinalExportWindowsInput& input);

// The nominal side of each of `voice_count` voices: "both" puts the first
// above_voice_count (1 when absent) above; "above" with a count below the
// voice count does the same; "below" puts every voice below; anything else
// puts every voice above. The placement text is compared byte for byte.
std::vector<FinalExportVoiceSide> resolve_final_export_voice_sides(std::optional<std::string_view> placement,
                                                                   std::size_t voice_count,
                                                                   std::optional<double> above_voice_count);

// Whether the notes' starts and ends (start + duration, or start + 0.01 for a
// duration that is not positive) both ascend with no NaN among them.
bool starts_and_ends_ascend(std::span<const Note> notes);

// Of notes whose starts and ends both ascend, the one run that can overlap
// the window [window_start, window_end): the notes ending after
// window_start + 1e-6 and starting before window_end - 1e-6.
std::span<const Note> overlapping_run(std::span<const Note> notes, double window_start, double window_end);

// The end of melody note `index`'s window: start + duration, or start + 0.01
// when that is not later than the start; 0 for an index past the melody.
double get_melody_window_end(std::span<const Note> melody_notes, std::size_t index);

BuildFinalExportWindowsResult build_final_export_windows_probe(const BuildFinalExportWindowsProbeInput& input);

}  // namespace harmony_core::engine::final_export_windowing

namespace tsr::json {

template <>
struct EnumTexts<harmony_core::engine::final_export_windowing::FinalExportVoiceSide> {
  static constexpr std::string_view name = "enum FinalExportVoiceSide";
  static constexpr std::array<std::string_view, 2> texts = {"above", "below"};
};

template <>
struct RecordDef<harmony_core::engine::final_export_windowing::FinalExportWindowEntry> {
  using T = harmony_core::engine::final_export_windowing::FinalExportWindowEntry;
  static constexpr std::string_view name = "struct FinalExportWindowEntry";
  static constexpr auto fields = std::make_tuple(
      field("voiceIndex", &T::voiceIndex), field("side", &T::side), field("note", &T::note),
      field("pitch", &T::pitch), field("start", &T::start), field("end", &T::end), field("gap", &T::gap),
      field("intervalClass", &T::intervalClass));
};

template <>
struct RecordDef<harmony_core::engine::final_export_windowing::FinalExportWindow> {
  using T = harmony_core::engine::final_export_windowing::FinalExportWindow;
  static constexpr std::string_view name = "struct FinalExportWindow";
  static constexpr auto fields = std::make_tuple(
      field("noteIndex", &T::noteIndex), field("melodyNote", &T::melodyNote), field("melodyStart", &T::melodyStart),
      field("melodyEnd", &T::melodyEnd), field("melodyPitch", &T::melodyPitch), field("entries", &T::entries));
};

template <>
struct RecordDef<harmony_core::engine::final_export_windowing::BuildFinalExportWindowsResult> {
  using T = harmony_core::engine::final_export_windowing::BuildFinalExportWindowsResult;
  static constexpr std::string_view name = "struct BuildFinalExportWindowsResult";
  static constexpr auto fields = std::make_tuple(field("voiceSides", &T::voiceSides), field("windows", &T::windows));
};

template <>
struct RecordDef<harmony_core::engine::final_export_windowing::BuildFinalExportWindowsProbeInput> {
  using T = harmony_core::engine::final_export_windowing::BuildFinalExportWindowsProbeInput;
  static constexpr std::string_view name = "struct BuildFinalExportWindowsProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("melodyNotes", &T::melodyNotes), field("harmonyVoices", &T::harmonyVoices),
      field("placement", &T::placement), field("aboveVoiceCount", &T::aboveVoiceCount),
      field("voiceSides", &T::voiceSides));
};

}  // namespace tsr::json
