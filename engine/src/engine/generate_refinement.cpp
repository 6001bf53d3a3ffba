/*
 * Passes tier-2 voices and chord states on as a tier-3 result, after giving its name to
 * TSR_PENDING.
 */
#include "engine/generate_refinement.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::generate_refinement {

tier3_types::Tier3Output generate_refinement(const tier2_types::Tier2Output& tier2, const std::vector<double>&,
                                             const harmonic_skeleton::HarmonicSkeletonResult&,
                                             const std::optional<tier3_types::PartialRefinementConfig>&,
                                             const std::optional<style_profiles::StyleProfile>&,
                                             const std::optional<std::vector<types::Note>>&,
                                             const std::optional<std::string>&, const std::function<double()>&) {
  TSR_PENDING("generate_refinement");
  tier3_types::Tier3Output out;
  // The tier-2 input is const and stays usable, as both lists are assigned by copy. The other
  // fields of the result keep the values they get by default.
  out.voices = tier2.voices;
  out.chordStates = tier2.chordStates;
  return out;
}

}  // namespace harmony_core::engine::generate_refinement
