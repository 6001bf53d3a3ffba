#pragma once
// The best path of one counter-voice over per-slot candidate pitches, with
// the voice-leading transition score, and the side-aware interval class.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harmony_core::engine::counterpoint_single_voice_path_solver {

// The interval class of pitch `a` against tune pitch `b` seen from `side`, in 0..11.
double placement_interval_class(std::string_view side, double a, double b);

// One move of the line from slot w - 1 to slot w.
struct Transition {
  double from = 0;         // pitch at w - 1
  bool hasBefore = false;  // a pitch at w - 2 exists
  double before = 0;       // pitch at w - 2
  double to = 0;           // pitch at w
  bool fromRepeated = false;  // the pitch at w - 1 repeated the one before it
  double fromMelody = 0;
  double toMelody = 0;
  std::string_view fromSide;
  std::string_view toSide;
  double repeatPenalty = 0;
};

// The voice-leading score of one move; minus infinity beyond the leap limit
// (7 on one side, 9 across a side change).
double transition_score(const Transition& move);

using NodeScore = std::function<double(std::size_t, double)>;

// One pitch per slot maximising node scores plus transition terms; none when
// a slot has no candidate or every path leaps too far.
std::optional<std::vector<double>> solve_voice_path(const std::vector<std::vector<double>>& candidates,
                                                    const NodeScore& node_score,
                                                    std::span<const double> melody_pitches,
                                                    const std::optional<std::vector<std::string>>& sides,
                                                    std::string_view placement, double repeat_penalty);

// The per-note solver for lines above or on both sides has no caller: it
// refuses with the engine exception.
[[noreturn]] void run_single_voice_counterpoint_path_solver_unimplemented();

}  // namespace harmony_core::engine::counterpoint_single_voice_path_solver
