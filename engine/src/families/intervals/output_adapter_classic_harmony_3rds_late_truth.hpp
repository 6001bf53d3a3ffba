#pragma once
// Re-checks each position against the preferred third truth.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::output_adapter_classic_harmony_3rds_late_truth {

// The pass's arguments, borrowed for one call.
struct ClassicHarmony3rdsLateTruthArgs {
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Re-checks each position against the preferred third truth.
void apply_classic_harmony_3rds_late_truth_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                std::size_t voice_count, const ClassicHarmony3rdsLateTruthArgs& args);

// What `pick_best_pair` scores a pair against at one position.
struct PairScoreView {
  double present0 = 0;  // voice 0's pitch now
  double present1 = 0;  // voice 1's pitch now
  double melody = 0;
  std::span<const double> chord;
  bool strong = false;
};

// The cheapest (inner, outer) pair on one side of the melody; none for an
// empty list.
std::optional<std::pair<double, double>> pick_best_pair(const std::vector<std::pair<double, double>>& pairs,
                                                        const PairScoreView& score, bool above);

// Three distinct pitch classes forming a major or minor triad.
bool forms_major_or_minor_triad(double a, double b, double c);

struct ClassicHarmony3rdsLateTruthProbeInput {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  std::optional<std::vector<types::Note>> melodyNotes;
  std::optional<std::vector<double>> scalePitchClasses;
  std::optional<std::vector<std::vector<double>>> chordPitchClassesByPosition;
  std::optional<double> aboveVoiceCount;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double harmonyMaxBelow = 0;
  double harmonyMaxAbove = 0;
  double voiceCount = 0;
};

// Runs the pass once on a copy of the input's voices and returns them.
std::vector<output_adapter_types::OutputHarmonyVoice> classic_harmony_3rds_late_truth_probe(
    const ClassicHarmony3rdsLateTruthProbeInput& input);

}  // namespace harmony_core::engine::output_adapter_classic_harmony_3rds_late_truth

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_classic_harmony_3rds_late_truth::ClassicHarmony3rdsLateTruthProbeInput> {
  using T = harmony_core::engine::output_adapter_classic_harmony_3rds_late_truth::ClassicHarmony3rdsLateTruthProbeInput;
  static constexpr std::string_view name = "struct ClassicHarmony3rdsLateTruthProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("preset", &T::preset), field("placement", &T::placement),
      field("melodyNotes", &T::melodyNotes), field("scalePitchClasses", &T::scalePitchClasses),
      field("chordPitchClassesByPosition", &T::chordPitchClassesByPosition),
      field("aboveVoiceCount", &T::aboveVoiceCount), field("bassVoiceIdx", &T::bassVoiceIdx),
      field("harmonyMinPitchBass", &T::harmonyMinPitchBass), field("harmonyMinPitchUpper", &T::harmonyMinPitchUpper),
      field("harmonyMaxBelow", &T::harmonyMaxBelow), field("harmonyMaxAbove", &T::harmonyMaxAbove),
      field("voiceCount", &T::voiceCount));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
