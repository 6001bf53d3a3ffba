/*
 * Answers pitch questions for searches that stack voices above a melody, and prices parts of a
 * candidate stack. The constructor fixes the tonic, scale classes, ceiling and alignment flag
 * once, and the const lookups then read them without changing anything. The scale test feeds the
 * search for room above the melody, which in turn decides whether a voice may sit at or below it.
 * The cost functions and the work charge keep no state here.
 */
#include "families/basic_triads/output_adapter_basic_triads_3v_above_shared.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "adapter/chord_metadata.hpp"
#include "families/full_chords/output_adapter_full_chords_sophistication.hpp"
#include "adapter/output_adapter_note_lookup.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_above_shared {

using pitch_arithmetic::pitch_class;

// Melody and chords are held as spans, so their storage must outlive this object; the scale
// classes are copied. A missing tonic counts as 0.
AboveStackLookups::AboveStackLookups(std::span<const types::Note> melody_notes,
                                     std::span<const output_adapter_pass_values::ChordStateRecord> chord_states,
                                     std::optional<double> key_tonic, std::optional<std::span<const double>> scale_pcs,
                                     double above_ceiling, const std::vector<types::Note>& voice0)
    : melody(melody_notes),
      chords(chord_states),
      tonic(key_tonic.value_or(0)),
      ceiling(above_ceiling),
      chord_times(chord_states, [](const output_adapter_pass_values::ChordStateRecord& c) { return c.position; }) {
  if (scale_pcs)
    for (const double p : *scale_pcs) pitch_arithmetic::add_unique(scale, pitch_class(p));
  // Worked out once from voice 0 as it is now; voice0 is not kept, so later changes to its notes
  // do not update the flag.
  aligned = output_adapter_note_lookup::index_aligned(voice0, melody);
}

bool AboveStackLookups::in_scale(double pitch) const {
  return scale.empty() || pitch_arithmetic::contains(scale, pitch_class(pitch));
}

double AboveStackLookups::melody_at(std::size_t j, double t) const {
  return output_adapter_note_lookup::melody_partner_pitch(melody, aligned, j, t);
}

std::optional<Triad> AboveStackLookups::triad_at(double t) const {
  return chord_times.find(t + 0.01, [&](const output_adapter_pass_values::ChordStateRecord& c) -> std::optional<Triad> {
    const auto interval = chord_metadata::chord_root_interval(c.chord);
    const auto quality = chord_metadata::chord_quality(c.chord);
    // An empty result makes the lookup go on to an earlier chord.
    if (!interval || !quality) return std::nullopt;
    // With tonic 9 and interval 7 the sum 16 wraps to root 4; a minor chord then gives {4, 7, 11}.
    const double root = pitch_class(*interval + tonic);
    const bool minor = *quality == "minor" || *quality == "diminished";
    const double fifth = *quality == "diminished" ? 6 : *quality == "augmented" ? 8 : 7;
    return Triad{root, pitch_class(root + (minor ? 3 : 4)), pitch_class(root + fifth)};
  });
}

bool AboveStackLookups::room(double m) const {
  if (scale.empty()) return m + 1 <= ceiling;
  // Twelve steps see every class, however large or small m is.
  for (int step = 1; step <= 12; ++step) {
    const double p = m + step;
    // Written as a negation so that a NaN pitch or ceiling also ends in false.
    if (!(p <= ceiling)) return false;
    if (in_scale(p)) return true;
  }
  return false;
}

bool AboveStackLookups::below_allowed(double v, double m) const {
  // Close to the ceiling v is not looked at: with ceiling 79, any melody pitch from 75 up allows
  // it.
  if (m >= ceiling - 4) return true;
  if (v > m) return false;
  return !room(m);
}

double upper_pair_order_cost(double s0, double s1) {
  const double h = std::fabs(s1 - s0);
  // Folds the gap into one octave, so 13 counts as 1; the limits on h below keep the wide gaps
  // cheaper.
  const double k = jsmath::js_rem12(h);
  const double top = std::max(s0, s1);
  const bool second = k == 1 || k == 2 || k == 10 || k == 11;
  double c = 0;
  // A unison is charged as well as a crossing. The charges add up: 59 under 60 costs 1100 + 280 +
  // 720 + 260 = 2360.
  if (s1 <= s0) c += 1600;
  if (h <= 8 && (k == 1 || k == 6 || k == 11)) c += 1100;
  if (h <= 5 && second) c += 280;
  if (top <= 60) {
    if (h <= 3) c += 720;
    if (h <= 4 && second) c += 260;
  }
  if (h <= 3 && top >= 74) c += 220;
  return c;
}

// The slots of s are voices 0, 1 and 2 here, not root, third and fifth.
double open_stack_sophistication(const Triad& s, std::span<const double> chord, std::span<const double> previous,
                                 double m) {
  const double h = std::fabs(s[1] - s[0]);
  // Any stack outside this shape, or with a NaN pitch, scores a neutral 0.
  if (!(s[1] > m && s[0] > m && s[1] <= 84 && s[2] < m && h >= 5 && h <= 12 && s[2] >= 36)) return 0;
  return output_adapter_full_chords_sophistication::score_full_chords_stack_sophistication(
      {std::nullopt, std::nullopt, s, chord, previous, m, true});
}

bool weigh_stacks(std::size_t stacks) {
  constexpr std::uint64_t kStackUnits = 30;
  return work_count::charge(stacks, kStackUnits);
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_above_shared
