#pragma once
// How a level run visits the song: onset windows, the range of onsets over
// which a window's candidates are compared, one pass over the windows, and
// the convergence passes that revisit only the windows accepted moves may
// have changed. Also the report of a level run.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "stage/faults.hpp"
#include "stage/moves.hpp"
#include "stage/refusals.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

using RisenLines = std::vector<std::pair<std::size_t, std::vector<std::string_view>>>;

// The report of one repair phase.
struct PhaseReport {
  RisenLines risen_lines;
  std::uint64_t target_windows = 0;
  std::uint64_t passes = 0;
  std::uint64_t visits = 0;
  std::uint64_t changes = 0;
  bool ran = false;
  bool unconverged = false;
  friend bool operator==(const PhaseReport&, const PhaseReport&) = default;
};

struct StageReport {
  std::vector<std::pair<std::size_t, std::optional<std::string>>> relabel_verdicts;
  std::vector<std::tuple<std::size_t, std::size_t, std::optional<std::string>>> run_relabel_verdicts;
  RisenLines risen_lines;
  std::optional<PhaseReport> repair_report;
  std::optional<PhaseReport> aug_second_report;
  std::optional<PhaseReport> third_report;
  std::optional<PhaseReport> six_four_report;
  std::array<std::uint64_t, 6> risers_counts{};
  std::array<std::uint64_t, 2> quartal_counts{};
  std::uint64_t accepted = 0;
  std::uint64_t moves = 0;
  std::uint64_t capped_windows = 0;
  std::uint64_t converge_passes = 0;
  std::uint64_t converge_visits = 0;
  std::uint64_t converge_changes = 0;
  std::uint64_t six_four_capped = 0;
  bool visit_capped = false;
  bool unconverged = false;
  bool third_active = false;
  friend bool operator==(const StageReport&, const StageReport&) = default;
};

using Range = std::pair<std::size_t, std::size_t>;

// The struck notes of one onset, their comparison range and the census of
// the current parts over it.
struct WindowVisit {
  Moves window;
  Range range;
  faults::Faults census;
};

// Per part, the first note whose start lies within 1e-9 of the onset's.
Moves window_at(const RunContext& run, std::span<const Part> parts, std::size_t v);
Range comparison_range(const RunContext& run, std::span<const Part> parts, std::size_t v,
                       std::span<const NoteMove> moves);
std::optional<WindowVisit> visit_setup(const RunContext& run, std::span<const Part> parts, const Scope& scope,
                                       std::size_t v);

// The windows' comparison ranges and the notes' onset spans of a run's
// input; which windows a list of moves may affect.
struct ConvergeReach {
  std::vector<std::optional<Range>> ranges;
  std::vector<std::vector<std::optional<Range>>> spans;

  static ConvergeReach make(const RunContext& run, std::span<const Part> input);
  std::vector<std::size_t> touched(std::span<const NoteMove> moves) const;
};

// A visit filter and an accept hook for one pass.
struct PassHooks {
  std::function<bool(std::size_t)> visit;
  std::function<void(std::size_t, std::span<const NoteMove>)> accept;
};

void pass_once(const RunContext& run, std::vector<Part>& parts, const Scope& scope, std::span<const std::size_t> order,
               StageReport& report, std::uint64_t pass, const PassHooks* hooks);
// One pass of a convergence, given its number and its hooks.
using PassFn = std::function<void(std::uint64_t, const PassHooks&)>;
// The convergence over the windows with any pass: at most `limit` passes
// numbered from `first_pass`, at most `visit_cap` visits in all (0: none).
void converge_with(StageReport& report, const ConvergeReach& reach, std::set<std::size_t> windows,
                   std::uint64_t limit, std::uint64_t first_pass, std::uint64_t visit_cap, const PassFn& pass);
void converge_passes(const RunContext& run, std::vector<Part>& parts, const Scope& scope,
                     std::span<const std::size_t> order, StageReport& report, const ConvergeReach& reach,
                     std::set<std::size_t> windows, std::uint64_t limit, std::uint64_t first_pass);

}  // namespace harmony_core::engine::voice_leading_stage::search
