#pragma once
// Validation of one written counterpoint line against the melody, its scale
// and the lines written before it, and its repair by small pitch moves in a
// bounded number of rounds.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::counterpoint_repair {

using types::Note;
using NoteLists = std::vector<std::vector<Note>>;

struct CounterpointViolation {
  std::string type;  // "voiceCrossing", "parallelPerfect", "interVoiceParallelPerfect", ...
  double noteIndex = 0;
  std::string description;
  std::optional<double> otherVoiceIndex;  // the two inter-voice types only
  friend bool operator==(const CounterpointViolation&, const CounterpointViolation&) = default;
};

struct CounterpointValidationResult {
  bool isClean = true;
  std::vector<CounterpointViolation> violations;  // in the order found
  double violationCount = 0;
  friend bool operator==(const CounterpointValidationResult&, const CounterpointValidationResult&) = default;
};

// The pitch itself when its class is in the scale, else the nearest pitch
// (at most 6 semitones away, the upper one on a tie) whose class is.
double nearest_scale_tone(const std::vector<double>& scale, double pitch);

CounterpointValidationResult validate_counterpoint_output(const std::vector<Note>& melody,
                                                          const std::vector<Note>& voice,
                                                          const std::vector<double>& scale,
                                                          const std::optional<NoteLists>& other_voices,
                                                          std::string_view placement);

// A copy of the voice repaired for at most max_iterations rounds, each
// starting with a validation; range is (low, high) for the pitch moves.
std::vector<Note> repair_counterpoint(const std::vector<Note>& melody, const std::vector<Note>& voice,
                                      const std::vector<double>& scale, double max_iterations,
                                      std::pair<double, double> range, const std::optional<NoteLists>& other_voices,
                                      std::string_view placement);

}  // namespace harmony_core::engine::counterpoint_repair

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::counterpoint_repair::CounterpointViolation> {
  using T = harmony_core::engine::counterpoint_repair::CounterpointViolation;
  static constexpr std::string_view name = "struct CounterpointViolation";
  static constexpr auto fields =
      std::make_tuple(field("type", &T::type), field("noteIndex", &T::noteIndex),
                      field("description", &T::description), field("otherVoiceIndex", &T::otherVoiceIndex));
};

template <>
struct RecordDef<harmony_core::engine::counterpoint_repair::CounterpointValidationResult> {
  using T = harmony_core::engine::counterpoint_repair::CounterpointValidationResult;
  static constexpr std::string_view name = "struct CounterpointValidationResult";
  static constexpr auto fields = std::make_tuple(field("isClean", &T::isClean), field("violations", &T::violations),
                                                 field("violationCount", &T::violationCount));
};

}  // namespace tsr::json
