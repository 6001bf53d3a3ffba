/*
 * Turns tier-2 voices into a finished tier-3 result by resolving the settings, running the
 * refinement loop when it applies, and putting the voices through one final repair. Both branches
 * end in create_tier3_output, which scores whatever voices it is handed, so the quality score
 * describes the repaired voices and not the ones that entered. The scale built from the skeleton
 * is shared by the loop and the repair, so both judge pitches against the same set. No state
 * outlives a call; elapsed time comes from the clock passed in.
 */
#include "routes/generate_refinement.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "routes/bidirectional_refinement.hpp"
#include "routes/quality_metrics.hpp"
#include "routes/repair_format_bridge.hpp"
#include "voicing/voicing_generator.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::generate_refinement {

namespace {

using tier2_types::HarmonyVoice;

constexpr std::array<double, 7> kMajor = {0, 2, 4, 5, 7, 9, 11};
constexpr std::array<double, 7> kNaturalMinor = {0, 2, 3, 5, 7, 8, 10};

// Compares by exact equality and keeps first-seen order. A NaN equals nothing, so it would be
// appended each time.
void add_new(std::vector<double>& list, double x) {
  for (double v : list) {
    if (v == x) return;
  }
  list.push_back(x);
}

}  // namespace

// Fields are filled one by one, so an explicit 0 survives: maxIterations 0 stays 0 and later
// switches the loop off. The return is positional and must follow the member order of
// RefinementConfig.
tier3_types::RefinementConfig resolve_refinement_config(const std::optional<tier3_types::PartialRefinementConfig>& partial) {
  const tier3_types::PartialRefinementConfig p = partial.value_or(tier3_types::PartialRefinementConfig{});
  return {p.maxIterations.value_or(20), p.initialBlockSize.value_or(8), p.annealingRate.value_or(0.5),
          p.convergenceThreshold.value_or(0.5)};
}

style_profiles::VoiceLeadingProfile default_voice_leading_profile() {
  style_profiles::VoiceLeadingProfile p;
  p.parallelPerfectPenalty = -15;
  p.stepwiseBonus = 5;
  p.leapRecoveryBonus = 6;
  p.commonToneBonus = 5;
  p.contraryMotionBonus = 6;
  p.allowParallelPerfects = false;
  p.preferStepwise = true;
  p.requireLeapRecovery = true;
  return p;
}

// Scale degrees go in first, shifted by the tonic and wrapped to 12. Major on tonic 7 gives 7, 9,
// 11, 0, 2, 4, 6; a chord with pitch classes 2, 5, 9 then adds only 5.
std::vector<double> augmented_pitch_classes(const harmonic_skeleton::HarmonicSkeletonResult& skeleton) {
  std::vector<double> set;
  for (double degree : skeleton.isMinor ? kNaturalMinor : kMajor) add_new(set, jsmath::js_rem12(degree + skeleton.tonic));
  for (const auto& chord : skeleton.skeleton) {
    for (double pc : voicing_generator::get_chord_pitch_classes(chord.chord, skeleton.isMinor, skeleton.tonic))
      add_new(set, pc);
  }
  return set;
}

tier3_types::Tier3Output create_tier3_output(const std::vector<HarmonyVoice>& voices,
                                             const std::vector<tier2_types::ChordState>& chord_states, bool converged,
                                             const std::vector<double>& melody_pitches, double refinement_iterations,
                                             double repair_iterations,
                                             const std::optional<tier2_types::Tier2Metadata>& tier2_metadata,
                                             const std::optional<harmonic_skeleton::HarmonicSkeletonResult>& skeleton) {
  tier3_types::Tier3Output out;
  out.voices = voices;
  out.chordStates = chord_states;
  out.refinementIterations = refinement_iterations;
  // Left empty without a skeleton, which keeps that case distinct from a skeleton that has no
  // chords.
  std::optional<std::vector<harmonic_skeleton::SkeletonChord>> chords;
  if (skeleton) chords = skeleton->skeleton;
  out.qualityScore = quality_metrics::compute_quality_metrics(voices, melody_pitches, chords);
  out.metadata.tier3Time = 0;
  out.metadata.converged = converged;
  out.metadata.repairIterations = repair_iterations;
  if (tier2_metadata) {
    out.metadata.relaxationLevel = tier2_metadata->relaxationLevel;
    out.metadata.constraintsRelaxed = tier2_metadata->constraintsRelaxed;
    out.metadata.fallbackUsed = tier2_metadata->fallbackUsed;
  }
  return out;
}

tier3_types::Tier3Output generate_refinement(const tier2_types::Tier2Output& tier2,
                                             const std::vector<double>& melody_pitches,
                                             const harmonic_skeleton::HarmonicSkeletonResult& skeleton,
                                             const std::optional<tier3_types::PartialRefinementConfig>& config,
                                             const std::optional<style_profiles::StyleProfile>& profile,
                                             const std::optional<std::vector<types::Note>>& melody_notes,
                                             const std::optional<std::string>& placement,
                                             const std::function<double()>& clock) {
  // Read before any work so that tier3Time covers refinement, repair and scoring, in whatever unit
  // the clock counts.
  const double started = clock();
  // With no voices there is nothing to refine or repair. The result counts as converged and its
  // tier3Time stays 0, as the clock is not read again.
  if (tier2.voices.empty()) {
    return create_tier3_output({}, tier2.chordStates, true, melody_pitches, 0, 0, tier2.metadata, skeleton);
  }
  const tier3_types::RefinementConfig settings = resolve_refinement_config(config);
  const style_profiles::VoiceLeadingProfile voice_leading =
      profile ? profile->voiceLeading : default_voice_leading_profile();
  const std::vector<double> scale = augmented_pitch_classes(skeleton);
  repair_format_bridge::ApplyFinalRepairOptions options;
  options.melodyNotes = melody_notes;
  if (profile) options.presetId = profile->id;
  options.placement = placement;

  // The shortest voice decides for all: voices of 8, 8 and 1 notes give 1, so the loop is skipped
  // for the whole set.
  double fewest = std::numeric_limits<double>::infinity();
  for (const auto& v : tier2.voices) fewest = std::fmin(fewest, static_cast<double>(v.notes.size()));
  const bool refine = fewest > 1 && settings.maxIterations != 0;

  tier3_types::Tier3Output out;
  if (refine) {
    const auto refined = bidirectional_refinement::bidirectional_refinement(
        tier2.voices, melody_pitches, skeleton, skeleton.tonic, settings, voice_leading, skeleton.isMinor, scale);
    const auto repaired =
        repair_format_bridge::apply_final_repair(refined.voices, melody_pitches, scale, voice_leading, options);
    // The loop reports its own convergence and iteration count; the 1 records the single final
    // repair pass.
    out = create_tier3_output(repaired, tier2.chordStates, refined.converged, melody_pitches, refined.iterations, 1,
                              tier2.metadata, skeleton);
    // These counts come from the loop, before the final repair changes the voices, and are filled
    // in only on this branch.
    out.metadata.initialDefectCount = refined.initialDefectCount;
    out.metadata.finalDefectCount = refined.finalDefectCount;
    out.metadata.initialHardViolations = refined.initialHardViolations;
    out.metadata.finalHardViolations = refined.finalHardViolations;
  } else {
    // Without the loop the tier-2 voices go straight to repair, reported as converged after 0
    // iterations.
    const auto repaired =
        repair_format_bridge::apply_final_repair(tier2.voices, melody_pitches, scale, voice_leading, options);
    out = create_tier3_output(repaired, tier2.chordStates, true, melody_pitches, 0, 1, tier2.metadata, skeleton);
  }
  // Must follow both assignments to out, since each replaces the whole result with one whose
  // tier3Time is 0.
  out.metadata.tier3Time = clock() - started;
  return out;
}

}  // namespace harmony_core::engine::generate_refinement
