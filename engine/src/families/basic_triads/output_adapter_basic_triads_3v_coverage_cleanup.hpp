#pragma once
// Restores the chord-tone coverage of three-voice stacks.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/note_spans.hpp"
#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_coverage_cleanup {

// The pass's arguments, borrowed for one call.
struct BasicTriads3vCoverageCleanupArgs {
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<double> tonic;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// What the cost of one candidate pitch of the lower voice in work reads.
struct CoverageCostInputs {
  double m = 0;                       // melody pitch
  bool redistributed = false;         // two voices above, one below
  std::span<const double> preferred;  // register table: preferred distances under the melody
  double widest = 0;                  // and the widest one
  bool bass = false;                  // the lowest lower voice
  bool highest_lower = false;         // the first lower voice
  std::optional<double> current, previous, next;
  std::span<const double> above;            // sounding pitches of the voices above the melody
  std::optional<double> h;                  // the lowest of them
  std::optional<double> upper_neighbour;    // the rewritten lower voice above
  const output_adapter_chord_metadata::ChordInfoAtTimeOrIndex* chord = nullptr;  // none: no chord facts
};

// The cost of candidate c; lower is better.
double coverage_candidate_cost(double c, const CoverageCostInputs& in);

// The pitch of the note sounding in the melody window [s, e): one that has
// started beats one that has not; among started ones the latest start, among
// the others the earliest; ties keep list order. `spans` are `spans_of` the
// same notes.
std::optional<double> sounding_pitch(const std::vector<types::Note>& notes, const note_spans::NoteSpans& spans,
                                     double s, double e);
note_spans::NoteSpans spans_of(const std::vector<types::Note>& notes);
// The same pick by walking every note.
std::optional<double> walked_sounding_pitch(const std::vector<types::Note>& notes, double s, double e);

// Restores the chord-tone coverage of three-voice stacks.
void run_output_adapter_basic_triads_3v_coverage_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads3vCoverageCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_coverage_cleanup
