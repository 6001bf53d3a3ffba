#pragma once
// Dissonances of a harmony voice against the melody: how one arose, whether
// the voice's next pitch resolves it, and how well a whole line resolves its
// dissonances.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"

namespace harmony_core::engine::dissonance_tracking {

// One step of a harmony voice against the melody.
struct DissonanceContext {
  double prevHarmonyPitch = 0;
  double currHarmonyPitch = 0;
  double prevMelodyPitch = 0;
  double currMelodyPitch = 0;
  double intervalWithMelody = 0;  // current harmony minus current melody
  bool isStrongBeat = false;
  friend bool operator==(const DissonanceContext&, const DissonanceContext&) = default;
};

// A dissonant harmony note and the resolution its approach calls for.
struct DissonanceType {
  std::string type;  // "passing", "neighbor", "appoggiatura", "suspension", "unknown"
  double position = -1;  // melody position where it arose; -1 until the caller sets it
  double pitch = 0;
  std::string expectedResolution;  // "return", "stepwise-down", "stepwise-up", "continue-direction"
  std::optional<double> direction;  // sign of a stepwise approach
  friend bool operator==(const DissonanceType&, const DissonanceType&) = default;
};

struct Resolution {
  bool resolved = false;
  std::string quality;  // "proper", "acceptable", "unresolved"
  std::string description;
  friend bool operator==(const Resolution&, const Resolution&) = default;
};

// The dissonance of the current harmony note, when its interval class with
// the melody is 1, 2, 6, 10 or 11.
std::optional<DissonanceType> identify_dissonance(const DissonanceContext& context);
// Whether moving to `next_pitch` resolves the dissonance as it expects.
Resolution check_resolution(const DissonanceType& dissonance, double next_pitch);
// The outcome of check_resolution without its texts, for callers that only
// need to know whether and how well the dissonance resolves.
enum class ResolutionGrade { Unresolved, Proper, Acceptable };
ResolutionGrade resolution_grade(const DissonanceType& dissonance, double next_pitch);
Resolution resolution(bool resolved, std::string quality, std::string description);
// 5 when more than 80% of the line's dissonances resolve on the next note
// (or it has none), minus 5 for every unresolved one.
double score_dissonance_resolution(std::span<const double> harmony_pitches, std::span<const double> melody_pitches,
                                   const std::vector<bool>& strong_beats);

}  // namespace harmony_core::engine::dissonance_tracking

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::dissonance_tracking::DissonanceContext> {
  using T = harmony_core::engine::dissonance_tracking::DissonanceContext;
  static constexpr std::string_view name = "struct DissonanceContext";
  static constexpr auto fields = std::make_tuple(
      field("prevHarmonyPitch", &T::prevHarmonyPitch), field("currHarmonyPitch", &T::currHarmonyPitch),
      field("prevMelodyPitch", &T::prevMelodyPitch), field("currMelodyPitch", &T::currMelodyPitch),
      field("intervalWithMelody", &T::intervalWithMelody), field("isStrongBeat", &T::isStrongBeat));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::dissonance_tracking::DissonanceType> {
  using T = harmony_core::engine::dissonance_tracking::DissonanceType;
  static constexpr std::string_view name = "struct DissonanceType";
  static constexpr auto fields =
      std::make_tuple(field("type", &T::type), field("position", &T::position), field("pitch", &T::pitch),
                      field("expectedResolution", &T::expectedResolution), field("direction", &T::direction));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::dissonance_tracking::Resolution> {
  using T = harmony_core::engine::dissonance_tracking::Resolution;
  static constexpr std::string_view name = "struct Resolution";
  static constexpr auto fields = std::make_tuple(field("resolved", &T::resolved), field("quality", &T::quality),
                                                 field("description", &T::description));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
