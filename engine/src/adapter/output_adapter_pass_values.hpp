#pragma once
// Values the output adapter hands to its finishing passes besides numbers:
// the two chord-state records built from the planned chords and the
// callables over the request's range context. Every callable is a closure
// over the adapter's own values and keeps no state.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_pass_values {

// One planned chord: its start and a copy of its symbol.
struct ChordStateRecord {
  double position = 0;
  std::string chord;
  friend bool operator==(const ChordStateRecord&, const ChordStateRecord&) = default;
};

// One planned chord as the family passes with their own chord record read
// it: start, symbol and the pitch classes of its voicing.
struct FamilyChordState {
  double position = 0;
  std::string chord;
  std::vector<double> pitchClasses;
  friend bool operator==(const FamilyChordState&, const FamilyChordState&) = default;
};

// Whether the voice with this index stands below the melody.
using VoiceSideFlagFn = std::function<bool(std::size_t)>;
// The side of the voice with this index: "above" or "below".
using VoiceSideTextFn = std::function<std::string_view(std::size_t)>;
// The ceiling of a voice given its index and a side flag (true: below).
using VoiceCeilingFlagFn = std::function<double(std::size_t, bool)>;
// The ceiling of a voice given its index and a side text; only "above" counts
// as above.
using VoiceCeilingTextFn = std::function<double(std::size_t, std::string_view)>;
// The start of a note.
using NoteStartFn = std::function<double(const types::Note&)>;
// A score of a candidate voice list (lower is better).
using HeldRunScoreFn = std::function<double(const std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t)>;

}  // namespace harmony_core::engine::output_adapter_pass_values
