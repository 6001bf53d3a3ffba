#pragma once
// The metric grid of a time signature N/D: bar starts, beats and the
// secondary strong beat, in quarter-note beats; with a per-thread scope that
// can hold the grid of the current request.

#include "tessiro/scoped.hpp"

#include <optional>
#include <string_view>

namespace harmony_core::engine::meter {

struct MetricGrid {
  bool has_secondary = false;  // the bar has a secondary strong beat
  double secondary = 0;        // its position from the bar start; meaningful only with has_secondary
  double bar = 0;              // bar length
  double beat = 0;             // beat length

  // The grid of a signature such as "4/4" or " 6 / 8 "; none for any text
  // that is not a valid signature (N and D from 1 to 64, D a power of two).
  static std::optional<MetricGrid> from_signature(std::string_view text);

  // 3 at a bar start, 2 at the secondary strong beat, 1 on any other beat,
  // 0 elsewhere.
  int level(double t) const;

  friend bool operator==(const MetricGrid&, const MetricGrid&) = default;
};

// True at a bar start or at the secondary strong beat.
bool is_strong(const MetricGrid& grid, double t);

// True only when QV_METER_MODEL is exactly "1"; read once per process.
bool enabled_from_env();

// The grid of the request's meter ("4/4" when absent) when the meter model is
// on, else none. An explicit switch decides; without one the environment does.
std::optional<MetricGrid> resolve(std::optional<std::string_view> meter, std::optional<bool> explicit_switch);

// Installs a grid (or none) as this thread's active grid for its lifetime and
// puts the previous value back when destroyed.
class [[nodiscard]] Scope : public tsr::ScopedAssign<std::optional<MetricGrid>> {
 public:
  static Scope enter(std::optional<MetricGrid> grid);

 private:
  explicit Scope(std::optional<MetricGrid> grid);
};

// The installed grid; a plain 4/4 grid counts as none.
std::optional<MetricGrid> active();

// The grid `active` gives when its bar length is within 1e-6 of `bar`, else none.
std::optional<MetricGrid> active_for_bar(double bar);

}  // namespace harmony_core::engine::meter
