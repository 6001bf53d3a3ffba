#pragma once
// The final-note chord pass: re-voices the harmony notes that start with the
// melody's last note toward the chord tier-1 planning recorded for it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_final_note_chord {

// Fault counts of a voicing of the final chord, in rule order.
struct FinalNoteChordCounts {
  std::uint64_t clashes = 0;
  std::uint64_t wide_gaps = 0;
  std::uint64_t outer_direct_perfect = 0;
  std::uint64_t parallels = 0;
  std::uint64_t leading_tones = 0;
  std::uint64_t awkward_leaps = 0;
  friend bool operator==(const FinalNoteChordCounts&, const FinalNoteChordCounts&) = default;
};

// One flag per count: when set, a re-voicing may not raise that count above
// the current voicing's.
using FinalNoteChordChecks = std::array<bool, 6>;

// What the pass did.
struct FinalNoteChordReport {
  std::uint64_t notes_changed = 0;
  std::uint64_t chord_tones = 0;
  std::uint64_t held_non_chord_tones = 0;
  std::uint64_t kept = 0;  // 1 when movable notes existed and nothing was written
  std::uint64_t reserved = 0;
  std::uint64_t combinations_tried = 0;
  std::array<std::uint64_t, 6> rejections{};  // per count, the first failing one
  friend bool operator==(const FinalNoteChordReport&, const FinalNoteChordReport&) = default;
};

// A part in the penultimate or final chord: a harmony voice or the melody.
struct ChordEntry {
  std::int64_t identity = -1;  // voice index, or -1 for the melody
  double pitch = 0;
};

// The search stops after this many combinations and keeps the best so far:
// the candidate lists multiply up to 26 per moving voice.
inline constexpr std::uint64_t kMaxCombinations = 200'000;

FinalNoteChordCounts counts(const std::vector<ChordEntry>& penultimate, const std::vector<ChordEntry>& final_list,
                            std::int64_t tonic);

// Pairs moving in parallel unisons, octaves or fifths into the final chord,
// by identity and (for lists of equal length) by register rank.
std::uint64_t parallels_into(const std::vector<ChordEntry>& penultimate, const std::vector<ChordEntry>& final_list);

FinalNoteChordReport run_final_note_chord_pass_with(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                    const std::vector<types::Note>& melody,
                                                    const std::vector<std::int64_t>& target_classes, double floor,
                                                    double ceiling, std::int64_t root, std::int64_t tonic,
                                                    const FinalNoteChordChecks& checks);

// The same with every check on.
FinalNoteChordReport run_final_note_chord_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                               const std::vector<types::Note>& melody,
                                               const std::vector<std::int64_t>& target_classes, double floor,
                                               double ceiling, std::int64_t root, std::int64_t tonic);

}  // namespace harmony_core::engine::output_adapter_final_note_chord
