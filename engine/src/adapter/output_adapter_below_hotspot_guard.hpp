#pragma once
// Tidies harmony written wholly under the melody, melody note by melody note:
// register order, a top voice pulled back towards the melody, spacing, low
// stacks, on-beat chord tones and per-preset stack repairs, every move through
// one acceptance test. The pass tests by itself whether it applies and leaves
// the voices unchanged otherwise.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "adapter/note_spans.hpp"
#include "harmony_core/types.hpp"
#include "request/tune_lookup.hpp"

namespace harmony_core::engine::output_adapter_below_hotspot_guard {

class ChordStateTable;

// The pass's arguments, borrowed for one call.
struct BelowHotspotGuardArgs {
  std::optional<double> tonic;
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_pass_values::FamilyChordState> chordStates;
  output_adapter_pass_values::VoiceCeilingTextFn voiceMaxPitch;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::size_t> bassVoiceIdx;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchBassStrictTriads = 0;
  double harmonyMinPitchUpper = 0;
  // The chord states' table, when the caller built one for these very states.
  const ChordStateTable* chordTable = nullptr;
};

// The chord-state lookup of chord_pitch_classes_at, built once per run: every
// state's classes worked out once and, for states in ascending order of
// position, the last state with classes among those starting by a time found
// by binary search. States with a NaN position never count and are left out;
// states out of order keep the walk.
class ChordStateTable {
 public:
  ChordStateTable(std::span<const output_adapter_pass_values::FamilyChordState> states, double tonic);

  // Whether lookups on these states under this tonic may use the table.
  bool serves(std::span<const output_adapter_pass_values::FamilyChordState> states, double tonic) const;
  // The classes of the state in force at melody time t (same answer as the walk).
  std::optional<std::vector<double>> at(double t) const;

 private:
  std::span<const output_adapter_pass_values::FamilyChordState> states_;
  double tonic_ = 0;
  bool ordered_ = true;
  std::vector<std::optional<std::vector<double>>> classes_;  // per state, in list order
  std::vector<double> positions_;                            // the states kept, ascending
  std::vector<std::optional<std::size_t>> last_known_;       // per kept state: last state so far with classes
};

using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;
// The request's scale pitch classes without repeats; none when it has none.
using ScaleSet = std::optional<std::vector<double>>;
// Voice indices from the top voice down.
using VoiceOrder = std::span<const std::size_t>;

// Moves below voices into order, spacing and chord tones under the melody.
void run_output_adapter_below_hotspot_guard_passes(Voices& voices, std::size_t voice_count,
                                                   const BelowHotspotGuardArgs& args);

// --- Checks every step shares ---------------------------------------------

// The note of `voice` sounding at melody time t: the one overlapping
// [t, t + 0.05] most, else the only note, else the nearest start.
std::optional<std::size_t> find_voice_note_at(const output_adapter_types::OutputHarmonyVoice& voice, double t);

// The voices' note timings, read once while the guard's steps run (they move
// pitches only): find_voice_note_at on one of these very note lists then
// weighs only the notes around t. A voice whose starts or ends are not finite
// and ascending keeps the scan. Installed on this thread for its lifetime;
// the previous one comes back when it ends.
class [[nodiscard]] VoiceTimesScope {
 public:
  explicit VoiceTimesScope(const Voices& voices);
  ~VoiceTimesScope();
  VoiceTimesScope(const VoiceTimesScope&) = delete;
  VoiceTimesScope& operator=(const VoiceTimesScope&) = delete;

  struct Times {
    tune_lookup::TuneIndex starts;  // finds the nearest start
    note_spans::NoteSpans spans;    // finds the notes around a time
  };
  // The timings of this very note list, when installed and ordered; else null.
  static const Times* times_for(std::span<const types::Note> notes);

 private:
  std::vector<Times> voices_;
  const VoiceTimesScope* previous_;
};
// The melody note whose start is nearest t (the earlier one on ties).
std::optional<std::size_t> nearest_melody_note(std::span<const types::Note> melody, double t);
// The chord pitch classes in force at melody time t, repeats dropped.
std::optional<std::vector<double>> chord_pitch_classes_at(const BelowHotspotGuardArgs& args, double t);
// Whether voice v at order position k may take pitch c at time t under melody pitch m.
bool can_place_below_candidate(const BelowHotspotGuardArgs& args, const Voices& voices, std::size_t n,
                               bool register_rules, bool low_whole_tone_rule, const ScaleSet& scale_set, double c,
                               double t, double m, VoiceOrder order, std::size_t v, std::size_t k);
// Moves voice v's note at t to the nearest placeable chord tone; true when it moved.
bool snap_voice_to_chord_tone(Voices& voices, std::size_t n, const BelowHotspotGuardArgs& args, bool register_rules,
                              const ScaleSet& scale_set, double t, double m, VoiceOrder order, std::size_t v,
                              std::size_t k, std::span<const double> chord_pcs, bool prefer_down);
// Cost of a "basic-triads" stack [top, middle, bottom] against a reference; lower is better.
double score_basic_triads_below_stack(const std::array<double, 3>& stack, const std::array<double, 3>& reference,
                                      std::span<const double> chord_pcs, bool has_root, bool has_fifth, double m,
                                      double root, double fifth);
// Re-deals the pitches of each shared note index in descending order along `order`.
void apply_below_index_order_fallback(Voices& voices, std::size_t n, VoiceOrder order);

// --- The two steps and their parts ------------------------------------------

// Repairs the sounding stack at every melody note where two below voices sound.
void apply_final_below_step1_anchor_sweep(Voices& voices, std::size_t n, const BelowHotspotGuardArgs& args,
                                          bool register_rules, bool chord_tone_rules, const ScaleSet& scale_set,
                                          double anchor_gap, double base_spacing, VoiceOrder order);

// What a quartal stack is scored against.
struct QuartalStackContext {
  double m = 0;
  double minGap = 3;
  bool onBeat = false;
  const std::optional<std::vector<double>>* pcs = nullptr;
};
// Score of a quartal stack a > b > d under a low melody; lower is better.
double score_quartal_below_stack(double a, double b, double d, const QuartalStackContext& context);
// Re-chooses a tight or hanging quartal stack under a low melody at one melody note.
void apply_final_quartal_below_step1_local_repair(Voices& voices, std::size_t n, const BelowHotspotGuardArgs& args,
                                                  const ScaleSet& scale_set, VoiceOrder order, double s, double m,
                                                  bool on_beat);

// Restores voice order after the sweep and runs the preset's finishing repairs.
void apply_final_below_post_anchor_pipeline(Voices& voices, std::size_t n, const BelowHotspotGuardArgs& args,
                                            bool register_rules, bool chord_tone_rules, const ScaleSet& scale_set,
                                            VoiceOrder order);
// One top-down walk that exchanges crossed pitches of neighbouring voices.
void swap_adjacent_below_crossings(Voices& voices, std::size_t n, VoiceOrder order);
// Re-voices crowded or doubled low "basic-triads" stacks.
void apply_basic_triads_3v_below_absolute_cleanup(Voices& voices, std::size_t n, const BelowHotspotGuardArgs& args,
                                                  const ScaleSet& scale_set, VoiceOrder order);
// Repairs the bottom voice of "smooth-pop-chords" at each melody note.
void apply_smooth_pop_below_bottom_onset_repairs(Voices& voices, std::size_t n, const BelowHotspotGuardArgs& args,
                                                 bool register_rules, bool chord_tone_rules, const ScaleSet& scale_set,
                                                 VoiceOrder order);
// Breaks up long runs of one pitch in the bottom voice of "smooth-pop-chords".
void apply_smooth_pop_below_held_bass_destick(Voices& voices, std::size_t n, const BelowHotspotGuardArgs& args,
                                              bool register_rules, bool chord_tone_rules, const ScaleSet& scale_set,
                                              VoiceOrder order);

}  // namespace harmony_core::engine::output_adapter_below_hotspot_guard
