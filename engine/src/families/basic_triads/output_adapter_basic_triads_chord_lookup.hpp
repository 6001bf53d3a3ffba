#pragma once
// The chord the basic-triads passes read at a time from the planned chord
// states: root and fifth classes when known, and the chord classes.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "request/latest_begun.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_chord_lookup {

// Root and fifth classes when known; the classes, root first (from a symbol:
// root, third, fifth).
struct PositionChordTones {
  std::optional<double> root;
  std::optional<double> fifth;
  std::vector<double> pcs;
  friend bool operator==(const PositionChordTones&, const PositionChordTones&) = default;
};

// A triad from a root class and a quality text ("diminished", "augmented",
// "minor"; anything else is major).
PositionChordTones triad_from(double root, std::optional<std::string_view> quality);

// The distinct classes of a pitch list; root the first, fifth the third
// (the second of two).
PositionChordTones from_pitches(std::span<const double> pitches);

// The chord state in force at t: of the states starting no later than
// t + 0.01 that yield a chord (from the symbol, else from their own
// pitches), the one with the latest start, the later in the list on a tie.
// Counts the states against the open request's work; none once it is spent.
std::optional<PositionChordTones> chord_tones_from_states(
    std::span<const output_adapter_pass_values::FamilyChordState> states, double tonic, double t);

// chord_tones_from_states for a pass that looks up many times in states that
// stay as they are while it lives: in an index built once, each lookup reads
// only the states from the latest begun back to the first that yields a
// chord, so it counts nothing (none once the request's work is spent).
class ChordTonesAt {
 public:
  explicit ChordTonesAt(std::span<const output_adapter_pass_values::FamilyChordState> states);
  std::optional<PositionChordTones> at(double tonic, double t) const;

 private:
  latest_begun::LatestBegunIndex<output_adapter_pass_values::FamilyChordState> index_;
};

}  // namespace harmony_core::engine::output_adapter_basic_triads_chord_lookup
