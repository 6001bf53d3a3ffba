#pragma once
// Re-chooses both voices below the melody per note with the below-pair spread profile.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "families/basic_triads/output_adapter_basic_triads_2v_below_toolkit.hpp"
#include "families/basic_triads/output_adapter_basic_triads_chord_lookup.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_2v_below_cleanup {

// The pass's arguments, borrowed for one call.
struct BasicTriads2vBelowCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::FamilyChordState> chordStates;
  output_adapter_pass_values::NoteStartFn noteStart;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  std::string_view sharedSpreadLevel;
  std::string_view sharedClosenessLevel;
};

// The chord at position i, time t: the position's own classes when given
// (root and quality from the per-position lists), else the chord state in
// force at t; empty classes when there is none.
// `states`, when given, is an index of args.chordStates to look up in.
output_adapter_basic_triads_2v_below_toolkit::BelowChordTones below_chord_tones_at(
    const BasicTriads2vBelowCleanupArgs& args, std::size_t i, double t,
    const output_adapter_basic_triads_chord_lookup::ChordTonesAt* states = nullptr);

// The one tolerated sonority of a diminished chord under a melody note that
// blocks its third: the upper voice off the chord a major third or fourth
// under the melody, the lower voice a chord tone a sixth under it.
bool diminished_blocked_exception(const output_adapter_basic_triads_2v_below_toolkit::BelowChordTones& tones,
                                  double m, double u, double l);

// Whether the position repair writes its best pair: any strict gain at a
// forced position, else a gain of at least 10.
bool local_pair_accepts(double gain, bool forced);

// Whether the sequence step writes the optimizer's path: an improvement of at least 12.
bool sequence_path_accepts(double improvement);

// Whether the chord-tone snap moves a voice: cheaper than on arrival, a move of
// at most 4, or at most 24 dearer.
bool chord_tone_snap_accepts(double arrival_cost, double best_cost, double move);

// Re-chooses both voices below the melody per note with the below-pair spread profile.
void run_output_adapter_basic_triads_2v_below_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads2vBelowCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_basic_triads_2v_below_cleanup
