/*
 * Finishes route results: it widens a scale with the skeleton's chord tones, wraps tier-2 output
 * as tier-3 output, and corrects finished pitches for three presets. The correction converts the
 * voices to the repair form, runs a fixed chain in which each pass takes the previous pass's
 * voices, and copies the pitches back at the end. Nothing is kept between calls.
 */
#include "routes/oracle_post_generation_finalizer.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "repair/post_generation_repair.hpp"
#include "routes/quality_metrics.hpp"
#include "routes/route_pipelines.hpp"
#include "voicing/voicing_generator.hpp"

namespace harmony_core::engine::oracle_post_generation_finalizer {

namespace {

void take_unique(std::vector<double>& list, double value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

constexpr double kSnapMaxPitch = 96;

}  // namespace

// Starts from the caller's scale, dropping its repeats, then appends chord tones in skeleton
// order. Scale 0, 2, 4, 5, 7, 9, 11 with a chord of 2, 6, 9 gains only 6, at the end.
std::vector<double> compute_oracle_augmented_scale(const std::vector<double>& scale_pitch_classes,
                                                   const tier1_orchestrator::Tier1Result& tier1) {
  std::vector<double> out;
  for (double pc : scale_pitch_classes) take_unique(out, pc);
  const harmonic_skeleton::HarmonicSkeletonResult& key = tier1.harmonicSkeleton;
  for (const harmonic_skeleton::SkeletonChord& chord : key.skeleton) {
    for (double pc : voicing_generator::get_chord_pitch_classes(chord.chord, key.isMinor, key.tonic)) {
      take_unique(out, pc);
    }
  }
  return out;
}

// The voices are copied unchanged and scored without chords. Refinement and repair counts are 0
// because neither ran.
tier3_types::Tier3Output create_oracle_tier2_to_tier3_passthrough(const tier2_types::Tier2Output& tier2,
                                                                  const std::vector<double>& melody_pitches) {
  tier3_types::Tier3Output out;
  out.qualityScore = quality_metrics::compute_quality_metrics(tier2.voices, melody_pitches, std::nullopt);
  out.voices = tier2.voices;
  out.chordStates = tier2.chordStates;
  out.refinementIterations = 0;
  out.metadata.constraintsRelaxed = tier2.metadata.constraintsRelaxed;
  out.metadata.relaxationLevel = tier2.metadata.relaxationLevel;
  out.metadata.fallbackUsed = tier2.metadata.fallbackUsed;
  out.metadata.converged = true;
  out.metadata.tier3Time = 0;
  out.metadata.repairIterations = 0;
  return out;
}

tier3_types::Tier3Output create_oracle_empty_output() {
  tier3_types::Tier3Output out;
  out.qualityScore.spacingQuality = 1;
  out.qualityScore.overallScore = 100;
  out.metadata.converged = true;
  return out;
}

// Edits output in place. The quality score is not recomputed here, so it keeps the value it had on
// entry.
void apply_oracle_chord_tone_snap_if_needed(tier3_types::Tier3Output& output, const input_adapter::OracleInput& request,
                                            const tier1_orchestrator::Tier1Result& tier1) {
  const std::string& preset = request.preset;
  if (preset != "smooth-pop-chords" && preset != "four-part-satb" && preset != "basic-triads") return;
  namespace repair = post_generation_repair;
  repair::ChordCompletenessConfig chords;
  chords.skeleton = tier1.harmonicSkeleton.skeleton;
  chords.tonic = tier1.harmonicSkeleton.tonic;
  chords.isMinor = tier1.harmonicSkeleton.isMinor;

  const std::string placement = request.placement.value_or("below");
  // Separates the two stricter presets; smooth-pop-chords runs the same chain without chord-tone
  // membership or the upper-register check.
  const bool p = preset == "four-part-satb" || preset == "basic-triads";
  const double v = request.voiceCount;
  repair::ExposedMajorSecondRepairOptions options;
  options.avoidMelodyMajorSecond = p && placement == "above";
  options.avoidMelodySemitone = placement == "above";
  // Any placement except "above" qualifies, including "both" and an absent one, which was read as
  // "below". The check needs two voices to form a pair.
  options.avoidLowInterVoiceMajorSecond = v >= 2 && placement != "above";
  options.lowRegisterCeiling = 55.0;
  options.avoidUpperInterVoiceMajorSecond = p && v >= 2;
  options.upperRegisterFloor = 60.0;
  options.enforceChordToneMembership = p;
  if (p) options.scalePitchClasses = request.scalePitchClasses;

  const auto& melody = request.melodyNotes;
  const repair::PitchClasses scale = request.scalePitchClasses;
  repair::Voices voices = route_pipelines::repair_voices_snap_form(output.voices);
  // Snapping comes first so that the later passes start from chord tones.
  voices = repair::snap_to_chord_tones_impl(melody, voices, chords, request.aboveVoiceCount, kSnapMaxPitch, placement);
  voices = repair::repair_unisons_impl(melody, voices, chords, request.aboveVoiceCount, kSnapMaxPitch, placement);
  voices = repair::repair_melody_tritones(melody, voices, chords, request.aboveVoiceCount, placement);
  voices = repair::repair_exposed_major_seconds(melody, voices, chords, request.aboveVoiceCount, placement, options);
  voices = repair::repair_harsh_dissonances(melody, voices, scale);
  // Passes after the first unison repair can move pitches again, so sets of two or more voices get
  // a second unison repair. The dissonance repair follows it because that repair may move notes
  // too.
  if (voices.size() >= 2) {
    voices = repair::repair_unisons_impl(melody, voices, chords, request.aboveVoiceCount, kSnapMaxPitch, placement);
    voices = repair::repair_harsh_dissonances(melody, voices, scale);
  }
  route_pipelines::copy_back_pitches(output.voices, voices);
}

}  // namespace harmony_core::engine::oracle_post_generation_finalizer
