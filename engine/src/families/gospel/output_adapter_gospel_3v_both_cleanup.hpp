#pragma once
// The gospel cleanup of three voices around the melody (voice 0 above,
// voices 1 and 2 below): local stack repair, bass semitone repair, the
// sequence transition over the whole line and the hard-issue replay, with
// the stack scoring kit they share.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_gospel_3v_both_cleanup {

// The pass's arguments, borrowed for one call.
struct Gospel3vBothCleanupArgs {
  std::optional<double> tonic;
  std::optional<double> aboveVoiceCount;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double maxPitch = 0;  // ceiling of the hard-issue replay
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// What every scoring call of one run reads: the arguments and the scale as pitch classes.
class GospelStackContext {
 public:
  explicit GospelStackContext(const Gospel3vBothCleanupArgs& args);

  // Floor of role 0 (above), 1 (middle) or 2 (bass) under melody pitch `m`.
  double voice_floor(int role, double m) const;
  // Ceiling of a voice: above as stored, below as the range context gives it for the voice.
  double voice_ceiling(std::size_t voice, bool above) const;
  // The above ceiling raised for the melody pitch.
  double above_ceiling_at(double m) const;
  bool is_scale_pitch_class(double pc) const;
  bool scale_on() const { return !scale_.empty(); }
  const Gospel3vBothCleanupArgs& args() const { return args_; }

 private:
  const Gospel3vBothCleanupArgs& args_;
  std::vector<double> scale_;
};

struct StackFacts {
  std::span<const double> chord;  // root, third, fifth (and more) pitch classes
  std::optional<double> root;
  std::optional<double> third;
  double melody = 0;
  double time = 0;
};

// The smallest distance of `gap` from the role's preferred gaps.
double preferred_gap_distance(int role, double gap);
// |a - b| mod 12 is 1 or 11.
bool is_melody_semitone(double a, double b);

// Up to 16 candidate pitches of one voice, best first.
std::vector<double> build_voice_candidates(const GospelStackContext& ctx, int role, std::span<const double> chord,
                                           std::optional<double> root, double current, double melody);

// The cost of a stack (lower is better) against reference pitches.
double score_gospel_stack(const GospelStackContext& ctx, const double (&stack)[3], const double (&refs)[3],
                          const StackFacts& facts);

// The transition cost between two stacks under melody pitches `ta` and `tb`.
double sequence_transition_cost(const double (&a)[3], double ta, const double (&b)[3], double tb);

// Re-chooses the line of stacks when some voice leaps by an octave or more.
void run_sequence_transition(std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t n,
                             const GospelStackContext& ctx);

// Repairs the stacks that still have a hard vertical issue.
void run_hard_issue_replay(std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t n,
                           const GospelStackContext& ctx, double replay_ceiling);

// Replays hard vertical issues and optimises the transitions.
void run_output_adapter_gospel_3v_both_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                    std::size_t voice_count, const Gospel3vBothCleanupArgs& args);

// Acceptance of a cheaper stack (costs `current` and `best`); a NaN saving never pays.
// The local repair replaces a stack that it beats by at least 22; the transition
// sequence is adopted when it saves at least 16; the hard-issue replay needs 120, or
// only 36 when `relaxed` (the above voice sits under the melody on a non-chord tone or
// in a harsh interval with it).
bool local_stack_change_pays(double current, double best);
bool adopts_sequence(double improvement);
bool replay_stack_change_pays(double current, double best, bool relaxed);

}  // namespace harmony_core::engine::output_adapter_gospel_3v_both_cleanup
