#pragma once
// The counter-melody composer: a new line against the melody over the
// planned chords, in a rhythm of its own.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "families/counterpoint/counterpoint_dyad_reconciliation.hpp"
#include "families/counterpoint/counterpoint_phrase_shape.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::counter_melody_composer {

// The composer's input, borrowed for one call.
struct CounterMelodyInput {
  std::span<const types::Note> melody;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<double> tonic;
  std::span<const double> scalePitchClasses;
  std::string_view placement;
  double minPitch = 0;
  double maxPitch = 0;
  double beatsPerMeasure = 4;
  std::optional<std::span<const double>> phraseBoundaries;
};

// The rhythm slots: each starts on a tune onset and spans one or more tune notes.
std::vector<counterpoint_dyad_reconciliation::Slot> plan_rhythm_slots(std::span<const types::Note> melody,
                                                                      std::span<const double> density_factors,
                                                                      std::span<const counterpoint_phrase_shape::Phrase> phrases);

// What the pitch search reads for one set of slots.
struct SlotPitchInput {
  std::span<const counterpoint_dyad_reconciliation::Slot> slots;
  std::span<const types::Note> melody;
  std::span<const std::vector<double>> chordPitchClasses;
  std::span<const double> scale;
  std::string_view placement;
  double minPitch = 0;
  double maxPitch = 0;
  double beatsPerMeasure = 4;
  const counterpoint_dyad_reconciliation::SideList* sides = nullptr;
  const counterpoint_phrase_shape::ContourLookup* contour = nullptr;
  const counterpoint_phrase_shape::AnchorLookup* anchors = nullptr;
};

// One pitch per slot: the best path over the in-scale candidates on each slot's side.
std::vector<double> compose_pitches_for_slots(const SlotPitchInput& in);

// The composed notes; empty when the melody has no length.
std::vector<types::Note> compose_counter_melody(const CounterMelodyInput& input);

}  // namespace harmony_core::engine::counter_melody_composer
