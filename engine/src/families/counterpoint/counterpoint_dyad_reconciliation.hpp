#pragma once
// Makes every sound of the counter-melody with the tune acceptable: keeps or
// replaces each slot pitch (scale, side, consonance with the tune's
// important notes, leap limit, no similar motion into a perfect interval),
// cuts held notes where a later tune note clashes and fills the rests that
// leaves.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_note_index.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::counterpoint_dyad_reconciliation {

struct Slot {
  double start = 0;
  double duration = 0;
  friend bool operator==(const Slot&, const Slot&) = default;
};

// One melody note overlapping a span.
struct SpanOverlap {
  double start = 0;
  double pitch = 0;
  double overlap = 0;
  friend bool operator==(const SpanOverlap&, const SpanOverlap&) = default;
};

using SideList = std::optional<std::vector<std::string>>;

// Strong beat in a meter of `beats_per_measure` beats.
bool is_strong_beat(double t, double beats_per_measure);

// The melody notes overlapping [a, e) with their overlap lengths.
std::vector<SpanOverlap> overlapping_melody_notes(std::span<const types::Note> melody, double a, double e);

// The pitches sounding in [a, e); the pitch sounding at `a` when none overlaps.
std::vector<double> melody_pitches_in_span(std::span<const types::Note> melody, double a, double e);

// The overlapping pitches that last at least 0.75 beats in the span or start on a strong beat.
std::vector<double> structural_pitches(std::span<const types::Note> melody, double a, double e,
                                       double beats_per_measure);

// The pitch of the melody note sounding at `t` in list order; 60 for no melody.
double melody_pitch_at(std::span<const types::Note> melody, double t);

// The same four lookups over an index built once from `melody`
// (`NoteTimeIndex(melody)`), for callers that ask once per slot.
using output_adapter_note_index::NoteTimeIndex;
std::vector<SpanOverlap> overlapping_melody_notes(std::span<const types::Note> melody, const NoteTimeIndex& index,
                                                  double a, double e);
std::vector<double> melody_pitches_in_span(std::span<const types::Note> melody, const NoteTimeIndex& index, double a,
                                           double e);
std::vector<double> structural_pitches(std::span<const types::Note> melody, const NoteTimeIndex& index, double a,
                                       double e, double beats_per_measure);
double melody_pitch_at(std::span<const types::Note> melody, const NoteTimeIndex& index, double t);

// What a replacement search around one slot needs.
struct ConsonantSearchContext {
  bool hasPreviousMelody = false;
  double previousMelodyPitch = 0;
  std::span<const double> chordPitchClasses;
  std::span<const double> scale;
  std::string_view side;
  std::span<const double> sounding;
  std::span<const double> structural;
  std::span<const double> overlapping;
  double minPitch = 0;
  double maxPitch = 0;
};

// The candidate nearest `target` by the five widening passes; `target` when none.
double nearest_consonant_chord_tone(double target, double melody_pitch, double previous_output, bool has_previous,
                                    const ConsonantSearchContext& ctx);

std::vector<double> reconcile_dyads(std::span<const Slot> slots, std::span<const double> slot_pitches,
                                    std::span<const types::Note> melody,
                                    std::span<const std::vector<double>> chord_pcs_per_slot,
                                    std::span<const double> scale, std::string_view placement, double min_pitch,
                                    double max_pitch, double beats_per_measure, const SideList& sides);

std::vector<types::Note> trim_clashing_holds(std::span<const types::Note> notes, std::span<const types::Note> melody,
                                             const SideList& sides, std::string_view placement,
                                             double beats_per_measure);

std::vector<types::Note> fill_trim_gaps(std::span<const types::Note> notes, std::span<const types::Note> melody,
                                        std::span<const double> scale, double min_pitch, double max_pitch,
                                        std::string_view placement, const SideList& sides);

}  // namespace harmony_core::engine::counterpoint_dyad_reconciliation
