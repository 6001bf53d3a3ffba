/*
 * Reads planned chord states as a root, a fifth and a list of pitch classes for a given time. A
 * state goes through its chord symbol when that yields both a root interval and a quality, and
 * otherwise through its own pitches. The one-shot function and the index class share that reading
 * and the same 0.01 lookahead; they differ in how they search and in whether the search is counted
 * as work.
 */
#include "families/basic_triads/output_adapter_basic_triads_chord_lookup.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#include "adapter/chord_metadata.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "request/latest_begun.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_chord_lookup {

using pitch_arithmetic::pitch_class;

// The root is stored as given, so the caller passes a class already: 9 with "minor" gives fifth 4
// and classes 9, 0, 4.
PositionChordTones triad_from(double root, std::optional<std::string_view> quality) {
  double third = 4;
  double fifth = 7;
  if (quality == "diminished") {
    third = 3;
    fifth = 6;
  } else if (quality == "augmented") {
    fifth = 8;
  } else if (quality == "minor") {
    third = 3;
  }
  return {root, pitch_class(root + fifth), {root, pitch_class(root + third), pitch_class(root + fifth)}};
}

PositionChordTones from_pitches(std::span<const double> pitches) {
  PositionChordTones out;
  // Order of first appearance decides the roles, not height: 60, 64, 72, 67 leave classes 0, 4, 7,
  // so the repeated 0 does not push 7 out of the fifth's place.
  for (const double p : pitches) pitch_arithmetic::add_unique(out.pcs, pitch_class(p));
  if (!out.pcs.empty()) out.root = out.pcs[0];
  if (out.pcs.size() >= 3) {
    out.fifth = out.pcs[2];
  } else if (out.pcs.size() == 2) {
    out.fifth = out.pcs[1];
  }
  return out;
}

namespace {

// The chord a state yields: from its symbol, else from its own pitches.
std::optional<PositionChordTones> tones_of(const output_adapter_pass_values::FamilyChordState& state, double tonic) {
  const auto interval = chord_metadata::chord_root_interval(state.chord);
  const auto quality = chord_metadata::chord_quality(state.chord);
  // The interval counts from the tonic: interval 7 over tonic 7 gives root class 2.
  if (interval && quality) return triad_from(pitch_class(*interval + tonic), quality);
  if (!state.pitchClasses.empty()) return from_pitches(state.pitchClasses);
  return std::nullopt;
}

double position_of(const output_adapter_pass_values::FamilyChordState& state) { return state.position; }

}  // namespace

std::optional<PositionChordTones> chord_tones_from_states(
    std::span<const output_adapter_pass_values::FamilyChordState> states, double tonic, double t) {
  // Each lookup counts its states against the request's work; once that is
  // spent it finds none (the request chain refuses the request).
  work_count::advance_passes(states.size());
  if (work_count::request_spent()) return std::nullopt;
  return latest_begun::latest_begun(states, t + 0.01, position_of,
                                    [&](const auto& state) { return tones_of(state, tonic); });
}

ChordTonesAt::ChordTonesAt(std::span<const output_adapter_pass_values::FamilyChordState> states)
    : index_(states, position_of) {}

std::optional<PositionChordTones> ChordTonesAt::at(double tonic, double t) const {
  if (work_count::request_spent()) return std::nullopt;
  return index_.find(t + 0.01, [&](const auto& state) { return tones_of(state, tonic); });
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_chord_lookup
