#pragma once
// The crossing guard: finds the stretches of onsets over which two parts
// sound in the reverse of their first order, judges each by four
// aggravating conditions, counts those already in the stage input as
// inherited, and names the tune onsets around each new one. Its per-thread
// slots carry the forbidden onsets, the proper-order switch, the report and
// the work spent between the driver, the search and the stage entry.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "song/model.hpp"

namespace harmony_core::engine::voice_leading_stage::crossing_guard {

using model::Part;
using model::PitchClass;
using model::TuneNote;

struct GuardView {
  std::span<const TuneNote> tune;
  std::span<const Part> parts;
  std::span<const Part> input;
  // Per tune note: the chord's pitch classes and its root.
  std::vector<std::pair<std::vector<PitchClass>, std::optional<PitchClass>>> chords;
  std::optional<bool> side;  // true above the tune, false below
};

struct CrossingSpan {
  std::size_t first = 0;
  std::size_t second = 0;
  std::size_t from = 0;
  std::size_t to = 0;
  friend bool operator==(const CrossingSpan&, const CrossingSpan&) = default;
};

struct CrossingFlags {
  bool six_four = false;
  bool perfect = false;
  bool overlap = false;
  bool wrong_side = false;
  bool any() const { return six_four || perfect || overlap || wrong_side; }
  friend bool operator==(const CrossingFlags&, const CrossingFlags&) = default;
};

struct Crossing {
  CrossingSpan span;
  CrossingFlags flags;
  friend bool operator==(const Crossing&, const Crossing&) = default;
};

struct Reading {
  std::vector<Crossing> crossings;
  std::size_t spans_found = 0;
  std::set<std::size_t> onsets;
  std::size_t inherited = 0;
};

struct InputReading {
  std::vector<double> grid;
  std::vector<Crossing> crossings;
  static InputReading of(const GuardView& view);
};

struct GuardReport {
  std::vector<std::pair<std::size_t, std::size_t>> attempts;
  std::string outcome;
  std::size_t new_crossings = 0;
  std::optional<std::string> stage_reason;
  std::optional<std::string> rerun_reason;
  std::size_t inherited = 0;
  friend bool operator==(const GuardReport&, const GuardReport&) = default;
};

using Vertical = std::vector<std::optional<double>>;

std::vector<double> grid(const GuardView& view);
std::vector<CrossingSpan> spans(std::span<const Part> parts, std::span<const double> grid);
CrossingFlags judge(const GuardView& view, std::span<const double> grid, const CrossingSpan& span);
bool any_perfect(const Vertical& a, const Vertical& b);
Vertical by_sound(const Vertical& v);
Reading read_against(const GuardView& view, const InputReading* reference);
Reading read(const GuardView& view);
std::vector<std::size_t> onsets_of(std::span<const TuneNote> tune, std::span<const double> grid,
                                   const CrossingSpan& span);
std::optional<bool> side(std::optional<std::string_view> placement, bool tune_crossing);
bool applies(std::string_view preset);

// The note of a list sounding at t: start <= t + 1e-6 < end, the latest
// start, the earlier of equal starts.
std::optional<std::size_t> sounding_note(std::span<const model::StageNote> notes, double t);

// ---- Per-thread slots ----
void set_forbidden(std::optional<std::set<std::size_t>> onsets);
std::optional<std::set<std::size_t>> forbidden();
void set_proper_order(bool on);
bool proper_order();
void set_report(std::optional<GuardReport> report);
std::optional<GuardReport> last_report();
std::uint64_t spent();
void set_spent(std::uint64_t value);

}  // namespace harmony_core::engine::voice_leading_stage::crossing_guard
