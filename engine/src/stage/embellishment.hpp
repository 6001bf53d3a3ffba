#pragma once
// Which tune notes decorate the harmony (suspensions, anticipations, passing
// and neighbour tones, incomplete neighbours and three neighbour figures)
// rather than sound a tone of their planned chord.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "song/model.hpp"

namespace harmony_core::engine::voice_leading_stage::context {

// The kinds in contract order: the first nine are embellishments.
enum class Kind : std::uint8_t {
  Suspension = 0,
  Anticipation = 1,
  NeighbourPair = 2,
  DoubleNeighbour = 3,
  DoubleApproach = 4,
  Passing = 5,
  Neighbour = 6,
  AccentedIncomplete = 7,
  Incomplete = 8,
  ChordTone = 9,
  Unexplained = 10,
  NoChord = 11,
};

// One onset as the classification sees it.
struct Slot {
  std::optional<std::vector<model::PitchClass>> chord_pcs;  // only when the planned chord has a root
  double pitch = 0;
  std::uint8_t metric = 0;
};

struct Key {
  model::PitchClass tonic = 0;
  bool minor = false;
};

bool is_step(const Key& key, double a, double b);
bool is_leap(const Key& key, double a, double b);

std::vector<Kind> classify(std::span<const Slot> slots, const Key& key);

// Per onset: the tune note's kind is an embellishment.
std::vector<std::uint8_t> embellishment_flags(std::span<const model::TuneNote> tune,
                                              std::span<const model::PlannedChord> chords, model::PitchClass tonic,
                                              bool minor, std::optional<std::string_view> meter);

}  // namespace harmony_core::engine::voice_leading_stage::context
