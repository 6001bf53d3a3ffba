#pragma once
// The fallback ladder in front of the tier-2 Viterbi search: the search runs
// on the profile as given and then on copies with soft preferences and
// parallel-motion rules relaxed level by level (0 to 4); when that fails and
// the caller allows level 5, a plain interval line around the melody stands
// in for the search so that the route always receives voices.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "harmony_core/draw.hpp"
#include "harmony_core/types.hpp"
#include "request/style_profiles.hpp"
#include "tessiro/json/record.hpp"
#include "voicing/tier2_types.hpp"
#include "voicing/viterbi_dp.hpp"

namespace harmony_core::engine::constraint_relaxation {

using stochastic_sampling::Draw;
using style_profiles::VoiceLeadingProfile;
using tier2_types::MelodicLineContext;
using tier2_types::VoiceLeadingGraph;
using tier2_types::VoiceRange;
using viterbi_dp::ViterbiResult;

// What one relaxation level gives up.
struct RelaxedConstraints {
  bool relaxStepwisePreference = false;
  bool relaxCommonTonePreference = false;
  bool relaxContraryMotionPreference = false;
  double maxUpperVoiceSpacing = 12;
  bool allowUnisons = false;
  double voiceRangeExpansion = 0;
  bool allowParallelPerfectsInnerVoices = false;
  bool allowParallelPerfectsStepwise = false;
  bool allowParallelPerfects = false;
  friend bool operator==(const RelaxedConstraints&, const RelaxedConstraints&) = default;
};

// Offsets from the melody pitch of the level-5 line when the caller gives none.
inline constexpr double kDefaultFallbackIntervals[] = {-3, -4, -8, -9, -5, -7, -10, -12, -14, -15, -16, -19};
// Offsets tried for a single pitch when no offset of the first pass fits.
inline constexpr double kSecondChanceIntervals[] = {-3, -4, -8, -9, 3, 4, 8, 9};

// The constraints of a level; each level includes those below it. A level at
// or below 0, below 1, or not a number gives the level-0 values; above 5
// counts as 5.
RelaxedConstraints get_constraints_for_level(double level);

// A copy of the profile with the relaxed preferences and penalties dropped
// or softened.
VoiceLeadingProfile apply_relaxed_constraints(const VoiceLeadingProfile& profile, const RelaxedConstraints& relaxed);

// Names of everything relaxed up to the level, in a fixed order.
std::vector<std::string> get_relaxed_constraint_names(double level);

// The ranges widened by `amount` semitones on both sides, kept in 0..127.
std::vector<VoiceRange> expand_voice_ranges(std::span<const VoiceRange> ranges, double amount);

// Runs the search at levels 0 up to min(max_relaxation, 4) and returns the
// first path found with its level; with max_relaxation 5 or more (or not a
// number) a level-5 interval line is built instead when every search failed.
// Never fails: otherwise the result has no path and max_relaxation as level.
ViterbiResult viterbi_with_fallback(const VoiceLeadingGraph& graph, std::span<const types::Note> melody,
                                    std::span<const double> tension_curve, double max_relaxation,
                                    const VoiceLeadingProfile& profile,
                                    const std::optional<std::vector<double>>& scale_pitch_classes,
                                    const std::optional<std::vector<double>>& fallback_intervals,
                                    const std::optional<MelodicLineContext>& context, Draw& draw);

}  // namespace harmony_core::engine::constraint_relaxation

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::constraint_relaxation::RelaxedConstraints> {
  using T = harmony_core::engine::constraint_relaxation::RelaxedConstraints;
  static constexpr std::string_view name = "struct RelaxedConstraints";
  static constexpr auto fields = std::make_tuple(
      field("relaxStepwisePreference", &T::relaxStepwisePreference),
      field("relaxCommonTonePreference", &T::relaxCommonTonePreference),
      field("relaxContraryMotionPreference", &T::relaxContraryMotionPreference),
      field("maxUpperVoiceSpacing", &T::maxUpperVoiceSpacing), field("allowUnisons", &T::allowUnisons),
      field("voiceRangeExpansion", &T::voiceRangeExpansion),
      field("allowParallelPerfectsInnerVoices", &T::allowParallelPerfectsInnerVoices),
      field("allowParallelPerfectsStepwise", &T::allowParallelPerfectsStepwise),
      field("allowParallelPerfects", &T::allowParallelPerfects));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
