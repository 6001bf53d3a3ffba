#pragma once
// Restores chord-tone integrity of the full-chords family: at every melody
// note the harmony voices sounding with it spell the current chord. Each
// phase tests by itself whether it applies and leaves the voices unchanged
// otherwise. Only pitches of existing notes change.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_search_memo.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::output_adapter_full_chords_chord_tone_integrity {

// What the search of three voices below the melody decided at a position
// (the stack taken, none for the voices kept) and the work it counted; kept
// by everything the search read, across the pass's positions and calls.
struct BelowStackDecision {
  std::optional<std::array<double, 3>> best;
  work_count::Counts charged{};
};
using BelowStackSearches = output_adapter_search_memo::SearchMemo<BelowStackDecision>;

// The pass's arguments, borrowed for one call.
struct FullChordsChordToneIntegrityArgs {
  std::optional<std::string_view> presetToUse;  // the family's preset ("basic-triads")
  std::optional<std::string_view> preset;       // the request's own preset
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<double> aboveVoiceCount;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  // The searches below the melody of earlier positions and calls, when the
  // caller keeps them.
  BelowStackSearches* belowSearches = nullptr;
};

// The chord facts of one melody position.
struct PosCtx {
  std::optional<double> root;
  std::optional<double> fifth;
  std::optional<double> third;
  std::vector<double> chord_pcs;  // never empty
  std::vector<double> foundation_targets;
  double melody_pitch = 0;
  double depth_limit = 0;
  // Chord tones the given pitches lack, less those the melody blocks (never below 0).
  double resolve_effective_missing(std::span<const double> pitches) const;
  // Chord tones present or blocked by the melody, at most the chord's size.
  double resolve_effective_coverage(std::span<const double> pitches) const;
};

// The position context of melody pitch m: [root, third, fifth] from a known
// root and quality, else the given pitch classes; none when neither exists.
std::optional<PosCtx> build_pos_ctx(double m, std::optional<double> root, std::optional<std::string_view> quality,
                                    std::optional<std::span<const double>> given_pcs);

// Preferred distances from the melody of a voice by side, rank and count.
std::vector<double> role_gap_targets_for_stack(bool below, double rank, double count);
std::vector<double> role_gap_targets_for_three_voice(bool below, double rank, double count);
// The smallest |d - t| over the targets.
double closest_target_gap(std::span<const double> targets, double d);

// The cheapest closed stack of three voices under melody pitch m, from the
// chord-tone candidates `lists` of the top, middle and lowest voice, whose
// pitches were q; none when every stack is refused.
std::optional<std::array<double, 3>> cheapest_below_3v_stack(const PosCtx& c, double m, const std::array<double, 3>& q,
                                                             const std::array<std::vector<double>, 3>& lists);

// The search of three voices below melody pitch m at a position: the
// voices' pitches q (top first) and each one's bounds.
struct Below3vQuery {
  std::array<double, 3> q{};
  double m = 0;
  std::array<double, 3> floors{};
  std::array<double, 3> ceilings{};
};

// Everything search_below_3v_stack reads, as numbers in `inputs`: searches
// with the same numbers (bit for bit) decide alike.
void below_3v_search_inputs(const PosCtx& c, const Below3vQuery& query,
                            std::optional<std::span<const double>> admitted, std::vector<double>& inputs);

// The cheapest stack of the chord tones in each voice's bounds (of the
// `admitted` classes, when given) near its pitch and its gap targets; none
// when every stack is refused.
std::optional<std::array<double, 3>> search_below_3v_stack(const PosCtx& c, const Below3vQuery& query,
                                                           std::optional<std::span<const double>> admitted);

// The note of a voice that sounds with a melody note: among the notes that
// overlap the melody note's window, the latest one started by its start,
// else the earliest later one. None when no note overlaps.
std::optional<std::size_t> aligned_note_index(std::span<const types::Note> notes, const types::Note& melody_note);

// Makes every position spell its chord; see the phases in the source.
void run_output_adapter_full_chords_chord_tone_integrity_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const FullChordsChordToneIntegrityArgs& args);

namespace detail {

// Whether the coverage search refuses a stack outright, before pricing it:
// a voice too near or harsh against melody pitch m, or a pair a semitone
// apart, crossed or crowded on its side. `below[i]` is voice i's side.
bool coverage_stack_refused(double m, std::span<const bool> below, std::span<const double> stack);

}  // namespace detail

}  // namespace harmony_core::engine::output_adapter_full_chords_chord_tone_integrity
