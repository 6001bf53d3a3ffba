#pragma once
// The candidate chords of one position: on a weak beat under a chromatic
// melody note whose best chord is risky, better-scoring substitutes are
// appended to the chord list.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::tier1_chord_pool_policy {

using types::Note;

// One chord's evaluation, made by the caller's scoring callable.
struct Tier1ChordPoolPolicyEvaluation {
  double score = 0;              // the total; ranked highest first
  double alternateRootRisk = 0;  // 0 or negative
  double realizabilityRisk = 0;  // 0 or negative
  friend bool operator==(const Tier1ChordPoolPolicyEvaluation&, const Tier1ChordPoolPolicyEvaluation&) = default;
};

using ScoreCandidate = std::function<Tier1ChordPoolPolicyEvaluation(std::string_view chord)>;
using IsStrongBeat = std::function<bool(double start)>;

// The chords in their order, followed by the accepted substitutes of the best
// chord in substitution order. The result never depends on allow_chromatic.
std::vector<std::string> get_realization_aware_chord_candidates(
    std::span<const std::string> chords, std::span<const Note> notes, bool is_minor, double tonic,
    std::span<const double> scale, bool allow_chromatic, const ScoreCandidate& score_candidate,
    const IsStrongBeat& is_strong_beat, std::string_view intensity);

}  // namespace harmony_core::engine::tier1_chord_pool_policy

template <>
struct tsr::json::RecordDef<harmony_core::engine::tier1_chord_pool_policy::Tier1ChordPoolPolicyEvaluation> {
  using T = harmony_core::engine::tier1_chord_pool_policy::Tier1ChordPoolPolicyEvaluation;
  static constexpr std::string_view name = "struct Tier1ChordPoolPolicyEvaluation";
  static constexpr auto fields =
      std::make_tuple(field("score", &T::score), field("alternateRootRisk", &T::alternateRootRisk),
                      field("realizabilityRisk", &T::realizabilityRisk));
  static constexpr auto array_form = ArrayForm::Exact;
};
