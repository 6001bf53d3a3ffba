#pragma once
// The full-chords voicing switch set (VL1). Its features exist for one cell
// only: "basic-triads" with placement "both" and three harmony voices.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "request/defaults.hpp"

namespace harmony_core::engine::input_adapter {
struct OracleInput;
}

namespace harmony_core::engine::vl1_voicing {

using input_adapter::OracleInput;

// Eight on/off features; the all-off set (a value-initialised record) is valid.
struct Vl1Voicing {
  bool fill_guard = false;       // guarded fill fallback of the shell-fill route
  bool melody_coverage = false;  // melody coverage of the redistributed three-voice passes
  bool answer2_octaves = false;  // VL1 voicing pass
  bool answer2_fifths = false;   // VL1 voicing pass
  bool six_four = false;         // VL1 voicing pass
  bool third_guard = false;      // VL1 voicing pass
  bool part_order = false;       // VL1 part order
  bool fill_keep_order = false;  // keep-order fill fallback; acts only with fill_guard

  // The process-wide set: `from_env_rule` on first use, then the stored value.
  static Vl1Voicing from_env();
  // Reads the process environment, with no caching.
  static Vl1Voicing from_env_rule();
  // The same from any source of variables: QV_NO_VL1_VOICING "1" gives the
  // all-off set (nothing else is read); otherwise the seven QV_NO_VL1_* kill
  // switches and the opt-in QV_VL1_FILL_KEEP_ORDER decide.
  static Vl1Voicing from_env_rule(const defaults::EnvLookup& env);

  // Whether the VL1 voicing pass has anything to do.
  bool voicing_pass_on() const { return answer2_octaves || answer2_fifths || six_four || third_guard; }

  friend bool operator==(const Vl1Voicing&, const Vl1Voicing&) = default;
};

// Exactly "basic-triads", placement present and "both", voice count equal to 3.0.
bool cell_applies(std::string_view preset, const std::optional<std::string>& placement, double voice_count);

// The request's set: all off outside the cell; inside it the request's own
// set when present, else the process-wide set.
Vl1Voicing resolve(const OracleInput& request);

// The covered pitch classes of a candidate stack, with the melody's class
// appended when `enabled`, it is one of the chord's classes and not yet
// covered; otherwise `covered` unchanged. Classes compare exactly.
std::vector<double> with_melody_coverage(bool enabled, std::vector<double> covered,
                                         const std::vector<double>& chord_pcs, double melody_pc);

// Fill pitches for a per-voice generated voice that has no candidate at a
// position. Both search the whole pitches from max(floor, round(upper - 24))
// up to upper - 1 (kept within 0..127) for a chord tone whose pitch class
// differs from the upper pitch's, and return `current` when none qualifies.
//
// The qualifying pitch nearest to `current`, the lower one on a tie.
double guarded_fill_fallback(const std::vector<double>& chord_pcs, double upper, double current, double floor);
// The qualifying pitch that adds the chord tone the `existing` pitches lack
// most (root, third, seventh, fifth in that order; chord_pcs starts with the
// root), then the one nearest to `current`, then the lower one. Non-finite
// existing pitches are ignored; an empty chord gives `current`.
double keep_order_fill_fallback(const std::vector<double>& chord_pcs, const std::vector<double>& existing,
                                double upper, double current, double floor);

}  // namespace harmony_core::engine::vl1_voicing
