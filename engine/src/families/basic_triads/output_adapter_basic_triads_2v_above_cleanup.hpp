#pragma once
// Re-chooses both voices above the melody per note.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "families/basic_triads/output_adapter_basic_triads_2v_above_costs.hpp"
#include "families/basic_triads/output_adapter_basic_triads_chord_lookup.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_2v_above_cleanup {

// The pass's arguments, borrowed for one call.
struct BasicTriads2vAboveCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::FamilyChordState> chordStates;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double harmonyMinPitchUpper = 0;
  double maxPitch = 0;
};

using output_adapter_basic_triads_chord_lookup::PositionChordTones;

// The chord of position i starting at t: the per-position root (with its
// quality), else the chord state in force at t, else the per-position
// classes, else nothing.
// `states`, when given, is an index of args.chordStates to look up in.
PositionChordTones chord_tones_at(const BasicTriads2vAboveCleanupArgs& args, std::size_t i, double t,
                                  const output_adapter_basic_triads_chord_lookup::ChordTonesAt* states = nullptr);

// The smallest |x - g| over the gaps, in list order; NaN when a distance is NaN.
double closest_gap_distance(std::span<const double> gaps, double x);

// The class of p in the five octaves around register r, ascending.
std::array<double, 5> octave_placements(double p, double r);

// Which voice a pool is built for.
enum class PairVoice { Lower, Upper };

// The ranked candidate pitches of one voice (at most 24, never empty).
std::vector<double> voice_candidate_pool(const output_adapter_basic_triads_2v_above_costs::PairLimits& limits,
                                         PairVoice voice, const PositionChordTones& chord, bool high, double own,
                                         double other, double melody);

// The rank of candidate x in a voice pool; lower ranks first.
double pool_sort_penalty(double x, PairVoice voice, bool high, double melody, double own, double other,
                         const PositionChordTones& chord);

// The pair pool of one position: distinct pairs with finite stack costs.
struct PairPool {
  std::vector<std::pair<double, double>> pairs;
  std::vector<double> costs;
};

// Adds the pair with its stack cost (current pair, no previous pair, high
// mode clear) unless it is there already or forbidden.
void admit_pair(const output_adapter_basic_triads_2v_above_costs::PairLimits& limits, std::pair<double, double> pair,
                PairPool& pool, const PositionChordTones& chord, std::pair<double, double> current, double melody);

// The pool's first `keep` pairs by cost, near the current pair on a tie.
std::vector<std::pair<double, double>> ordered_pairs(const PairPool& pool, std::pair<double, double> current,
                                                     std::size_t keep);

// Whether the sequence step writes the optimizer's path: an improvement of at least 24.
bool sequence_path_accepts(double improvement);

// Whether the local repair writes its best pair: a saving of at least 16, or
// at least 12 under a high melody.
bool local_pair_accepts(double saving, bool high);

// Whether the triad completion takes its best upper pitch: a score of at most
// 976, that is the first target pitch class with little extra cost.
bool triad_completion_accepts(double score);

// Whether the chord-tone step moves a voice: cheaper, a move of at most 4, or
// at most 18 dearer.
bool chord_tone_move_accepts(double current_cost, double best_cost, double move);

// Whether the repeated-upper step writes its best pair: its value at least 24
// under the base.
bool repeated_upper_accepts(double best_value, double base);

// Re-chooses both voices above the melody per note.
void run_output_adapter_basic_triads_2v_above_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads2vAboveCleanupArgs& args);

// One planned chord of the developer probe's record.
struct BasicTriads2vAboveChordState {
  std::string symbol;
  std::vector<double> pitches;
  double start = 0;
  friend bool operator==(const BasicTriads2vAboveChordState&, const BasicTriads2vAboveChordState&) = default;
};

// What the developer probe reads: the voices, the pass's values and the
// scalars of its range context.
struct BasicTriads2vAboveProbeInput {
  std::optional<double> tonic;
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::vector<BasicTriads2vAboveChordState> chordStates;
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  std::optional<std::vector<types::Note>> melodyNotes;
  std::optional<std::vector<std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::vector<std::optional<double>>> chordRoots;
  std::optional<std::vector<std::optional<std::string>>> chordQualities;
  std::optional<std::vector<double>> scalePitchClasses;
  std::optional<double> aboveVoiceCount;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double harmonyMaxBelow = 0;
  double harmonyMaxAbove = 0;
  double minCeiling = 0;
  double voiceCount = 0;
};

// Runs the pass once on a copy of the probe's voices and returns them.
std::vector<output_adapter_types::OutputHarmonyVoice> basic_triads_2v_above_probe(
    const BasicTriads2vAboveProbeInput& input);

}  // namespace harmony_core::engine::output_adapter_basic_triads_2v_above_cleanup

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_basic_triads_2v_above_cleanup::BasicTriads2vAboveChordState> {
  using T = harmony_core::engine::output_adapter_basic_triads_2v_above_cleanup::BasicTriads2vAboveChordState;
  static constexpr std::string_view name = "struct BasicTriads2vAboveChordState";
  static constexpr auto fields = std::make_tuple(field("symbol", &T::symbol), defaulted_field("pitches", &T::pitches),
                                                 field("start", &T::start));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::output_adapter_basic_triads_2v_above_cleanup::BasicTriads2vAboveProbeInput> {
  using T = harmony_core::engine::output_adapter_basic_triads_2v_above_cleanup::BasicTriads2vAboveProbeInput;
  static constexpr std::string_view name = "struct BasicTriads2vAboveProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("tonic", &T::tonic), field("voices", &T::voices), field("chordStates", &T::chordStates),
      field("preset", &T::preset), field("placement", &T::placement), field("melodyNotes", &T::melodyNotes),
      field("chordPitchClassesByPosition", &T::chordPitchClassesByPosition), field("chordRoots", &T::chordRoots),
      field("chordQualities", &T::chordQualities), field("scalePitchClasses", &T::scalePitchClasses),
      field("aboveVoiceCount", &T::aboveVoiceCount), field("bassVoiceIdx", &T::bassVoiceIdx),
      field("harmonyMinPitchBass", &T::harmonyMinPitchBass), field("harmonyMinPitchUpper", &T::harmonyMinPitchUpper),
      field("harmonyMaxBelow", &T::harmonyMaxBelow), field("harmonyMaxAbove", &T::harmonyMaxAbove),
      field("minCeiling", &T::minCeiling), field("voiceCount", &T::voiceCount));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
