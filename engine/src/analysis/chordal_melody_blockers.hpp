#pragma once
// May a pitch class sound against the melody, or is it blocked because it
// rubs a semitone against the melody (or, in the strict form, forms a tritone
// with a melody that sits on the chord's third)? Plus two stack-level
// questions built on that test. Pitches and pitch classes are normalised to
// ((x mod 12) + 12) mod 12 and compared exactly. Three of the tests count
// their calls in the per-thread work counters.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"

namespace harmony_core::engine::chordal_melody_blockers {

struct ChordalMelodyBlockedPitchClassArgs {
  double melodyPitch = 0;
  double targetPitchClass = 0;
  std::vector<double> chordPitchClasses;
  std::optional<double> thirdPitchClass;  // present: the strict tritone test applies
  friend bool operator==(const ChordalMelodyBlockedPitchClassArgs&, const ChordalMelodyBlockedPitchClassArgs&) = default;
};

// Adds 1 to work counter 13.
bool is_chordal_melody_blocked_pc(std::span<const double> chord_pitch_classes, bool strict, double target_pitch_class,
                                  double melody_pitch_class, double third_pitch_class);
// The same test uncounted, for a caller that asks once and counts each use
// of the answer itself.
bool chordal_melody_blocked_pc_uncounted(std::span<const double> chord_pitch_classes, bool strict,
                                         double target_pitch_class, double melody_pitch_class,
                                         double third_pitch_class);
// The record form; adds 1 to work counter 10.
bool is_chordal_melody_blocked_pitch_class(const ChordalMelodyBlockedPitchClassArgs& args);
// Whether the third sounds in the stack against a non-chord-tone melody that
// lies a semitone or a tritone from it.
bool has_blocked_third_tritone_exposure(std::span<const double> chord_pitch_classes,
                                        std::span<const double> stack_pitch_classes, bool enabled, double melody_pitch,
                                        double third_pitch_class);
// Chord tones missing from the stack that are blocked against the melody;
// adds 1 to work counter 14.
std::size_t count_blocked_uncovered_chord_tones(std::span<const double> chord_pitch_classes,
                                                std::span<const double> stack_pitch_classes, bool strict,
                                                double melody_pitch, double third_pitch_class);

}  // namespace harmony_core::engine::chordal_melody_blockers

template <>
struct tsr::json::RecordDef<harmony_core::engine::chordal_melody_blockers::ChordalMelodyBlockedPitchClassArgs> {
  using T = harmony_core::engine::chordal_melody_blockers::ChordalMelodyBlockedPitchClassArgs;
  static constexpr std::string_view name = "struct ChordalMelodyBlockedPitchClassArgs";
  static constexpr auto fields =
      std::make_tuple(field("melodyPitch", &T::melodyPitch), field("targetPitchClass", &T::targetPitchClass),
                      field("chordPitchClasses", &T::chordPitchClasses), field("thirdPitchClass", &T::thirdPitchClass));
  static constexpr auto array_form = ArrayForm::Exact;
};
