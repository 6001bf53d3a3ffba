#pragma once
// Independence of voices: the kind of motion of two voices, how freely a
// transition's voices move against the melody and each other, and the
// variety (entropy) of a list of values.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tessiro/json/record.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::voice_independence {

using tier2_types::VoicingNode;

enum class MotionType : std::uint8_t { Contrary, Oblique, Similar, Parallel };

inline constexpr std::array<std::string_view, 4> kMotionTypeNames = {"contrary", "oblique", "similar", "parallel"};

// Motion of two voices from their deltas; both still counts as parallel.
MotionType classify_motion_from_deltas(double a, double b);
// Independence of a transition (0 or more, not normalised): each voice
// against the melody's motion, then every pair of voices. Voices missing in
// `current` count as not-a-number motions.
double voice_independence_score(double melody_motion, const VoicingNode& previous, const VoicingNode& current);
// Shannon entropy in bits of the values' distribution (all NaNs one value).
double voice_entropy(std::span<const double> values);

}  // namespace harmony_core::engine::voice_independence

namespace tsr::json {

template <>
struct EnumTexts<harmony_core::engine::voice_independence::MotionType> {
  static constexpr std::string_view name = "enum MotionType";
  static constexpr auto texts = harmony_core::engine::voice_independence::kMotionTypeNames;
};

}  // namespace tsr::json
