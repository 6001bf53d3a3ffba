#pragma once
// Measures a pedal-bass line against the melody: the summary every
// acceptance test of the pedal-bass finalization rests on.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_pedal_bass_sonority {

struct PedalBassSonoritySummary {
  double melodyNoteCount = 0;
  double bassNoteCount = 0;
  double ratio = 0;  // bass notes per melody note
  double distinctPitches = 0;
  double pitchChanges = 0;
  double repeatedPitches = 0;
  double onPedalOnsets = 0;
  double offPedalOnsets = 0;
  double harshOnsets = 0;
  double lowClashOnsets = 0;
  double lowOffChordClashes = 0;
  double uncoveredOnsets = 0;
  double meanDuration = 0;
  double longestDuration = 0;
  double longNotes = 0;
  friend bool operator==(const PedalBassSonoritySummary&, const PedalBassSonoritySummary&) = default;
};

struct PedalBassSonorityInput {
  std::optional<double> tonic;
  std::span<const types::Note> melody;
  std::span<const types::Note> bass;
  std::span<const std::vector<double>> chordClassesByMelodyNote;
};

// A note's duration when positive and finite, else 1.
double effective_duration(const types::Note& n);

// The first note sounding at `t`, else the one starting nearest it (0 for no notes).
std::size_t find_active_note_index_at_time(std::span<const types::Note> notes, double t);

PedalBassSonoritySummary summarize_pedal_bass_1v_below_sonority(const PedalBassSonorityInput& in);

}  // namespace harmony_core::engine::output_adapter_pedal_bass_sonority
