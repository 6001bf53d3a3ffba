#pragma once
// The pieces of the final re-voicing of the one-above, two-below shape: the
// per-call data, the shared tests and costs, and the repair phases in the
// order the pass runs them. Voice 0 sounds above the melody, voices 1 and 2
// below it (voice 1 above voice 2). Every phase writes only pitches.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_types.hpp"
#include "families/close_harmony/final_pass_close_harmony_3v_both.hpp"

namespace harmony_core::engine::final_pass_close_harmony_3v_both::detail {

using Stack = std::array<double, 3>;
using output_adapter_chord_metadata::ChordInfoAtTimeOrIndex;

// 1500 when the chord has a third that neither the stack's pitch classes
// nor the melody sound and the melody does not lie a semitone from it; else 0.
double fp_missing_third_penalty(double pc0, double pc1, double pc2, std::span<const double> chord_pcs,
                                std::optional<double> root, double melody);
// Whether the stack keeps the chord's third in the sense above (no penalty).
bool fp_stack_has_third(const Stack& stack, std::span<const double> chord_pcs, std::optional<double> root,
                        double melody);
// The third rule of this pass: on unless QV_NO_CLOSE_ADAPTER_REHOLLOW is
// exactly "1"; read once per process.
bool close_rehollow_fix_enabled();

// Cost of a leap of `x` semitones: 0 below 10, 142 + 22 per semitone from 10,
// 860 + 56 per semitone from 12, and 80 more for the exact octave.
double leap_cost(double x);

// Within 8 semitones at interval class 1, 6 or 11.
bool rubs(double a, double b);
// Within 6 semitones at interval class 1, 2, 10 or 11.
bool tight(double a, double b);

// The data of one call, built at entry and released when it returns.
class PassData {
 public:
  PassData(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
           const CloseHarmony3vBothFinalPassCleanupArgs& args, bool third_rule);
  // The chord lookup points into the data's own chord list.
  PassData(const PassData&) = delete;
  PassData& operator=(const PassData&) = delete;

  std::size_t positions() const { return n_; }
  bool third_rule() const { return third_rule_; }
  double pitch(std::size_t voice, std::size_t i) const { return voices_[voice].notes[i].pitch; }
  void set_pitch(std::size_t voice, std::size_t i, double p) { voices_[voice].notes[i].pitch = p; }
  double start(std::size_t voice, std::size_t i) const { return voices_[voice].notes[i].start; }
  Stack stack(std::size_t i) const { return {pitch(0, i), pitch(1, i), pitch(2, i)}; }
  void write(std::size_t i, const Stack& s);
  // Whether all three voices have note i.
  bool has_stack(std::size_t i) const;
  // The largest note count of the three voices.
  std::size_t longest() const;

  // Melody note i, or past the melody's end its only note or the one
  // starting nearest `time` (the earlier on a tie).
  double melody_at(std::size_t i, double time) const;
  ChordInfoAtTimeOrIndex chord_at(double time) const;
  // Floors of the voices: voice 0 the upper floor; voices 1 and 2 rise with low melodies.
  double floor(std::size_t voice, double melody) const;
  // Ceilings of the voices as the range context gives them.
  double ceiling(std::size_t voice) const;
  // True without a scale.
  bool in_scale(double pitch) const;
  bool has_scale() const { return scale_.has_value(); }
  double upper_floor() const { return args_.harmonyMinPitchUpper; }
  double headroom_ceiling() const { return args_.maxPitch; }
  const CloseHarmony3vBothFinalPassCleanupArgs& args() const { return args_; }
  double tonic() const { return tonic_; }

 private:
  std::vector<output_adapter_types::OutputHarmonyVoice>& voices_;
  const CloseHarmony3vBothFinalPassCleanupArgs& args_;
  bool third_rule_;
  std::vector<output_adapter_chord_metadata::MetaChordState> chords_;
  output_adapter_chord_metadata::ChordStateLookup lookup_;
  std::optional<std::vector<double>> scale_;
  double tonic_ = 0;
  std::size_t n_ = 0;
};

// Cost of the stack `s` against the reference `r` at a position with
// chord `chord`, melody `m` and time `t`; +inf when out of order. Each cost
// counts against the request's work budget.
double stack_cost(const PassData& data, const Stack& s, const Stack& r, const ChordInfoAtTimeOrIndex& chord, double m,
                  double t);
// Candidate pitches of voice `voice` around its pitch `p`: the close list
// (at most 16) and the wide list (at most 20, or 18 for voice 2).
std::vector<double> local_candidates(const PassData& data, std::size_t voice, double p, double m,
                                     const ChordInfoAtTimeOrIndex& chord);
std::vector<double> path_candidates(const PassData& data, std::size_t voice, double p, double m,
                                    const ChordInfoAtTimeOrIndex& chord);
// The stack cost plus a penalty for voices far from the melody.
double sequence_node_cost(const PassData& data, const Stack& s, const Stack& r, const ChordInfoAtTimeOrIndex& chord,
                          double m, double t);
// Cost of moving from stack `from` to stack `to`.
double sequence_transition_cost(const Stack& from, const Stack& to);

// When a phase's repair saves enough to be written. `current` and `best` are
// the present and the cheapest costs; a NaN saving never pays.
// The local stack repair needs a saving of at least 12.
bool local_repair_pays(double current, double best);
// The leap path smoothing adopts the chooser's path when it improves by at least 16.
bool adopts_sequence(double improvement);
// The octave-leap repair needs at least 30, or 18 for a lone voice-0 leap.
bool octave_leap_repair_pays(double saving, bool lone);
// The lower-pair leap repair, with the lower voices' leaps `d1` and `d2`:
// one leap of 12 or more needs no loss; two need 18, or 14 when both are 17
// or more; two of 20 or more are repaired whatever the saving.
bool lower_pair_leap_repair_pays(double existing, double best, double d1, double d2);
// The upper-voice rub repair needs a finite best and a saving of at least 8,
// or no margin when the present cost is not finite.
bool upper_voice_change_pays(double current, double best);
// The lower-pair rub repair needs both costs finite and a saving of at least
// 16 when the lower voices rub, else 12.
bool lower_pair_rub_repair_pays(double current, double best, bool rub);
// The lower-voice melody-clash repair needs a finite best and a saving of at least 9.
bool melody_clash_repair_pays(double current, double best);

// The phases, in the pass's order.
void local_stack_repair(PassData& data);
void leap_path_smoothing(PassData& data);
void octave_leap_repair(PassData& data);
void lower_pair_leap_repair(PassData& data);
void wide_lower_pair_leap_repair(PassData& data);
void upper_voice_rub_repair(PassData& data, double soft_ceiling, double hard_ceiling);
void lower_pair_rub_repair(PassData& data);
void lower_voice_melody_clash_repair(PassData& data);
void semitone_rub_repair(PassData& data);
void low_melody_lower_voice_repair(PassData& data);

// All phases in order. A spent work budget ends them (the request is
// refused at the end of its chain).
void run_phases(PassData& data);

}  // namespace harmony_core::engine::final_pass_close_harmony_3v_both::detail
