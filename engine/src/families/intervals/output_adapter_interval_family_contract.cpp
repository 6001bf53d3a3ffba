/*
 * Answers, for a preset name and a voice's position, which intervals from the melody that voice
 * may or should take. Open and octave-fifth presets are answered from the lists written here,
 * thirds are handed to their own contracts, and sixths use both local lists and a truth contract.
 * The functions go from broad to narrow: classes for the whole preset, classes for one role, exact
 * distances for one role, and finally the preferred distances, which for thirds and sixths also
 * depend on melody, scale and chord. An empty result covers both an unknown preset and a case
 * without a rule, so callers can't tell the two apart.
 */
#include "families/intervals/output_adapter_interval_family_contract.hpp"

#include <limits>

#include "families/intervals/output_adapter_classic_harmony_3rds_contract.hpp"
#include "families/intervals/output_adapter_wide_harmony_sixths_truth_contract.hpp"

namespace harmony_core::engine::output_adapter_interval_family_contract {

namespace thirds = output_adapter_classic_harmony_3rds_contract;
namespace truth3 = output_adapter_classic_harmony_3rds_truth_contract;
namespace sixths = output_adapter_wide_harmony_sixths_truth_contract;

namespace {

using List = std::optional<std::vector<double>>;

constexpr std::string_view kOpen = "open-harmony-3rds";
constexpr std::string_view kPower = "simple-harmony-octaves-fifths";
constexpr std::string_view kThirds = "simple-harmony-3rds";
constexpr std::string_view kSixths = "simple-harmony-6ths";

// Copies the borrowed list into a vector, so that every branch returns the same owning type and
// absence is passed on.
List copy(thirds::GapList list) {
  if (!list) return std::nullopt;
  return std::vector<double>(list->begin(), list->end());
}

// An absent orientation counts as not inverted.
bool inverted(const std::optional<std::string>& orientation) { return orientation && *orientation == "inverted"; }

bool open_pair(std::string_view placement, double voice_count) { return voice_count == 2 && placement == "both"; }

// The role of the open-thirds voice: the third (true) or the octave.
bool open_third_role(std::string_view direction, const std::optional<std::string>& orientation) {
  // Inversion swaps the two roles: the upper voice takes the third normally and the lower one when
  // inverted, so exactly one voice of the pair has it.
  return (direction == "above") != inverted(orientation);
}

// The same-side pair of the sixths preset with its role: 0 or 1, or -1 for
// an absent or other role; none when the voice is not on the pair's side.
std::optional<int> sixths_pair_role(std::string_view placement, std::string_view direction, double voice_count,
                                    std::optional<double> role) {
  if (voice_count != 2 || placement != direction || (placement != "above" && placement != "below"))
    return std::nullopt;
  // The role is compared as a number, so 0.5 or NaN ends up as -1 like an absent role. Callers
  // must keep -1 apart from none: the distance lists below treat them differently.
  if (role && *role == 0) return 0;
  if (role && *role == 1) return 1;
  return -1;
}

}  // namespace

List resolve_interval_family_allowed_classes(std::string_view preset, std::string_view placement, double voice_count) {
  if (preset == kOpen) return List{{3, 4, 0}};
  if (preset == kPower) {
    if (placement == "above") return List{{0, 7}};
    // Below the melody the fifth's class appears as 5, since 5 down and 7 up reach the same pitch
    // class: from 60, both 55 and 67 are G.
    if (placement == "below") return List{{0, 5}};
    return List{{0, 5, 7}};
  }
  if (preset == kThirds) return copy(thirds::resolve_classic_harmony_3rds_allowed_classes(placement, voice_count));
  if (preset == kSixths) {
    if (voice_count == 1) return List{{8, 9}};
    if (placement == "both") return List{{3, 4, 5, 7, 8, 9}};
    return List{{3, 4, 5, 8, 9}};
  }
  return std::nullopt;
}

List resolve_interval_family_role_classes(std::string_view preset, std::string_view placement,
                                          std::string_view direction, double voice_count,
                                          std::optional<double> role, const std::optional<std::string>& orientation) {
  if (preset == kOpen) {
    if (!open_pair(placement, voice_count)) return std::nullopt;
    return open_third_role(direction, orientation) ? List{{3, 4, 8, 9}} : List{{0}};
  }
  // Here the voice's own direction decides, not the placement, so in a pair around the melody each
  // voice gets the list of its side.
  if (preset == kPower) return direction == "above" ? List{{0, 7}} : List{{0, 5}};
  if (preset == kThirds) return copy(thirds::resolve_classic_harmony_3rds_role_classes(placement, voice_count));
  if (preset == kSixths) {
    if (voice_count == 1) return List{{8, 9}};
    if (voice_count != 2) return std::nullopt;
    if (placement == "both") return List{{3, 4, 5, 7, 8, 9}};
    const auto pair = sixths_pair_role(placement, direction, voice_count, role);
    if (!pair || *pair < 0) return std::nullopt;
    // The roles are not mirrored between the sides: role 0 has the small intervals above the
    // melody but the sixths below it.
    if (placement == "above") return *pair == 0 ? List{{3, 4, 5}} : List{{8, 9}};
    return *pair == 0 ? List{{8, 9}} : List{{3, 4, 5, 8, 9}};
  }
  return std::nullopt;
}

List resolve_interval_family_role_absolute_gaps(std::string_view preset, std::string_view placement,
                                                std::string_view direction, double voice_count,
                                                std::optional<double> role,
                                                const std::optional<std::string>& orientation) {
  if (preset == kOpen) {
    if (!open_pair(placement, voice_count)) return std::nullopt;
    if (!open_third_role(direction, orientation)) return List{{12, 24, 36}};
    // The upright third may also appear as 8 or 9 and an octave wider as 20 or 21; inverted, it
    // stays at 3 or 4.
    return inverted(orientation) ? List{{3, 4}} : List{{3, 4, 8, 9, 20, 21}};
  }
  if (preset == kPower) {
    if (voice_count != 2) return placement == "above" ? List{{7, 12}} : List{{5, 12}};
    // Only role 1 counts as outer, so an absent role is handled as the inner voice and gets the
    // nearer distances.
    const bool outer = role && *role == 1;
    if (placement == "both") return direction == "above" ? List{{7, 12}} : List{{5, 12}};
    // The outer voice starts at the octave, where the inner list ends: 19 is 7 + 12 and 24 is two
    // octaves.
    if (placement == "above") return direction == "above" && outer ? List{{12, 19, 24}} : List{{7, 12}};
    if (placement == "below" && direction == "below" && outer) return List{{12, 17, 24}};
    return List{{5, 12}};
  }
  // Whether a role was given is passed separately, and an absent one travels as NaN, which equals
  // no index.
  if (preset == kThirds)
    return copy(thirds::resolve_classic_harmony_3rds_role_absolute_gaps(
        placement, direction, role.has_value(), voice_count, role.value_or(std::numeric_limits<double>::quiet_NaN())));
  if (preset == kSixths) {
    // The sixths 8 and 9, repeated one and two octaves wider.
    const List wide{{8, 9, 20, 21, 32, 33}};
    if (voice_count != 2) return wide;
    if (placement == "both") return List{{3, 4, 5, 7, 8, 9, 20, 21}};
    const auto pair = sixths_pair_role(placement, direction, voice_count, role);
    if (!pair) return wide;
    if (placement == "above") {
      if (*pair == 0) return List{{3, 4, 5}};
      if (*pair == 1) return List{{8, 9, 20, 21}};
      return wide;
    }
    if (*pair == 0) return List{{8, 9, 20, 21}};
    // 15, 16 and 17 are 3, 4 and 5 an octave wider, matching the classes this role is allowed; the
    // close forms themselves are not offered.
    if (*pair == 1) return List{{8, 9, 15, 16, 17, 20, 21}};
    // A lower pair without role 0 or 1 gets no list, whereas an upper pair in the same case gets
    // the wide one.
    return std::nullopt;
  }
  return std::nullopt;
}

List resolve_interval_family_preferred_role_absolute_gaps(std::string_view preset, std::string_view placement,
                                                          double voice_count, Pitches scale, Pitches chord,
                                                          std::string_view direction, std::optional<double> role,
                                                          const std::optional<std::string>& orientation,
                                                          double melody_pitch) {
  // The preferred distances are a subset of the allowed ones: 3 or 4 for the third and a single
  // octave for the other voice. The octave-fifth preset has no preference and falls through to
  // none.
  if (preset == kOpen) {
    if (!open_pair(placement, voice_count)) return std::nullopt;
    return open_third_role(direction, orientation) ? List{{3, 4}} : List{{12}};
  }
  if (preset == kThirds)
    return truth3::resolve_classic_harmony_3rds_preferred_role_absolute_gaps(
        placement, scale, chord, voice_count, melody_pitch, role.value_or(std::numeric_limits<double>::quiet_NaN()),
        direction == "above", role.has_value());
  // The fifth-rescue setting is read at the call, here and in the classification below, so gaps
  // and reported names rest on the same source.
  if (preset == kSixths)
    return sixths::resolve_wide_harmony_sixths_preferred_role_absolute_gaps_with_seam(
        placement, scale, chord, voice_count, melody_pitch, role, direction,
        sixths::wide_harmony_sixths_fifth_rescue_active());
  return std::nullopt;
}

std::optional<truth3::ClassicHarmony3rdsPreferredTruth> resolve_interval_family_preferred_truth(
    std::string_view preset, std::string_view placement, Pitches scale, Pitches chord, double voice_count,
    double melody_pitch) {
  if (preset != kThirds) return std::nullopt;
  return truth3::resolve_classic_harmony_3rds_preferred_truth(placement, scale, chord, voice_count, melody_pitch);
}

// Gives only the name of the outcome. The chord comes last here, unlike in the function above, so
// arguments can't be copied over in the same order.
std::optional<std::string_view> resolve_interval_family_preferred_truth_classification(
    std::string_view preset, std::string_view placement, Pitches scale, double voice_count, double melody_pitch,
    Pitches chord) {
  if (preset == kThirds) {
    const auto truth =
        truth3::resolve_classic_harmony_3rds_preferred_truth(placement, scale, chord, voice_count, melody_pitch);
    if (!truth) return std::nullopt;
    return truth3::classic_harmony_3rds_truth_name(*truth);
  }
  if (preset == kSixths) {
    const auto truth = sixths::resolve_wide_harmony_sixths_preferred_truth_impl(
        placement, scale, chord, voice_count, melody_pitch, sixths::wide_harmony_sixths_fifth_rescue_active());
    if (!truth) return std::nullopt;
    return sixths::wide_harmony_sixths_truth_name(*truth);
  }
  return std::nullopt;
}

}  // namespace harmony_core::engine::output_adapter_interval_family_contract
