#pragma once
// Velocity shaping of a single note: accent on strong beats, an arc over the
// phrase and a repeatable wobble by note index.

namespace harmony_core::engine::humanization {

// How a velocity is shaped.
struct HumanizeSettings {
  double variation = 0;     // depth of the index wobble; 0 or less turns it off
  bool accent = false;      // raise accented notes by 8 %
  bool phrase_arc = false;  // swell toward 65 % of the phrase
  friend bool operator==(const HumanizeSettings&, const HumanizeSettings&) = default;
};

// The shaped velocity in 0.4..1 (NaN stays NaN); `index` drives the wobble and
// `phrase_position` (0 at the phrase start, 1 at its end) the arc.
double humanize_velocity(bool accented, const HumanizeSettings& settings, double velocity, double index,
                         double phrase_position);

}  // namespace harmony_core::engine::humanization
