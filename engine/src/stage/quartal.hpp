#pragma once
// The quartal keep rule: a candidate that makes a part that lies lower on
// average sound above a higher one, at an onset where a moved note starts
// and the two were not so crossed when the run began, is refused unless it
// lowers a fault line of enough authority there or recovers a large leap.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "stage/faults.hpp"
#include "song/model.hpp"

namespace harmony_core::engine::voice_leading_stage::quartal {

using model::NoteMove;
using model::Part;

struct QuartalRun {
  std::vector<std::size_t> rank;                                // per part, lowest mean first
  std::vector<std::vector<std::optional<std::int64_t>>> struck;  // [part][onset]
  std::uint64_t refused = 0;
  std::uint64_t licensed = 0;

  static QuartalRun build(std::span<const model::TuneNote> tune, std::span<const Part> parts);
  std::pair<bool, std::size_t> crossed_onset(std::span<const model::TuneNote> tune, std::span<const Part> candidate,
                                             std::span<const NoteMove> moves) const;
};

bool refuses(const model::SongView& song, QuartalRun& run, std::span<const Part> current,
             std::span<const Part> candidate, std::span<const NoteMove> moves, const context::Scope& scope);
std::optional<std::string_view> licence(const faults::Faults& now, const faults::Faults& then,
                                        const context::Scope& scope);
bool leap_recovery(const model::SongView& song, std::span<const Part> current, std::span<const Part> candidate,
                   const context::Scope& scope, std::size_t i);

}  // namespace harmony_core::engine::voice_leading_stage::quartal
