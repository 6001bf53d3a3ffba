/*
 * Declares the step from a tier-2 result to a tier-3 result. The input is read by const reference
 * and the output is a new value, so the two share no ownership.
 */
#pragma once
// Tier 3: turns the tier-2 voices into the refined, repaired and measured
// tier-3 result.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/harmonic_skeleton.hpp"
#include "engine/style_profiles.hpp"
#include "engine/tier3_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::generate_refinement {

// Config, profile, melody notes and placement can each be absent, which differs from being present
// and empty. The clock is a std::function and may hold no callable; calling it then would throw
// std::bad_function_call.
tier3_types::Tier3Output generate_refinement(const tier2_types::Tier2Output& tier2,
                                             const std::vector<double>& melody_pitches,
                                             const harmonic_skeleton::HarmonicSkeletonResult& skeleton,
                                             const std::optional<tier3_types::PartialRefinementConfig>& config,
                                             const std::optional<style_profiles::StyleProfile>& profile,
                                             const std::optional<std::vector<types::Note>>& melody_notes,
                                             const std::optional<std::string>& placement,
                                             const std::function<double()>& clock);

}  // namespace harmony_core::engine::generate_refinement
