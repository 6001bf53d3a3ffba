#pragma once
// The forbidden crossings of one search run: at every tune onset the
// crossing guard forbids, a candidate may not reverse the pitch order of two
// parts against the order they had when the run began (with the proper-order
// exception, a pair may return to the order it first had).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "song/model.hpp"

namespace harmony_core::engine::voice_leading_stage::rules {

enum class Proper : std::uint8_t { Below = 0, Above = 1, Undecided = 2 };

struct ForbidRun {
  std::vector<double> onsets;
  std::vector<bool> forbidden;
  std::vector<std::vector<std::optional<double>>> pitches;  // [part][onset]
  std::optional<std::vector<std::vector<Proper>>> proper;   // [p][q]

  // None when this thread has no forbidden-onset record.
  static std::optional<ForbidRun> for_run(std::span<const double> onsets, std::span<const model::Part> parts);
  // Only the onset where each moved note starts is examined; a reversal at
  // a later onset that the moved note still covers goes unseen (a known
  // limitation of this gate).
  bool refuses(std::span<const model::NoteMove> moves, std::span<const model::Part> candidate) const;
  bool refuses_at(std::size_t k, std::span<const std::optional<double>> vertical) const;
  bool onset_of(double t) const;
};

}  // namespace harmony_core::engine::voice_leading_stage::rules
