#pragma once
// Tier 3: turns the tier-2 voices into the refined, repaired and measured
// tier-3 result. The defect-driven refinement loop runs when iterations are
// configured and every voice has at least two notes; the final repair chain
// always runs on voices that exist.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "harmony_core/types.hpp"
#include "planning/harmonic_skeleton.hpp"
#include "request/style_profiles.hpp"
#include "voicing/tier3_types.hpp"

namespace harmony_core::engine::generate_refinement {

tier3_types::Tier3Output generate_refinement(const tier2_types::Tier2Output& tier2,
                                             const std::vector<double>& melody_pitches,
                                             const harmonic_skeleton::HarmonicSkeletonResult& skeleton,
                                             const std::optional<tier3_types::PartialRefinementConfig>& config,
                                             const std::optional<style_profiles::StyleProfile>& profile,
                                             const std::optional<std::vector<types::Note>>& melody_notes,
                                             const std::optional<std::string>& placement,
                                             const std::function<double()>& clock);

// A tier-3 result of the given voices with their quality metrics (against
// the skeleton's chords when given); `tier3Time` 0, the tier-2 relaxation
// facts copied when given, every other optional field absent.
tier3_types::Tier3Output create_tier3_output(const std::vector<tier2_types::HarmonyVoice>& voices,
                                             const std::vector<tier2_types::ChordState>& chord_states, bool converged,
                                             const std::vector<double>& melody_pitches, double refinement_iterations,
                                             double repair_iterations,
                                             const std::optional<tier2_types::Tier2Metadata>& tier2_metadata,
                                             const std::optional<harmonic_skeleton::HarmonicSkeletonResult>& skeleton);

// Settings with every absent field at its default (20, 8, 0.5, 0.5).
tier3_types::RefinementConfig resolve_refinement_config(const std::optional<tier3_types::PartialRefinementConfig>& partial);

// The voice-leading profile used when no style profile is given.
style_profiles::VoiceLeadingProfile default_voice_leading_profile();

// The key's seven scale pitch classes followed by the chord pitch classes of
// the skeleton that are not among them, first-seen order, no repeats.
std::vector<double> augmented_pitch_classes(const harmonic_skeleton::HarmonicSkeletonResult& skeleton);

}  // namespace harmony_core::engine::generate_refinement
