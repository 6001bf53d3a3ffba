#pragma once
// Repairs chord tones, spacing, crossing, overlap and parallels of the four parts.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_integrity {

struct KeptWindows;

// What the pass keeps from one call to the next within a request: the best
// voicings it worked out, with the settings they were worked out under. A
// call under other settings starts afresh.
class KeptAcrossCalls {
 public:
  KeptAcrossCalls();
  ~KeptAcrossCalls();
  KeptAcrossCalls(KeptAcrossCalls&&) noexcept;
  KeptAcrossCalls& operator=(KeptAcrossCalls&&) noexcept;
  // Made on first use: requests that never run the pass keep nothing.
  KeptWindows& windows();

 private:
  std::unique_ptr<KeptWindows> windows_;
};

// The pass's arguments, borrowed for one call.
struct FourPartSatbIntegrityArgs {
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<double> aboveVoiceCount;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::string_view> role;
  std::optional<std::size_t> bassVoiceIdx;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  // Where the call keeps its voicings for the calls after it (none: only for itself).
  KeptAcrossCalls* kept = nullptr;
};

// Repairs chord tones, spacing, crossing, overlap and parallels of the four parts.
void run_output_adapter_four_part_satb_integrity_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                      std::size_t voice_count, const FourPartSatbIntegrityArgs& args);

}  // namespace harmony_core::engine::output_adapter_four_part_satb_integrity
