// The per-voice Viterbi route: voices written one at a time, then a
// voice-count dependent set of repairs.

#include <string>
#include <utility>

#include "request/progress.hpp"
#include "repair/post_generation_repair.hpp"
#include "routes/oracle_post_generation_finalizer.hpp"
#include "routes/oracle_tier2_input_builder.hpp"
#include "routes/route_pipelines.hpp"
#include "routes/route_pipelines_internal.hpp"
#include "voicing/per_voice_viterbi.hpp"

namespace harmony_core::engine::route_pipelines {

namespace repair = post_generation_repair;

// Writes all the voices in one search, then repairs them in one of two ways: full post-processing
// for several voices, or chord-tone snapping for a single chord-based voice. A dissonance repair
// follows in both cases. The results go back into `voices` after each stage, so the next one
// starts from the current pitches.
RouteResult run_per_voice_viterbi_pipeline(const OracleInput& request, const tier1_orchestrator::Tier1Result& tier1,
                                           const std::optional<NeuralVoicingPredictions>& predictions,
                                           stochastic_sampling::Draw& rng) {
  // The repairs work with this augmented scale, while the search below is given the request's own
  // scale pitch classes.
  const std::vector<double> augmented =
      oracle_post_generation_finalizer::compute_oracle_augmented_scale(request.scalePitchClasses, tier1);
  const auto& profile = request.styleProfile.voiceLeading;
  // All four conditions must hold. The ceiling of 112 then applies to the range tops and to the
  // post-processing; a NaN melody top fails the comparison and leaves the normal ceiling.
  const bool high_register = request.preset == "smooth-pop-chords" && request.voiceCount == 2 &&
                             request.placement == "above" && tier1.melodyRange.max >= 90;
  std::vector<tier2_types::VoiceRange> ranges = tier2_types::calculate_dynamic_voice_ranges(
      tier1.melodyRange, request, request.placement, request.aboveVoiceCount, request.voiceCount);
  ranges = apply_four_part_satb_role_aware_voice_ranges(request, tier1.melodyRange, std::move(ranges));
  if (high_register) internal::raise_range_tops(ranges, 112);

  per_voice_viterbi::PerVoiceViterbiInput input;
  input.melody = request.melodyNotes;
  input.skeleton = tier1.harmonicSkeleton;
  input.tonic = tier1.harmonicSkeleton.tonic;
  input.isMinor = tier1.harmonicSkeleton.isMinor;
  input.phrases = tier1.phrases;
  input.tensionCurve = tier1.tensionCurve;
  input.voiceCount = request.voiceCount;
  input.voiceRanges = ranges;
  input.profile = profile;
  input.scalePitchClasses = request.scalePitchClasses;
  input.durationMode = request.durationMode;
  input.placement = request.placement;
  input.neuralVoicingPredictions = oracle_tier2_input_builder::read_neural_voicing_predictions(predictions);
  input.neuralVoicingWeight = profile.neuralVoicingWeight;
  per_voice_viterbi::PerVoiceViterbiOutput out = per_voice_viterbi::generate_per_voice_viterbi(input, rng);
  // A reference into `out`, so the copy-backs below change the search output in place.
  auto& voices = out.voices;

  const std::string placement = request.placement.value_or("below");
  const repair::ChordCompletenessConfig chords = internal::chord_settings(tier1);
  // A missing or empty strategy counts as chord-based, the same as naming it.
  const bool chord_based = !profile.candidateStrategy || profile.candidateStrategy->empty() ||
                           *profile.candidateStrategy == "chord-based";
  const bool three_preset = internal::is_chord_tone_preset(request.preset);

  if (request.voiceCount > 1) {
    repair::PostProcessConfig config;
    config.voiceLeading = profile;
    config.dropVoicing = "close";
    if (high_register) config.maxPitch = 112;
    config.aboveVoiceCount = request.aboveVoiceCount;
    // Chord completeness needs both a chord-based strategy and one of the three presets; otherwise
    // the field keeps its default and the post-processing still runs.
    if (chord_based && three_preset) config.chordCompleteness = chords;
    progress::report(progress::GenerateStage::Refining);
    const repair::Voices post = repair::post_process_voices(request.melodyNotes, internal::route_repair_voices(voices),
                                                            placement, repair::PostProcessConfigArg{config}, augmented);
    // A single voice with another strategy takes neither branch and goes straight to the
    // dissonance repair.
    copy_back_pitches(voices, post);
  } else if (request.voiceCount == 1 && chord_based) {
    repair::Voices last = repair::snap_to_chord_tones_impl(request.melodyNotes, internal::route_repair_voices(voices),
                                                           chords, request.aboveVoiceCount, 96, placement);
    // Both repairs continue from the snapped list, not from `voices`, which still holds the
    // pitches from before the snap until the copy-back.
    if (three_preset) {
      last = repair::repair_unisons_impl(request.melodyNotes, last, chords, request.aboveVoiceCount, 96, placement);
      last = repair::repair_melody_tritones(request.melodyNotes, last, chords, request.aboveVoiceCount, placement);
    }
    copy_back_pitches(voices, last);
  }
  if (!voices.empty()) {
    // Builds a new repair list from `voices`, because the lists made above do not outlive their
    // branches.
    const repair::Voices hd =
        repair::repair_harsh_dissonances(request.melodyNotes, internal::route_repair_voices(voices), augmented);
    copy_back_pitches(voices, hd);
  }
  // The two moves empty separate members of `out`, so its relaxation level can still be read in
  // the same call. The chord states are those of the search itself.
  return tier3_output(std::move(voices), std::move(out.chordStates), request.melodyPitches, augmented,
                      out.relaxationLevel);
}

}  // namespace harmony_core::engine::route_pipelines
