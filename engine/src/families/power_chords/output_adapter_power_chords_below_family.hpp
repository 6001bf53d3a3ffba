#pragma once
// Locks harmony notes back onto the scale for the octaves-and-fifths texture. Re-chooses the voice below the melody
// from perfect-interval candidates. Re-chooses the pair below the melody by its optimisation. Each pass tests by itself
// whether it applies and leaves the voices unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::output_adapter_power_chords_below_family {

// The pass's arguments, borrowed for one call.
struct PowerChordsDiatonicScaleLockArgs {
  std::optional<std::string_view> preset;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
};

// The pass's arguments, borrowed for one call.
struct PowerChordsBelowArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
};

// Locks harmony notes back onto the scale for the octaves-and-fifths texture.
void run_output_adapter_power_chords_diatonic_scale_lock_rescue(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const PowerChordsDiatonicScaleLockArgs& args);

struct PowerChordsDiatonicScaleLockRescueProbeInput {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string> preset;
  std::optional<std::vector<types::Note>> melodyNotes;
  std::optional<std::vector<double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
};

// Runs the rescue once on a copy of the input's voices and returns them.
std::vector<output_adapter_types::OutputHarmonyVoice> power_chords_diatonic_scale_lock_rescue_probe(
    const PowerChordsDiatonicScaleLockRescueProbeInput& input);

// Re-chooses the voice below the melody from perfect-interval candidates.
void run_output_adapter_power_chords_single_below_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const PowerChordsBelowArgs& args);

// The single voice's repair cost and note cost of pitch x at a note whose
// present pitch is `current` over `melody` (no scale, ceiling 96; +inf where x
// is not admissible).
double power_chords_below_repair_cost(double x, double current, double melody, double bass_floor);
double power_chords_below_note_cost(double x, double current, double melody, double bass_floor);

// Whether a note is re-chosen alone: the choice must save at least 12.
bool class_repair_pays(double current_cost, double best_cost);

// Whether the candidate path replaces the line: it must save at least 18.
bool adopts_candidate_path(double current_total, double path_total);

// Re-chooses the pair below the melody by its optimisation.
void run_output_adapter_power_chords_pair_below_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const PowerChordsBelowArgs& args);

// The pair cost of (x0 above x1) below `melody` when it is the current pair,
// with no scale and bass floor 28 (root and fifth as given, and then the
// chord tones); and the step cost between two pairs over their melody pitches.
double power_chords_pair_below_cost(double x0, double x1, double melody, std::optional<double> root,
                                    std::optional<double> fifth);
double power_chords_pair_below_step(double a0, double a1, double am, double b0, double b1, double bm);

}  // namespace harmony_core::engine::output_adapter_power_chords_below_family

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_power_chords_below_family::PowerChordsDiatonicScaleLockRescueProbeInput> {
  using T = harmony_core::engine::output_adapter_power_chords_below_family::PowerChordsDiatonicScaleLockRescueProbeInput;
  static constexpr std::string_view name = "struct PowerChordsDiatonicScaleLockRescueProbeInput";
  static constexpr auto fields =
      std::make_tuple(field("voices", &T::voices), field("preset", &T::preset), field("melodyNotes", &T::melodyNotes),
                      field("scalePitchClasses", &T::scalePitchClasses),
                      field("harmonyMinPitchBass", &T::harmonyMinPitchBass));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
