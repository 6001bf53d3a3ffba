#pragma once
// The request chain after planning: the planning pipeline, the output adapter
// and the fixed chain of request-level passes over the adapter's voices,
// then the output wrapping. Besides the chain itself this header offers the
// values it derives from a request, as pure functions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_crowding_relief.hpp"
#include "harmony_core/api.hpp"
#include "planning/harmonic_skeleton.hpp"
#include "planning/harmonic_skeleton_ending.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::api {

using engine::output_adapter_types::OutputHarmonyVoice;
using engine::tier2_types::ChordState;
using types::Note;

// One generation through the request chain. When `chord_state_sink` is given
// it afterwards holds exactly the tier-3 chord states. The request is not changed.
tsr::Result<PlanGenerateResponse> plan_generate_today_with(const PlanPipelineRequest& request,
                                                           std::vector<ChordState>* chord_state_sink);

// The same generation in its two steps: the plan (the counters reset and the
// planning slots cleared first), then the rest of the chain from that plan.
tsr::Result<PlanPipelineResponse> plan_generate_today_plan(const PlanPipelineRequest& request);
tsr::Result<PlanGenerateResponse> plan_generate_today_from(const PlanPipelineRequest& request,
                                                           PlanPipelineResponse planned,
                                                           std::vector<ChordState>* chord_state_sink);

// The applied-leading-tone guard of "basic-triads", when applied dominants are
// switched on and the result carries chord pitch classes.
void run_applied_leading_tone_guard_if_on(std::string_view preset, OracleOutputHashed& result,
                                          const std::vector<Note>& melody, bool is_minor, double tonic);

namespace request_chain {

// The process switches the chain reads, each true when its feature is on.
struct ChainSwitches {
  bool contour_revoice = true;        // QV_NO_CONTOUR_REVOICE
  bool crowding_relief = true;        // QV_NO_CROWDING
  bool crowding_lone_skip = true;     // QV_NO_CROWDING_LONE_SKIP
  bool chord_tone_coverage = true;    // QV_NO_CHORD_COVERAGE
  bool structural_bass = true;        // QV_NO_ROOT_BASS
  bool peak_yield = false;            // QV_PEAK_YIELD (opt-in)
  bool bass_guard = true;             // QV_NO_BASS_GUARD
  bool hp7a_spacing = true;           // QV_NO_HP7A_SPACING
  bool smooth_above_revoice = true;   // QV_NO_SMOOTH_ABOVE_REVOICE
  bool soulful_above_revoice = true;  // QV_NO_SOULFUL_ABOVE_REVOICE
  bool closeness_fix_ab = false;      // QV_CLOSENESS_FIX_AB (opt-in)
  bool lil_respread = true;           // QV_NO_LIL_RESPREAD
  bool spacing_rebuild = true;        // QV_NO_SPACING_REBUILD
  bool interval_ending_home = true;   // QV_NO_INTERVAL_ENDING_HOME
  bool keyboard_clamp = true;         // QV_NO_KEYBOARD_CLAMP
  bool line_order_restore = true;     // QV_NO_CROWDING_LINE_ORDER
  bool applied_dominants = false;     // QV_APPLIED_DOMINANTS (opt-in)

  // The values of the process environment, each read once per process.
  static ChainSwitches from_env();
};

// Which gated passes of the chain run for a request.
struct ChainGates {
  bool contour_revoice = false;
  bool crowding_relief = false;
  bool chord_tone_coverage = false;
  bool structural_bass = false;
  bool peak_yield = false;
  bool bass_guard = false;
  bool vl1_voicing = false;
  bool hp7a_spacing = false;
  double hp7a_voice_count = 0;  // the voice count the HP7a pass is given
  bool lil_respread = false;    // the respread pass's enable flag (the pass is always called)
  bool vl1_part_order = false;
  bool spacing_rebuild = false;
  bool in_key_guarantee = false;
  bool raised_degree = false;
  bool interval_ending_home = false;
  bool keyboard_clamp = false;
  bool restore_line_order = false;
  friend bool operator==(const ChainGates&, const ChainGates&) = default;
};

// The gates for a request whose adapter returned `voice_count` voices, with
// the position-following flag in force.
ChainGates chain_gates(const OracleInput& request, std::size_t voice_count, bool position_follows,
                       const ChainSwitches& switches);

// "basic-triads", placement present and "both", voice count exactly 3.
bool full_chord_triple(const OracleInput& request);

// Register policy mode: 1 song-wide lift, 2 lift at every note, 3 lift where
// the ceiling is close to the melody (0 for a single voice when single
// requests skip the lift), 0 no lift.
std::uint8_t register_policy_mode(const OracleInput& request);

// Melody-lookup mode: 2 by time everywhere, 1 by time, 0 by index.
std::uint8_t melody_lookup_mode(const OracleInput& request);

// Side choice of the parallel-perfect repair: 0 off, 1 one side, 2 both sides
// (only for a run whose result the voice-leading stage takes over).
std::uint8_t parallel_repair_mode(const OracleInput& request);

// The spread level the adapter receives: "normal" for the live-spread presets
// while the spacing rebuild applies the spread itself, else the shared level.
std::string_view adapter_spread_level(std::string_view preset, std::string_view shared_level,
                                      bool spacing_rebuild_on);

// The start of the first melody note (0 without notes) and the start of the
// note named by every "strong" phrase boundary, ascending without repeats.
std::vector<double> strong_phrase_start_times(const std::vector<Note>& melody,
                                              const std::vector<PhraseBoundary>& phrases);

// The note indices of the boundaries that name a melody note exactly.
std::vector<std::size_t> phrase_boundary_indices(const std::vector<PhraseBoundary>& phrases,
                                                 std::size_t melody_size);

// The tier-3 chord states as the finishing passes read them.
std::vector<engine::output_adapter_chord_metadata::MetaChordState> meta_chord_states(
    const std::vector<ChordState>& states);

// A pitch class in 0..11 of a value rounded half away from zero.
std::int64_t integer_pitch_class(double value);

// Writes each saved pitch back to its voice and note while both still exist.
void restore_pitches(std::vector<OutputHarmonyVoice>& voices,
                     const std::vector<engine::output_adapter_crowding_relief::NotePitch>& snapshot);

// Writes the final-note chord into the last entry of each chord list of the
// result that is present and not empty.
void mirror_final_note_chord(OracleOutputHashed& result, const engine::harmonic_skeleton::FinalNoteChord& chord);

}  // namespace request_chain

}  // namespace harmony_core::api
