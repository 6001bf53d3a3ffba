/*
 * Exposes single scoring functions of the voicing search to JSON callers, so one score can be
 * worked out apart from a full search. A probe decodes its argument array with de, fills in a
 * default for certain null arguments, calls the engine and writes the answer with ser. Nothing is
 * kept between calls and no random generator is involved. The array order can differ from the
 * engine's parameter order, and since many arguments are plain doubles, a mistaken swap would
 * compile and show only as a different score.
 */
#include "api/probes/scoring_probes.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "harmony_core/types.hpp"
#include "voicing/continuity_scoring.hpp"
#include "voicing/dissonance_tracking.hpp"
#include "voicing/melody_expectation.hpp"
#include "voicing/motivic_memory.hpp"
#include "voicing/phrase_arc_scoring.hpp"
#include "voicing/psychoacoustic_scoring.hpp"
#include "voicing/tier2_types.hpp"
#include "voicing/voice_independence.hpp"

namespace harmony_core::api::scoring_probes {

namespace me = engine::melody_expectation;
namespace mm = engine::motivic_memory;
namespace vi = engine::voice_independence;
namespace cont = engine::continuity_scoring;
namespace dt = engine::dissonance_tracking;
namespace arc = engine::phrase_arc_scoring;
namespace psy = engine::psychoacoustic_scoring;
using engine::tier2_types::VoicingNode;

namespace {

using Numbers = std::vector<double>;
using OptNumber = std::optional<double>;

// This and the similarity threshold apply when the caller sends null; a number that is sent, even
// 0, is passed on unchanged.
constexpr double kDefaultPatternLength = 4;
constexpr double kDefaultSimilarityThreshold = 0.75;
// Shared by the scaled and the creativity-adjusted probes, so a null scale means the same in both.
constexpr double kDefaultArcScale = 0.7;

// Motion of two voices from their previous and current pitches; two voices
// that both stand still count as parallel.
vi::MotionType classify_pitch_motion(double first_previous, double first_current, double second_previous,
                                     double second_current) {
  // Each delta is current minus previous, so rising is positive: 60 to 62 against 55 to 53 gives 2
  // and -2. Reversing the subtraction for one voice alone would turn similar motion into contrary
  // motion.
  return vi::classify_motion_from_deltas(first_current - first_previous, second_current - second_previous);
}

}  // namespace

ProbeResult melody_expectation_get_tendency_tone(tsr::json::Value input) {
  // The type list is wrapped in parentheses because the preprocessor would otherwise split the
  // macro argument at its commas.
  TSR_TRY(args, (de<double, double, bool>(std::move(input))));
  const auto& [pitch, tonic, minor] = args;
  // The key flag comes last in the array but first in the call. A bool converts to a double and
  // back without an error, so the order must be kept by hand.
  return ser(me::get_tendency_tone(minor, pitch, tonic));
}

ProbeResult melody_expectation_get_stepwise_motion(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double>(std::move(input))));
  const auto& [current, next] = args;
  return ser(me::get_stepwise_motion(current, next));
}

ProbeResult melody_expectation_score_stepwise_support(tsr::json::Value input) {
  // A single record argument still arrives as a one-element tuple, hence the std::get<0> instead
  // of a structured binding.
  TSR_TRY(args, de<me::StepwiseSupportContext>(std::move(input)));
  return ser(me::score_stepwise_support(std::get<0>(args)));
}

ProbeResult melody_expectation_score_melody_lookahead(tsr::json::Value input) {
  TSR_TRY(args, de<me::MelodyLookaheadContext>(std::move(input)));
  return ser(me::score_melody_lookahead(std::get<0>(args)));
}

ProbeResult motivic_memory_extract_interval_pattern(tsr::json::Value input) {
  TSR_TRY(args, de<Numbers>(std::move(input)));
  return ser(mm::extract_interval_pattern(std::get<0>(args)));
}

ProbeResult motivic_memory_pattern_similarity(tsr::json::Value input) {
  TSR_TRY(args, (de<Numbers, Numbers>(std::move(input))));
  const auto& [first, second] = args;
  // Compares the two lists exactly as sent. No intervals are extracted first, so a caller starting
  // from pitches has to run the extraction probe beforehand.
  return ser(mm::pattern_similarity(first, second));
}

ProbeResult motivic_memory_find_pattern_repetitions(tsr::json::Value input) {
  TSR_TRY(args, (de<std::vector<types::Note>, OptNumber, OptNumber>(std::move(input))));
  const auto& [melody, length, threshold] = args;
  // With both options null the search uses length 4 and threshold 0.75; either can be given while
  // the other stays null.
  return ser(mm::find_pattern_repetitions(melody, length.value_or(kDefaultPatternLength),
                                          threshold.value_or(kDefaultSimilarityThreshold)));
}

ProbeResult motivic_memory_score_motivic_consistency(tsr::json::Value input) {
  TSR_TRY(args, (de<VoicingNode, VoicingNode, double>(std::move(input))));
  const auto& [candidate, earlier, weight] = args;
  // Both voicings have the same type, so only their position tells the candidate from the earlier
  // one.
  return ser(mm::score_motivic_consistency(candidate, earlier, weight));
}

ProbeResult voice_independence_classify_motion_from_deltas(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double>(std::move(input))));
  const auto& [first, second] = args;
  // Takes movements, not pitches: a voice going from 60 to 62 is sent as 2.
  return ser(vi::classify_motion_from_deltas(first, second));
}

ProbeResult voice_independence_classify_motion(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double, double, double>(std::move(input))));
  const auto& [first_previous, first_current, second_previous, second_current] = args;
  // Goes through the same classifier as the delta probe, so [60, 62, 55, 57] here gives the answer
  // that [2, 2] gives there.
  return ser(classify_pitch_motion(first_previous, first_current, second_previous, second_current));
}

ProbeResult voice_independence_voice_entropy(tsr::json::Value input) {
  TSR_TRY(args, de<Numbers>(std::move(input)));
  return ser(vi::voice_entropy(std::get<0>(args)));
}

ProbeResult voice_independence_voice_independence_score(tsr::json::Value input) {
  TSR_TRY(args, (de<VoicingNode, VoicingNode, double>(std::move(input))));
  const auto& [previous, current, melody_motion] = args;
  // The melody movement is last in the array and first in the call, while the voicings keep their
  // order, previous before current.
  return ser(vi::voice_independence_score(melody_motion, previous, current));
}

ProbeResult continuity_scoring_score_continuity_delta(tsr::json::Value input) {
  TSR_TRY(args, (de<double, cont::ContinuityPenaltyConfig, OptNumber>(std::move(input))));
  const auto& [step, config, weight] = args;
  // Config and step change places on the way to the engine. A null weight counts as 1, but an
  // explicit 0 stays 0.
  return ser(cont::score_continuity_delta(config, step, weight.value_or(1.0)));
}

ProbeResult continuity_scoring_score_continuity_vector(tsr::json::Value input) {
  TSR_TRY(args, (de<Numbers, cont::ContinuityVectorOptions>(std::move(input))));
  const auto& [steps, options] = args;
  // Unlike the single-step probe, no default is filled in here; whatever tunes the score comes
  // with the options record.
  return ser(cont::score_continuity_vector(steps, options));
}

ProbeResult dissonance_tracking_identify_dissonance(tsr::json::Value input) {
  TSR_TRY(args, de<dt::DissonanceContext>(std::move(input)));
  // A null answer means that no dissonance was identified, so there is then nothing to hand on to
  // the resolution probe.
  return ser(dt::identify_dissonance(std::get<0>(args)));
}

ProbeResult dissonance_tracking_check_resolution(tsr::json::Value input) {
  TSR_TRY(args, (de<dt::DissonanceType, double>(std::move(input))));
  const auto& [dissonance, next_pitch] = args;
  // Takes the dissonance as a typed value and does not identify it again, so the caller can pair
  // it with any next pitch.
  return ser(dt::check_resolution(dissonance, next_pitch));
}

ProbeResult dissonance_tracking_score_dissonance_resolution(tsr::json::Value input) {
  TSR_TRY(args, (de<Numbers, Numbers, std::vector<bool>>(std::move(input))));
  const auto& [harmony, melody, strong_beats] = args;
  return ser(dt::score_dissonance_resolution(harmony, melody, strong_beats));
}

ProbeResult phrase_arc_scoring_classify_phrase_role(tsr::json::Value input) {
  TSR_TRY(args, de<double>(std::move(input)));
  return ser(arc::classify_phrase_role(std::get<0>(args)));
}

ProbeResult phrase_arc_scoring_get_phrase_arc_modifiers(tsr::json::Value input) {
  TSR_TRY(args, de<arc::PhraseRole>(std::move(input)));
  // Starts from a role, whereas the probes below start from a phrase position; text that is not a
  // role fails in decoding and never reaches the engine.
  return ser(arc::get_phrase_arc_modifiers(std::get<0>(args)));
}

ProbeResult phrase_arc_scoring_get_interpolated_modifiers(tsr::json::Value input) {
  TSR_TRY(args, de<double>(std::move(input)));
  return ser(arc::get_interpolated_modifiers(std::get<0>(args)));
}

ProbeResult phrase_arc_scoring_get_scaled_modifiers(tsr::json::Value input) {
  TSR_TRY(args, (de<double, OptNumber>(std::move(input))));
  const auto& [position, scale] = args;
  // A null scale is passed as 0.7, so [0.5, null] and [0.5, 0.7] give the same modifiers.
  return ser(arc::get_scaled_modifiers(position, scale.value_or(kDefaultArcScale)));
}

ProbeResult phrase_arc_scoring_get_creativity_adjusted_modifiers(tsr::json::Value input) {
  TSR_TRY(args, (de<double, OptNumber, OptNumber>(std::move(input))));
  const auto& [position, scale, creativity] = args;
  // Scale and creativity default independently: [0.5, null, 0.3] runs with scale 0.7 and
  // creativity 0.3, and [0.5, 1, null] with scale 1 and creativity 0.
  return ser(
      arc::get_creativity_adjusted_modifiers(position, scale.value_or(kDefaultArcScale), creativity.value_or(0.0)));
}

ProbeResult psychoacoustic_scoring_midi_to_frequency(tsr::json::Value input) {
  TSR_TRY(args, de<double>(std::move(input)));
  return ser(psy::midi_to_frequency(std::get<0>(args)));
}

ProbeResult psychoacoustic_scoring_get_critical_bandwidth(tsr::json::Value input) {
  TSR_TRY(args, de<double>(std::move(input)));
  return ser(psy::get_critical_bandwidth(std::get<0>(args)));
}

ProbeResult psychoacoustic_scoring_get_roughness_penalty(tsr::json::Value input) {
  TSR_TRY(args, de<double>(std::move(input)));
  return ser(psy::get_roughness_penalty(std::get<0>(args)));
}

ProbeResult psychoacoustic_scoring_get_min_spacing_for_register(tsr::json::Value input) {
  TSR_TRY(args, de<double>(std::move(input)));
  return ser(psy::get_min_spacing_for_register(std::get<0>(args)));
}

ProbeResult psychoacoustic_scoring_psychoacoustic_penalty(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double>(std::move(input))));
  const auto& [first, second] = args;
  // Works on one pair of values; the voicing probes below take a whole list instead.
  return ser(psy::psychoacoustic_penalty(first, second));
}

ProbeResult psychoacoustic_scoring_voicing_psychoacoustic_score(tsr::json::Value input) {
  TSR_TRY(args, de<Numbers>(std::move(input)));
  return ser(psy::voicing_psychoacoustic_score(std::get<0>(args)));
}

ProbeResult psychoacoustic_scoring_voicing_harmonicity_score(tsr::json::Value input) {
  TSR_TRY(args, de<Numbers>(std::move(input)));
  return ser(psy::voicing_harmonicity_score(std::get<0>(args)));
}

}  // namespace harmony_core::api::scoring_probes
