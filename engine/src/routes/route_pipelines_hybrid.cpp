// The hybrid route: the bass generated alone as whole voicings, the other
// voices voice by voice above it, then post-processing and repairs whose
// results are taken in full.

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "request/progress.hpp"
#include "routes/oracle_post_generation_finalizer.hpp"
#include "routes/oracle_tier2_input_builder.hpp"
#include "routes/route_pipelines.hpp"
#include "routes/route_pipelines_internal.hpp"
#include "voicing/generate_voices.hpp"
#include "voicing/per_voice_viterbi.hpp"

namespace harmony_core::engine::route_pipelines {

namespace repair = post_generation_repair;
using tier2_types::HarmonyVoice;
using tier2_types::VoiceRange;

// Generates the bass first from a one-voice request, hands its pitches to the per-voice search as
// a voice that already exists, then appends it as the last voice. Both searches draw from the same
// `rng`, so swapping them would change the result for the same draws. Each later stage starts from
// the pitches the previous one left in `voices`.
RouteResult run_hybrid_multi_voice_pipeline(const OracleInput& request, const tier1_orchestrator::Tier1Result& tier1,
                                            const std::optional<NeuralVoicingPredictions>& predictions,
                                            stochastic_sampling::Draw& rng, const Clock& clock) {
  const std::vector<double> augmented =
      oracle_post_generation_finalizer::compute_oracle_augmented_scale(request.scalePitchClasses, tier1);
  const auto& profile = request.styleProfile.voiceLeading;
  const bool smooth_pop_pair =
      request.preset == "smooth-pop-chords" && request.voiceCount == 2 && request.placement.has_value();
  // Turned on by a melody top of 90 or more. It lifts the ceiling to 112 in the range tops, the
  // search profile and the post-processing alike, and it leaves the bass range uncut.
  const bool high_melody = smooth_pop_pair && request.placement == "above" && tier1.melodyRange.max >= 90;
  const std::string placement = request.placement.value_or("below");

  std::vector<VoiceRange> ranges = tier2_types::calculate_dynamic_voice_ranges(
      tier1.melodyRange, request, request.placement, request.aboveVoiceCount, request.voiceCount);
  ranges = apply_four_part_satb_role_aware_voice_ranges(request, tier1.melodyRange, std::move(ranges));
  if (high_melody) internal::raise_range_tops(ranges, 112);
  // Has to come before `front()`, `back()` and the later `end() - 1`, none of which is valid on an
  // empty vector.
  if (ranges.empty()) return tsr::error("hybrid-multi-voice route requires non-empty voice ranges (voiceCount >= 2)");

  const VoiceRange& first = ranges.front();
  const VoiceRange& last = ranges.back();
  VoiceRange bass_range = last;
  if (!high_melody && ranges.size() >= 2) {
    // Caps the bass five semitones above the bottom of the first range, but keeps it at least ten
    // wide. With first.min 55 and a last range of 40 to 64 the top becomes 60; with a last range
    // of 52 to 70 the cap of 60 leaves only 8, so the top becomes 62.
    const double cap = first.min + 5;
    // A NaN bound stays NaN: the width test below is false for it, so the minimum width does not
    // replace it.
    double h = std::isnan(last.max) || std::isnan(cap) ? std::numeric_limits<double>::quiet_NaN()
                                                       : (cap < last.max ? cap : last.max);
    if (h - last.min < 10) h = last.min + 10;
    bass_range.max = h;
  }

  // The builder sees a single voice, while `generate_part` still receives the original request,
  // whose voice count belongs in a refusal message.
  OracleInput bass_request = request;
  bass_request.voiceCount = 1;
  tier2_types::Tier2Input bass_input =
      oracle_tier2_input_builder::build_oracle_tier2_input(bass_request, tier1, predictions);
  bass_input.voiceRanges = std::vector<VoiceRange>{bass_range};
  TSR_TRY(bass_out, internal::generate_part(request, bass_input, rng, clock));
  if (bass_out.voices.empty()) return internal::empty_result();
  HarmonyVoice bass = bass_out.voices.front();
  std::vector<double> bass_pitches;
  for (const auto& n : bass.notes) bass_pitches.push_back(n.pitch);

  // A copy for the upper search alone. The unchanged `profile` is what the post-processing gets
  // further down.
  style_profiles::VoiceLeadingProfile q = profile;
  q.interVoiceContextWeight = profile.interVoiceContextWeight.value_or(0.15);
  if (smooth_pop_pair && request.placement == "below") {
    const double w = *q.interVoiceContextWeight;
    // Raises the weight to at least 0.55: an unset weight arrives here as 0.15 and becomes 0.55,
    // while 0.7 stays 0.7.
    q.interVoiceContextWeight = std::isnan(w) ? w : std::max(w, 0.55);
    q.interVoiceContraryBonus = 10;
    q.interVoiceObliqueBonus = 8;
    q.interVoiceParallelMotionPenalty = -22;
  }
  if (high_melody) q.maxPitchOverride = 112;

  const double upper_count = request.voiceCount - 1;
  std::optional<std::vector<std::optional<style_profiles::VoiceLeadingProfile>>> voice_profiles;
  if (upper_count >= 2 && profile.innerVoiceProfileOverrides) {
    // Overlays `q` rather than `profile`, so the inner voices start from the defaulted context
    // weight. This must happen before `q` is moved into the search input.
    auto inner = overlay_profile(q, tsr::json::Value::from_map(*profile.innerVoiceProfileOverrides));
    if (!inner.ok()) return tsr::error(inner.error());
    // The first upper voice has no profile of its own; the others share the inner one. Three upper
    // voices give {none, inner, inner}.
    std::vector<std::optional<style_profiles::VoiceLeadingProfile>> list{std::nullopt};
    for (double k = 1; k < upper_count; k += 1) list.emplace_back(inner.value());
    voice_profiles = std::move(list);
  }

  per_voice_viterbi::PerVoiceViterbiInput upper;
  upper.melody = request.melodyNotes;
  upper.skeleton = tier1.harmonicSkeleton;
  upper.tonic = tier1.harmonicSkeleton.tonic;
  upper.isMinor = tier1.harmonicSkeleton.isMinor;
  upper.tensionCurve = tier1.tensionCurve;
  upper.phrases = tier1.phrases;
  upper.voiceCount = upper_count;
  // Leaves out the last range, which the bass was generated from.
  upper.voiceRanges.assign(ranges.begin(), ranges.end() - 1);
  upper.profile = std::move(q);
  upper.voiceProfiles = std::move(voice_profiles);
  upper.scalePitchClasses = request.scalePitchClasses;
  upper.durationMode = request.durationMode;
  upper.placement = request.placement;
  upper.preExistingVoicePitches = std::vector<std::vector<double>>{bass_pitches};
  upper.neuralVoicingPredictions = oracle_tier2_input_builder::read_neural_voicing_predictions(predictions);
  upper.neuralVoicingWeight = profile.neuralVoicingWeight;
  per_voice_viterbi::PerVoiceViterbiOutput upper_out = per_voice_viterbi::generate_per_voice_viterbi(upper, rng);

  std::vector<HarmonyVoice> voices = std::move(upper_out.voices);
  // Read before the push, so the bass gets the next free index. The repair ids are built from it:
  // after two upper voices the bass is "voice-2".
  bass.voiceIndex = static_cast<double>(voices.size());
  voices.push_back(std::move(bass));

  const auto chord_tones = internal::chord_tone_config(request, tier1);
  const auto& melody = request.melodyNotes;
  if (voices.size() >= 2) {
    progress::report(progress::GenerateStage::Refining);
    repair::PostProcessConfig config;
    // No value here for presets outside the chord-tone group also means that the last repair chain
    // is skipped.
    config.voiceLeading = profile;
    config.dropVoicing = "close";
    config.aboveVoiceCount = request.aboveVoiceCount;
    config.chordCompleteness = internal::chord_settings(tier1);
    config.chordToneSnap = chord_tones;
    if (high_melody) config.maxPitch = 112;
    copy_back_pitches(voices, repair::post_process_voices(melody, internal::route_repair_voices(voices),
                                                                    placement, repair::PostProcessConfigArg{config},
                                                                    augmented));
  }
  // The order of the tests matters: `scale_lock_pass` moves pitches as it is evaluated, so a lone
  // voice is locked too, and only the crossing repair depends on the voice count. An empty scale
  // must be ruled out first, since each pitch would then count as out of scale.
  if (request.scaleLock && !augmented.empty() && internal::scale_lock_pass(voices, request, augmented) &&
      voices.size() >= 2) {
    copy_back_pitches(
        voices, repair::repair_voice_crossings_impl(melody, internal::route_repair_voices(voices), placement,
                                                    request.aboveVoiceCount, std::nullopt, 96));
  }
  if (voices.size() >= 2) {
    copy_back_pitches(
        voices, repair::repair_harsh_dissonances(melody, internal::route_repair_voices(voices), augmented));
  }
  // The chain passes one list from repair to repair and writes it back once at the end. The
  // dissonance repair runs again last because the unison and major-second repairs before it can
  // change pitches.
  if (voices.size() >= 2 && chord_tones) {
    repair::Voices list = internal::route_repair_voices(voices);
    list = repair::repair_unisons_impl(melody, list, *chord_tones, request.aboveVoiceCount, 96, placement);
    list = repair::repair_exposed_major_seconds(melody, list, *chord_tones, request.aboveVoiceCount, placement,
                                                internal::exposed_second_options(request, placement));
    list = repair::repair_harsh_dissonances(melody, list, augmented);
    copy_back_pitches(voices, list);
  }
  // The relaxation level is that of the upper search; the chord states come from the skeleton, not
  // from either search.
  return tier3_output(std::move(voices), internal::skeleton_chord_states(tier1), request.melodyPitches, augmented,
                      upper_out.relaxationLevel);
}

}  // namespace harmony_core::engine::route_pipelines
