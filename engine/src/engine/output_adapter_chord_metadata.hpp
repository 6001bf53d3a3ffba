#pragma once
// The chord in force at a melody note, from the request's planned chords:
// the chord record the finishing passes read and the lookups over it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace harmony_core::engine::output_adapter_chord_metadata {

// One planned chord as the finishing passes read it.
struct MetaChordState {
  std::optional<double> position;  // start in beats; only a finite value counts as a time
  std::string chord;               // roman-numeral symbol relative to the tonic
  std::optional<std::vector<double>> voicing;  // the chord's own pitches, when it has them
  friend bool operator==(const MetaChordState&, const MetaChordState&) = default;
};

// The chord facts at one time or position.
struct ChordInfoAtTimeOrIndex {
  std::vector<double> pcs;
  std::optional<double> rootPc;
  std::optional<double> thirdPc;
  std::optional<double> fifthPc;
  std::optional<std::string> chordQuality;
  friend bool operator==(const ChordInfoAtTimeOrIndex&, const ChordInfoAtTimeOrIndex&) = default;
};

// Per time, the pitch classes of the chord in force (the i-th time is looked
// up with index i).
std::vector<std::vector<double>> extract_chord_pitch_classes_at_times(const std::vector<MetaChordState>& states,
                                                                      const std::vector<double>& times, double tonic);

// The chord facts at time `time`; `index` decides only when no chord carries a time.
ChordInfoAtTimeOrIndex resolve_chord_info_at_time_or_index(const std::vector<MetaChordState>& states,
                                                           std::size_t index, double time, double tonic);

}  // namespace harmony_core::engine::output_adapter_chord_metadata
