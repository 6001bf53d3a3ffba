#pragma once
// Caps and refusals of four kept rules: the final chord tones, the engine
// split, the respread floors and the per-cell guarantees. Each cap records
// what the parts a run starts from already do, so that only a candidate
// that makes matters worse where its moves reach is refused.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "stage/faults.hpp"
#include "stage/guarantees.hpp"
#include "song/model.hpp"
#include "song/onsets.hpp"

namespace harmony_core::engine::voice_leading_stage::rules {

using model::NoteMove;
using model::Part;
using model::TuneNote;

struct FinalCaps {
  std::vector<std::pair<std::size_t, std::size_t>> cells;  // (part, note) on a final chord tone
  std::vector<std::int64_t> tones;
  // No cell has a lower note index, so a move of an earlier note (most
  // moves are) is no cell's and is passed over; 0 passes over none.
  std::size_t lowest_note = 0;
};

struct SplitCaps {
  std::vector<bool> matches;                              // per tune note
  std::vector<std::vector<std::vector<std::size_t>>> onsets;  // [part][note]: the matching tune notes it sounds at
  std::size_t above = 0;
  std::size_t below = 0;
};

using RespreadCounts = std::array<std::uint16_t, 7>;

struct GuaranteeCaps {
  std::vector<guarantees::Plan> plans;
  std::vector<std::uint8_t> at_input;
  std::map<std::int64_t, std::vector<std::size_t>> by_time;
  std::uint8_t classes = 0;
  std::vector<guarantees::OnsetClasses> quick;  // of `plans` over the run's tune
  // Per part and note the caps were taken over: what a move of the note
  // reaches, read while the note keeps this start and length.
  struct NoteReach {
    double start = 0;
    double duration = 0;
    std::vector<std::size_t> covers;    // the onsets the note covers
    std::vector<std::size_t> at_start;  // the onsets at the key of its start
  };
  std::vector<std::vector<NoteReach>> reach;
};

std::optional<FinalCaps> final_caps(std::span<const TuneNote> tune, std::span<const std::int64_t> tones,
                                    std::span<const Part> parts);
bool final_refused(const FinalCaps& caps, std::span<const NoteMove> moves);

bool onset_matches(std::span<const TuneNote> tune, std::span<const Part> parts, std::size_t i, std::size_t above,
                   std::size_t below);
SplitCaps split_caps(std::span<const TuneNote> tune, std::span<const Part> parts, std::size_t part_count,
                     std::size_t parts_above);
bool split_refused(const SplitCaps& caps, const model::SongView& song, std::span<const Part> candidate,
                   std::span<const NoteMove> moves);
// The same with the song's onset index checked beforehand: `fitting` is the
// index when it fits the candidate, else null.
bool split_refused(const SplitCaps& caps, const model::SongView& song, std::span<const Part> candidate,
                   std::span<const NoteMove> moves, const context::OnsetIndex* fitting);

bool respread_cell(std::string_view preset, std::optional<std::string_view> placement);
RespreadCounts respread_counts_at(std::span<const Part> parts, std::size_t k);
std::vector<RespreadCounts> respread_caps(std::span<const Part> parts);
bool respread_refused(std::span<const RespreadCounts> floors, std::span<const Part> candidate,
                      std::span<const NoteMove> moves);

std::optional<GuaranteeCaps> guarantee_caps(std::span<const TuneNote> tune, std::span<const Part> parts,
                                            std::uint8_t classes, std::span<const guarantees::Plan> plans);
bool guarantees_refused(const GuaranteeCaps& caps, const model::SongView& song, std::span<const Part> candidate,
                        std::span<const NoteMove> moves);
bool guarantees_refused(const GuaranteeCaps& caps, const model::SongView& song, std::span<const Part> candidate,
                        std::span<const NoteMove> moves, const context::OnsetIndex* fitting);
// The song's onset index when it fits the candidate, else null. Inline:
// every candidate's kept rules ask it.
inline const context::OnsetIndex* fitting_index(const model::SongView& song, std::span<const Part> candidate) {
  return song.onsets != nullptr && song.onsets->valid_for(song.tune.size(), candidate) ? song.onsets : nullptr;
}

// The first line of authority 2 or more that `b` counts less of than `a`.
std::optional<std::string_view> rank_exception(const faults::Faults& a, const faults::Faults& b,
                                               const context::Scope& scope);

}  // namespace harmony_core::engine::voice_leading_stage::rules
