#pragma once
// Holding the spans of one planned chord: the acceptance test of a hold,
// the tying before the search (plain holds, then the wider pool), and after
// the search the re-tie of moved followers and the join of tied notes into
// long notes of the finished voices.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "stage/faults.hpp"
#include "stage/held.hpp"
#include "stage/scope.hpp"

namespace harmony_core::engine::voice_leading_stage::held {

using context::Scope;

// Sets this thread's ties for its lifetime and empties the slot when it
// ends, also when an exception leaves the stage.
class [[nodiscard]] TiesInstalled {
 public:
  explicit TiesInstalled(std::optional<Ties> ties);
  ~TiesInstalled();
  TiesInstalled(const TiesInstalled&) = delete;
  TiesInstalled& operator=(const TiesInstalled&) = delete;
};

// ---- Acceptance test ----
std::vector<std::string_view> fit_lines(const Scope& scope);
using FloorCounts = std::array<std::uint64_t, 7>;
std::vector<FloorCounts> floor_pairs(const model::SongView& song, std::span<const Part> parts, std::size_t from,
                                     std::size_t to);
bool floors_over(std::span<const FloorCounts> a, std::span<const FloorCounts> b);
bool floors_risen(const model::SongView& song, std::span<const Part> candidate, std::span<const Part> reference,
                  const context::TriState& declared, bool on, std::size_t from, std::size_t to);
std::optional<std::string_view> forbidden_present(const model::SongView& song, std::span<const Part> candidate,
                                                  std::span<const Part> reference, const faults::Faults& fc,
                                                  const Scope& scope, std::size_t from, std::size_t to);
// The first thing the candidate makes worse than the reference over
// from..to, or none.
std::optional<std::string_view> risen(const model::SongView& song, std::span<const Part> candidate,
                                      std::span<const Part> reference, const Scope& scope, std::size_t from,
                                      std::size_t to);

// ---- Wider pool ----
// The chord is audible in the vertical.
bool self_carries(std::span<const double> vertical, const model::PlannedChord& chord, bool root_only, double tune);
std::vector<std::vector<double>> wider_pool(const model::SongView& song, std::span<const Part> parts,
                                            const Scope& scope, std::size_t first, std::size_t last,
                                            std::span<const std::size_t> held_parts,
                                            std::span<const std::optional<std::size_t>> leaders);
// Combinations after each part's product are cut to this many.
inline constexpr std::size_t kPoolCap = 2000;
using TieList = std::vector<std::tuple<std::size_t, std::size_t, std::size_t>>;  // (part, leader, follower)
std::pair<std::vector<Part>, TieList> wider_trial(const model::SongView& song, std::span<const Part> parts,
                                                  std::size_t first, std::size_t last,
                                                  std::span<const std::size_t> held_parts,
                                                  std::span<const std::optional<std::size_t>> leaders,
                                                  std::span<const double> combination);

// ---- Tying, re-tie and join ----
Ties tie_full(const model::Song& song, const model::SongView& view, std::vector<Part>& parts, const Scope& scope,
              bool wider);
void retie(const model::Song& song, const model::SongView& view, std::vector<Part>& parts, const Scope& scope,
           Ties& ties);
void merge(std::vector<output_adapter_types::OutputHarmonyVoice>& voices, const Ties& ties);

}  // namespace harmony_core::engine::voice_leading_stage::held
