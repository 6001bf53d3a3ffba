#pragma once
// Held spans: runs of onsets that share one planned chord, the ties that hold
// a part's later notes of a span to its note at the span's start, and the
// per-thread slot through which a stage round hands its ties to the search.

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "song/model.hpp"

namespace harmony_core::engine::input_adapter {
struct OracleInput;
}

namespace harmony_core::engine::voice_leading_stage::held {

using model::NoteMove;
using model::Part;

// The ties of one stage round.
struct Ties {
  std::vector<std::vector<std::optional<std::size_t>>> leaders;  // [part][note]: a follower's leader
  std::vector<std::vector<std::vector<std::size_t>>> followers;  // [part][note]: a leader's followers
  friend bool operator==(const Ties&, const Ties&) = default;
};

// A held pace ("held", or no pace with held chord rhythm), and not
// "counterpoint".
bool held_applies(const input_adapter::OracleInput& request);

// The (first, last) onset runs of at least two onsets over one planned chord.
std::vector<std::pair<std::size_t, std::size_t>> spans(const model::Song& song);

// Whether this thread's slot holds a record of ties.
bool present();
// Replaces the slot's content / returns it and leaves the slot empty.
void set(std::optional<Ties> ties);
std::optional<Ties> take();

// The moves without those of tied followers.
std::vector<NoteMove> leaders_only(std::span<const NoteMove> moves);
// The moves followed by the followers of moved leaders, pitched as in
// `parts`; none when there are no ties or nothing was added.
std::optional<std::vector<NoteMove>> with_tied(std::span<const NoteMove> moves, std::span<const Part> parts);
// The moves followed by the followers of moved leaders, pitched as their
// leader's move.
std::vector<NoteMove> expand(std::span<const NoteMove> moves);

}  // namespace harmony_core::engine::voice_leading_stage::held
