/*
 * Exposes the single-voice counterpoint writer's building blocks one call at a time. Each probe
 * decodes the argument array into a typed tuple, hands the values to one function and serializes
 * what comes back; an array that does not decode returns its error before anything runs. The array
 * order often differs from the parameter order of the function called, so the structured bindings
 * carry the mapping between the two. Where a configuration is null, one of two local weight sets
 * stands in. No state is kept between calls.
 */
#include "api/probes/single_voice_probes.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "harmony_core/types.hpp"
#include "planning/harmonic_skeleton.hpp"
#include "routes/counterpoint_types.hpp"
#include "routes/single_voice_generator.hpp"

namespace harmony_core::api::single_voice_probes {

// The arguments of the motif-reuse penalty, as one record.
struct MotifArgs {
  std::vector<types::Note> melody;
  std::vector<double> beamPitches;  // the line so far, one pitch per melody position
  double positionIndex = 0;
  double candidate = 0;
  double previousVoiceCount = 0;
};

}  // namespace harmony_core::api::single_voice_probes

// A specialization must sit in a namespace enclosing the template and come before the first use
// that would instantiate it, here the decoding of MotifArgs further down. That is why the probe
// namespace closes above and reopens below.
template <>
struct tsr::json::RecordDef<harmony_core::api::single_voice_probes::MotifArgs> {
  using T = harmony_core::api::single_voice_probes::MotifArgs;
  static constexpr std::string_view name = "struct MotifArgs";
  // Each key is tied to its member here, so a renamed member leaves the accepted input alone,
  // while a changed string alters it.
  static constexpr auto fields =
      std::make_tuple(field("melody", &T::melody), field("beamPitches", &T::beamPitches),
                      field("positionIndex", &T::positionIndex), field("candidate", &T::candidate),
                      field("previousVoiceCount", &T::previousVoiceCount));
  static constexpr auto array_form = ArrayForm::Exact;
};

namespace harmony_core::api::single_voice_probes {

namespace {

namespace svg = engine::single_voice_generator;
using engine::counterpoint_types::CandidateGeneratorKind;
using engine::counterpoint_types::CounterpointConfig;
using engine::counterpoint_types::CounterpointScoringContext;
using engine::counterpoint_types::ScoringFunctionKind;
using engine::counterpoint_types::VoiceRange;
using types::Note;
using Notes = std::vector<Note>;
using Numbers = std::vector<double>;
using OptNumbers = std::optional<Numbers>;
using OptText = std::optional<std::string>;
using OptConfig = std::optional<CounterpointConfig>;

// The weights a counterpoint probe uses when it is given no configuration.
CounterpointConfig counterpoint_set() {
  // Fields not set here, such as commonToneBonus, chordToneBonus and rootPreference, keep the
  // defaults of CounterpointConfig. A configuration given by the caller replaces this set whole;
  // the two are not merged field by field.
  CounterpointConfig c;
  c.contraryMotionBonus = 25;
  c.obliqueMotionBonus = 10;
  c.parallelMotionPenalty = -15;
  c.similarMotionPenalty = -15;
  c.stepwiseBonus = 18;
  c.largeLeapPenalty = -35;
  c.strongBeatConsonanceBonus = 15;
  c.staticPitchPenalty = -10;
  c.allowWeakBeatDissonance = true;
  c.thirdSixthBonus = 20;
  return c;
}

// The weights the chordal scorer's probe uses when it is given no configuration.
CounterpointConfig chordal_set() {
  // Differs from the counterpoint set in kind as well as size: similar motion (-2) is penalized
  // less than parallel (-8), where the other set has -15 for both, and common tones, chord tones
  // and the root preference are set explicitly.
  CounterpointConfig c;
  c.contraryMotionBonus = 8;
  c.obliqueMotionBonus = 6;
  c.parallelMotionPenalty = -8;
  c.similarMotionPenalty = -2;
  c.stepwiseBonus = 8;
  c.largeLeapPenalty = -12;
  c.strongBeatConsonanceBonus = 12;
  c.staticPitchPenalty = 0;
  c.allowWeakBeatDissonance = true;
  c.commonToneBonus = 8;
  c.chordToneBonus = 15;
  c.thirdSixthBonus = 10;
  c.rootPreference = true;
  return c;
}

// The result borrows the characters of the given text, so that string must outlive it; the callers
// pass text held in their argument tuple. Null stays null and is not turned into an empty string.
std::optional<std::string_view> view(const OptText& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// The motion of two parts from their signed movements; symmetric in them.
std::string classify_motion(double first, double second) {
  // Must come first: the sign test below counts zero as not rising, so (0, -2) would otherwise end
  // as "similar". Two still parts, (0, 0), are also "oblique".
  if (first == 0 || second == 0) return "oblique";
  // With zeros gone, comparing the two "greater than zero" flags compares directions: (2, -3)
  // gives "contrary".
  if ((first > 0) != (second > 0)) return "contrary";
  // Both parts now move the same way, and only the exact size decides: (2, 2) is "parallel", (2,
  // 4) is "similar".
  return std::abs(first) == std::abs(second) ? "parallel" : "similar";
}

}  // namespace

// Runs the local classifier above; the other probes here call into the generator.
ProbeResult single_voice_generator_classify_motion(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double>(std::move(input))));
  return ser(classify_motion(std::get<0>(args), std::get<1>(args)));
}

ProbeResult single_voice_generator_compute_motif_reuse_penalty(tsr::json::Value input) {
  TSR_TRY(args, de<MotifArgs>(std::move(input)));
  const MotifArgs& a = std::get<0>(args);
  return ser(svg::compute_motif_reuse_penalty(a.melody, a.beamPitches, a.positionIndex, a.candidate,
                                              a.previousVoiceCount));
}

ProbeResult single_voice_generator_count_parallel_perfects(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double, std::vector<Notes>, Notes>(std::move(input))));
  // The array starts with candidate and position, the call ends with them. Both are doubles, so
  // swapping them would still compile.
  const auto& [candidate, position, others, line] = args;
  return ser(svg::count_parallel_perfects(others, line, candidate, position));
}

ProbeResult single_voice_generator_filter_second_above_candidates_by_chord_identity(tsr::json::Value input) {
  TSR_TRY(args, (de<Numbers, CounterpointScoringContext>(std::move(input))));
  const auto& [candidates, context] = args;
  return ser(svg::filter_second_above_candidates_by_chord_identity(candidates, context));
}

ProbeResult single_voice_generator_generate_chord_tone_candidates(tsr::json::Value input) {
  TSR_TRY(args, (de<double, Numbers, VoiceRange, Numbers, OptNumbers>(std::move(input))));
  // The upper bound comes first in the array but fourth in the call. Chord and fallback share a
  // type, so only their order tells them apart.
  const auto& [upper_bound, chord, range, fallback, excluded] = args;
  return ser(svg::generate_chord_tone_candidates(chord, range, fallback, upper_bound, excluded));
}

ProbeResult single_voice_generator_generate_consonant_candidates(tsr::json::Value input) {
  TSR_TRY(args, (de<double, Numbers, VoiceRange, Numbers, OptText>(std::move(input))));
  // The second entry must still decode as a list of numbers, because the later arguments are found
  // by position; its values do not affect the result.
  const auto& [melody_pitch, unused, range, allowed, placement] = args;
  static_cast<void>(unused);
  return ser(svg::generate_consonant_candidates(melody_pitch, range, allowed, view(placement)));
}

ProbeResult single_voice_generator_generate_counterpoint_voice(tsr::json::Value input) {
  TSR_TRY(args, (de<Notes, engine::harmonic_skeleton::HarmonicSkeletonResult, VoiceRange, Numbers, OptConfig,
                    OptText, std::optional<std::vector<Notes>>, std::optional<CandidateGeneratorKind>,
                    std::optional<ScoringFunctionKind>, std::optional<double>>(std::move(input))));
  // Nulls are resolved in the call below: beam width 1, the counterpoint weights, "4/4" and no
  // other voices. Generator and scoring stay optional, which leaves the choice for null to the
  // writer.
  const auto& [melody, skeleton, range, scale, config, meter, others, generator, scoring, beam] = args;
  // The writer can fail, so its result is unwrapped first and an error is returned in place of a
  // line.
  TSR_TRY(line, svg::generate_counterpoint_voice(melody, skeleton, range, scale, beam.value_or(1),
                                                 config.value_or(counterpoint_set()), meter.value_or("4/4"),
                                                 others.value_or(std::vector<Notes>{}), generator, scoring));
  return ser(line);
}

ProbeResult single_voice_generator_generate_melody_interval_candidates(tsr::json::Value input) {
  TSR_TRY(args, (de<double, Numbers, VoiceRange, Numbers, OptNumbers, OptNumbers>(std::move(input))));
  // Excluded pitch classes and intervals are adjacent lists of one type, told apart only by
  // position. Both are passed as optionals, so null and an empty list reach the generator as
  // different values.
  const auto& [melody_pitch, unused, range, allowed, excluded, intervals] = args;
  static_cast<void>(unused);
  return ser(svg::generate_melody_interval_candidates(range, allowed, melody_pitch, excluded, intervals));
}

ProbeResult single_voice_generator_is_consonant(tsr::json::Value input) {
  TSR_TRY(args, (de<double, OptText>(std::move(input))));
  const auto& [interval, placement] = args;
  return ser(svg::is_consonant(view(placement), interval));
}

ProbeResult single_voice_generator_is_strong_beat(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double>(std::move(input))));
  return ser(svg::is_strong_beat(std::get<0>(args), std::get<1>(args)));
}

ProbeResult single_voice_generator_score_chordal_candidate(tsr::json::Value input) {
  TSR_TRY(args, (de<double, CounterpointScoringContext, OptConfig>(std::move(input))));
  const auto& [candidate, context, config] = args;
  // Null selects the chordal weights here, while the counterpoint scorer below falls back to its
  // own set. The parameter orders differ too: this scorer takes the candidate last, the other
  // takes it first.
  return ser(svg::score_chordal_candidate(context, config.value_or(chordal_set()), candidate));
}

ProbeResult single_voice_generator_score_counterpoint_candidate(tsr::json::Value input) {
  TSR_TRY(args, (de<double, CounterpointScoringContext, OptConfig>(std::move(input))));
  const auto& [candidate, context, config] = args;
  return ser(svg::score_counterpoint_candidate(candidate, context, config.value_or(counterpoint_set())));
}

}  // namespace harmony_core::api::single_voice_probes
