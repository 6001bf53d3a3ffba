/*
 * Maps JSON argument arrays onto the tier-3 functions, one call to the engine per probe. Each
 * probe that takes arguments decodes them into a typed tuple, binds the elements by position,
 * calls the function and serializes what comes back; a decoding error ends the probe before the
 * engine runs. The probes share no state and can run in any order. The array order often differs
 * from the parameter order of the function, and many neighbouring arguments are plain numbers, so
 * the compiler would not notice two of them changing places.
 */
#include "api/probes/tier3_probes.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "routes/bidirectional_refinement.hpp"
#include "routes/blocked_gibbs_sampler.hpp"
#include "routes/candidate_heuristic_contributions.hpp"
#include "routes/candidate_scoring.hpp"
#include "routes/defect_scanner.hpp"
#include "routes/generate_refinement.hpp"
#include "routes/oracle_post_generation_finalizer.hpp"
#include "routes/quality_metrics.hpp"
#include "routes/tier3_phrase_arc_scoring.hpp"

namespace harmony_core::api::tier3_probes {

namespace eng = engine;
namespace qm = engine::quality_metrics;
namespace cs = engine::candidate_scoring;
namespace chc = engine::candidate_heuristic_contributions;
namespace gibbs = engine::blocked_gibbs_sampler;
namespace br = engine::bidirectional_refinement;
namespace gr = engine::generate_refinement;
namespace ds = engine::defect_scanner;
namespace fin = engine::oracle_post_generation_finalizer;
using engine::harmonic_skeleton::HarmonicSkeletonResult;
using engine::harmonic_skeleton::SkeletonChord;
using engine::style_profiles::StyleProfile;
using engine::style_profiles::VoiceLeadingProfile;
using engine::tier2_types::HarmonyVoice;
using engine::tier2_types::VoiceRange;

namespace {

using Voices = std::vector<HarmonyVoice>;
using Numbers = std::vector<double>;
using OptNumbers = std::optional<Numbers>;
using OptChords = std::optional<std::vector<SkeletonChord>>;

}  // namespace

// The decoder gives a tuple even for a single type, hence std::get<0>. The same form serves the
// other probes that take one argument.
ProbeResult quality_metrics_count_voice_crossing_violations(tsr::json::Value input) {
  TSR_TRY(args, de<Voices>(std::move(input)));
  return ser(qm::count_voice_crossing_violations(std::get<0>(args)));
}

ProbeResult quality_metrics_calculate_common_tone_retention(tsr::json::Value input) {
  TSR_TRY(args, de<Voices>(std::move(input)));
  return ser(qm::calculate_common_tone_retention(std::get<0>(args)));
}

ProbeResult quality_metrics_calculate_spacing_quality(tsr::json::Value input) {
  TSR_TRY(args, de<Voices>(std::move(input)));
  return ser(qm::calculate_spacing_quality(std::get<0>(args)));
}

ProbeResult quality_metrics_calculate_stepwise_motion_ratio(tsr::json::Value input) {
  TSR_TRY(args, de<Voices>(std::move(input)));
  return ser(qm::calculate_stepwise_motion_ratio(std::get<0>(args)));
}

ProbeResult quality_metrics_calculate_leap_recovery_rate(tsr::json::Value input) {
  TSR_TRY(args, de<Voices>(std::move(input)));
  return ser(qm::calculate_leap_recovery_rate(std::get<0>(args)));
}

// The melody may be null here. It goes on as an empty optional, so the metric itself decides what
// a missing melody means.
ProbeResult quality_metrics_count_parallel_perfect_violations(tsr::json::Value input) {
  TSR_TRY(args, (de<Voices, OptNumbers>(std::move(input))));
  const auto& [voices, melody] = args;
  return ser(qm::count_parallel_perfect_violations(voices, melody));
}

// The melody is a plain list here and not an optional as in the parallel count, so this metric is
// not called without one.
ProbeResult quality_metrics_calculate_contrary_motion_ratio(tsr::json::Value input) {
  TSR_TRY(args, (de<Voices, Numbers>(std::move(input))));
  const auto& [voices, melody] = args;
  return ser(qm::calculate_contrary_motion_ratio(voices, melody));
}

// The chords are the optional part. The probe puts no default in their place but hands the
// optional on as it came.
ProbeResult quality_metrics_compute_quality_metrics(tsr::json::Value input) {
  TSR_TRY(args, (de<Voices, Numbers, OptChords>(std::move(input))));
  const auto& [voices, melody, chords] = args;
  return ser(qm::compute_quality_metrics(voices, melody, chords));
}

ProbeResult quality_metrics_calculate_phrase_arc_metrics(tsr::json::Value input) {
  TSR_TRY(args, (de<Voices, Numbers, OptChords>(std::move(input))));
  const auto& [voices, melody, chords] = args;
  return ser(qm::calculate_phrase_arc_metrics(voices, melody, chords));
}

ProbeResult quality_metrics_calculate_overall_score(tsr::json::Value input) {
  TSR_TRY(args, de<eng::tier3_types::QualityMetrics>(std::move(input)));
  return ser(qm::calculate_overall_score(std::get<0>(args)));
}

// The phrase data arrives as one record, so its members are matched by name and not by their place
// in the array.
ProbeResult tier3_phrase_arc_scoring_evaluate_phrase_arc(tsr::json::Value input) {
  TSR_TRY(args, de<eng::tier3_phrase_arc_scoring::PhraseHarmonyData>(std::move(input)));
  return ser(eng::tier3_phrase_arc_scoring::evaluate_phrase_arc(std::get<0>(args)));
}

// The call reorders the array: symbol and range come first, position and tonic last. For example
// [0, 4, "C", range, 7, false, null] calls the function with "C", range, false, an empty optional,
// 4 and 7. Position and tonic are both doubles, so exchanging them would still compile.
ProbeResult candidate_scoring_get_candidates_for_position(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double, std::string, VoiceRange, double, bool,
                    std::optional<cs::CandidateGenerationOptions>>(std::move(input))));
  const auto& [unused, position, symbol, range, tonic, minor, options] = args;
  // A structured binding has to name every tuple element. The cast marks this one as deliberately
  // unused; the element itself must stay in the type list, or each later argument would be read
  // from the wrong place.
  static_cast<void>(unused);
  return ser(cs::get_candidates_for_position(symbol, range, minor, options, position, tonic));
}

// Ten arguments are decoded and nine are passed on. The phrase-arc context still goes through its
// codec, so a malformed one fails the probe although a valid one does not change the score.
ProbeResult candidate_scoring_score_candidate(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double, double, Voices, Numbers, HarmonicSkeletonResult, VoiceLeadingProfile,
                    std::optional<std::vector<cs::OtherVoicePitches>>, std::optional<chc::PhraseArcContext>,
                    std::optional<chc::DissonanceResolutionContext>>(std::move(input))));
  const auto& [c, v, p, voices, melody, skeleton, profile, others, arc, dissonance] = args;
  static_cast<void>(arc);
  return ser(cs::score_candidate(c, v, p, voices, melody, skeleton, profile, others, dissonance));
}

// The three numbers lead the array but close the call, in the same order c, v, p. The backward
// probe uses the same layout, so one argument array fits both.
ProbeResult candidate_scoring_score_forward_context(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double, double, Voices, Numbers, VoiceLeadingProfile>(std::move(input))));
  const auto& [c, v, p, voices, melody, profile] = args;
  return ser(cs::score_forward_context(voices, melody, profile, c, v, p));
}

ProbeResult candidate_scoring_score_backward_context(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double, double, Voices, Numbers, VoiceLeadingProfile>(std::move(input))));
  const auto& [c, v, p, voices, melody, profile] = args;
  return ser(cs::score_backward_context(voices, melody, profile, c, v, p));
}

// There are two ways to fail: the arguments may not decode, and the selection itself returns a
// Result. The second TSR_TRY unwraps that Result, so a refused selection becomes the error of the
// probe and not a serialized value.
ProbeResult candidate_scoring_select_best_candidate(tsr::json::Value input) {
  TSR_TRY(args, (de<Numbers, Numbers>(std::move(input))));
  const auto& [candidates, scores] = args;
  TSR_TRY(best, cs::select_best_candidate(candidates, scores));
  return ser(best);
}

ProbeResult candidate_scoring_detect_inter_voice_parallel_perfects(tsr::json::Value input) {
  TSR_TRY(args, de<cs::InterVoiceParallelInput>(std::move(input)));
  return ser(cs::detect_inter_voice_parallel_perfects(std::get<0>(args)));
}

// The position p fills both of the last two parameters. With c = 60 and p = 3 the call receives
// context, 60, 3, 3, so the place that would take a separate time holds the note's index.
ProbeResult candidate_heuristic_contributions_score_phrase_arc_contribution(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double, chc::PhraseArcContext>(std::move(input))));
  const auto& [c, p, context] = args;
  return ser(chc::score_phrase_arc_contribution(context, c, p, p));
}

// The context is required here, whereas score_candidate takes the same type as an optional.
ProbeResult candidate_heuristic_contributions_score_dissonance_resolution_contribution(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double, double, Voices, chc::DissonanceResolutionContext>(std::move(input))));
  const auto& [c, v, p, voices, context] = args;
  return ser(chc::score_dissonance_resolution_contribution(voices, context, c, v, p));
}

ProbeResult blocked_gibbs_sampler_get_iteration_phase(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double>(std::move(input))));
  const auto& [iteration, max_iterations] = args;
  return ser(gibbs::get_iteration_phase(iteration, max_iterations));
}

ProbeResult blocked_gibbs_sampler_get_block_size_for_iteration(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double, double>(std::move(input))));
  const auto& [iteration, base, decay] = args;
  return ser(gibbs::get_block_size_for_iteration(iteration, base, decay));
}

// Length and phase change places between the array and the call: [defects, 16, phase] calls the
// function with defects, phase, 16.
ProbeResult blocked_gibbs_sampler_select_defect_positions(tsr::json::Value input) {
  TSR_TRY(args, (de<std::vector<ds::Defect>, double, gibbs::IterationPhase>(std::move(input))));
  const auto& [defects, length, phase] = args;
  return ser(gibbs::select_defect_positions(defects, phase, length));
}

// The voice index and note index stand second and third in the array but follow the skeleton in
// the call, and the tonic moves ahead of the profile. For [voices, 1, 5, melody, skeleton, ...]
// the call starts with voices, melody, skeleton, 1, 5. The phrase-arc context is decoded and then
// dropped, so it can cause a decoding error but cannot affect the step.
ProbeResult blocked_gibbs_sampler_gibbs_step(tsr::json::Value input) {
  TSR_TRY(args, (de<Voices, double, double, Numbers, HarmonicSkeletonResult, VoiceLeadingProfile, VoiceRange, double,
                    bool, OptNumbers, std::optional<chc::PhraseArcContext>>(std::move(input))));
  const auto& [voices, v, n, melody, skeleton, profile, range, tonic, minor, scale, arc] = args;
  static_cast<void>(arc);
  return ser(gibbs::gibbs_step(voices, melody, skeleton, v, n, tonic, profile, range, minor, scale));
}

// All three arguments are doubles and keep their order, previous score, current score, threshold;
// nothing but that order tells them apart.
ProbeResult bidirectional_refinement_has_converged(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double, double>(std::move(input))));
  const auto& [previous, current, threshold] = args;
  return ser(br::has_converged(previous, current, threshold));
}

// Two of the ten arguments, the voice ranges and the optional number, are decoded and dropped.
// They hold their places so that the scale is still read as the tenth element. The tonic moves
// from seventh in the array to fourth in the call.
ProbeResult bidirectional_refinement_bidirectional_refinement(tsr::json::Value input) {
  TSR_TRY(args, (de<Voices, Numbers, HarmonicSkeletonResult, eng::tier3_types::RefinementConfig, VoiceLeadingProfile,
                    std::vector<VoiceRange>, double, bool, std::optional<double>, OptNumbers>(std::move(input))));
  const auto& [voices, melody, skeleton, config, profile, ranges, tonic, minor, unused, scale] = args;
  static_cast<void>(ranges);
  static_cast<void>(unused);
  return ser(br::bidirectional_refinement(voices, melody, skeleton, tonic, config, profile, minor, scale));
}

// The result depends on the voices and the melody alone. Skeleton and profile must still be
// present and decode, because the tuple is read as a whole.
ProbeResult bidirectional_refinement_evaluate_full_sequence(tsr::json::Value input) {
  TSR_TRY(args, (de<Voices, Numbers, HarmonicSkeletonResult, VoiceLeadingProfile>(std::move(input))));
  const auto& [voices, melody, skeleton, profile] = args;
  static_cast<void>(skeleton);
  static_cast<void>(profile);
  return ser(br::evaluate_full_sequence(voices, melody));
}

// The array has refinement, converged, repair in a row, while the call takes converged and the
// melody before refinement and repair. Those two are both doubles, so a swap between them would
// compile and change the output unnoticed.
ProbeResult generate_refinement_create_tier3_output(tsr::json::Value input) {
  TSR_TRY(args, (de<Voices, std::vector<eng::tier2_types::ChordState>, double, bool, double, Numbers,
                    std::optional<eng::tier2_types::Tier2Metadata>, std::optional<HarmonicSkeletonResult>>(
                    std::move(input))));
  const auto& [voices, states, refinement, converged, repair, melody, metadata, skeleton] = args;
  return ser(gr::create_tier3_output(voices, states, converged, melody, refinement, repair, metadata, skeleton));
}

ProbeResult generate_refinement_generate_refinement(tsr::json::Value input) {
  TSR_TRY(args, (de<eng::tier2_types::Tier2Output, Numbers, HarmonicSkeletonResult,
                    std::optional<eng::tier3_types::PartialRefinementConfig>, std::optional<StyleProfile>,
                    std::optional<std::vector<types::Note>>, std::optional<std::string>>(std::move(input))));
  const auto& [tier2, melody, skeleton, config, profile, notes, placement] = args;
  // The last argument is the clock. Since each reading is 0, an elapsed time taken as the
  // difference of two readings is 0 as well, and the output does not vary with the speed of the
  // machine.
  return ser(gr::generate_refinement(tier2, melody, skeleton, config, profile, notes, placement, [] { return 0.0; }));
}

ProbeResult defect_scanner_scan_for_defects(tsr::json::Value input) {
  TSR_TRY(args, (de<Voices, Numbers, ds::DefectScanConfig>(std::move(input))));
  const auto& [voices, melody, config] = args;
  return ser(ds::scan_for_defects(voices, melody, config));
}

// A null profile arrives as an empty optional, and the fallback settings are left to
// build_scan_config.
ProbeResult defect_scanner_build_scan_config(tsr::json::Value input) {
  TSR_TRY(args, de<std::optional<VoiceLeadingProfile>>(std::move(input)));
  return ser(ds::build_scan_config(std::get<0>(args)));
}

// The finalizer changes the output through a reference and the probe serializes the whole object
// afterwards, so the bindings must not be const. If the finalizer changes nothing, the caller gets
// back the result it sent in.
ProbeResult oracle_post_generation_finalizer_apply_oracle_chord_tone_snap_if_needed(tsr::json::Value input) {
  TSR_TRY(args, (de<eng::tier3_types::Tier3Output, eng::input_adapter::OracleInput,
                    eng::tier1_orchestrator::Tier1Result>(std::move(input))));
  auto& [output, request, tier1] = args;
  fin::apply_oracle_chord_tone_snap_if_needed(output, request, tier1);
  return ser(output);
}

ProbeResult oracle_post_generation_finalizer_compute_oracle_augmented_scale(tsr::json::Value input) {
  TSR_TRY(args, (de<Numbers, eng::tier1_orchestrator::Tier1Result>(std::move(input))));
  const auto& [scale, tier1] = args;
  return ser(fin::compute_oracle_augmented_scale(scale, tier1));
}

// Nothing is decoded, so no input can make this probe fail on its arguments, not even one that is
// not an array.
ProbeResult oracle_post_generation_finalizer_create_oracle_empty_output(tsr::json::Value input) {
  static_cast<void>(input);
  return ser(fin::create_oracle_empty_output());
}

// The melody is passed beside the tier-2 result as a separate list of numbers, not as notes.
ProbeResult oracle_post_generation_finalizer_create_oracle_tier2_to_tier3_passthrough(tsr::json::Value input) {
  TSR_TRY(args, (de<eng::tier2_types::Tier2Output, Numbers>(std::move(input))));
  const auto& [tier2, melody] = args;
  return ser(fin::create_oracle_tier2_to_tier3_passthrough(tier2, melody));
}

}  // namespace harmony_core::api::tier3_probes
