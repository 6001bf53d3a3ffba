#pragma once
// The final export windows: per melody note, the harmony note of each voice
// that sounds with it.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::final_export_windowing {

enum class FinalExportVoiceSide { Above, Below };

struct FinalExportWindowEntry {
  double voiceIndex = 0;
  FinalExportVoiceSide side = FinalExportVoiceSide::Above;
  types::Note note;
  double pitch = 0;
  double start = 0;
  double end = 0;
  double gap = 0;
  double intervalClass = 0;
};

struct FinalExportWindow {
  double noteIndex = 0;
  types::Note melodyNote;
  double melodyStart = 0;
  double melodyEnd = 0;
  double melodyPitch = 0;
  std::vector<FinalExportWindowEntry> entries;
};

struct BuildFinalExportWindowsResult {
  std::vector<FinalExportVoiceSide> voiceSides;
  std::vector<FinalExportWindow> windows;
};

// Borrowed by the operation for one call.
struct BuildFinalExportWindowsInput {
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_types::OutputHarmonyVoice> harmonyVoices;
  std::optional<std::string_view> placement;
  std::optional<double> aboveVoiceCount;
  std::optional<std::span<const FinalExportVoiceSide>> voiceSides;
};

BuildFinalExportWindowsResult build_final_export_windows(const BuildFinalExportWindowsInput& input);

}  // namespace harmony_core::engine::final_export_windowing
