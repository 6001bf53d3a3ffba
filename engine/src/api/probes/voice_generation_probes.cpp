/*
 * Runs the bass, inversion and per-voice search functions on decoded JSON arguments and serializes
 * their results. The probes check the decoding result by hand and hand its error on before the
 * engine is called. Two of them also check voicing inversions first, because the bucket split
 * needs whole numbers from 0. The per-voice search probe is the one that uses randomness: it turns
 * the seed into a 32-bit state, draws through a counting wrapper and returns the draw count beside
 * the result.
 */
#include "api/probes/voice_generation_probes.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tessiro/text.hpp"
#include "voicing/bass_line_scoring.hpp"
#include "voicing/bass_optimization.hpp"
#include "voicing/inversion_diversity.hpp"
#include "voicing/per_voice_viterbi.hpp"
#include "voicing/stochastic_sampling.hpp"

namespace harmony_core::api::voice_generation_probes {

namespace {

namespace bo = engine::bass_optimization;
namespace inv = engine::inversion_diversity;
namespace pv = engine::per_voice_viterbi;
using engine::tier2_types::VoiceRange;
using engine::tier2_types::VoicingNode;
using Numbers = std::vector<double>;

// ECMAScript ToUint32 of a seed: non-finite gives 0, otherwise truncation
// and reduction modulo 2^32.
std::uint32_t seed_state(double seed) {
  // NaN and the infinities must leave here: fmod of an infinity is NaN, and converting NaN to an
  // integer is undefined behaviour.
  if (!std::isfinite(seed)) return 0;
  double r = std::fmod(std::trunc(seed), 4294967296.0);
  // fmod keeps the sign of its first operand, and converting a negative double of this size to an
  // unsigned type is undefined, so negative remainders are shifted up first. Seed -1 gives -1 and
  // then 4294967295; seed 4294967297.5 is truncated to 4294967297 and gives 1.
  if (r < 0) r += 4294967296.0;
  return static_cast<std::uint32_t>(r);
}

// Inversions the bucket split accepts: whole numbers from 0.
tsr::Status check_inversions(const std::vector<VoicingNode>& voicings) {
  // The first bad voicing ends the check and is the one reported. An empty list passes.
  for (const auto& v : voicings) {
    // The negated comparison also catches NaN, for which a plain test for less than 0 would be
    // false. An inversion of 1.5 passes the first test and fails the second, since its floor is 1.
    if (!(v.inversion >= 0) || v.inversion != std::floor(v.inversion)) {
      return tsr::error("voicing inversion must be a whole number from 0, got " + tsr::text::fixed_decimal(v.inversion, 6));
    }
  }
  return tsr::ok_status();
}

// Input and seed travel as members of one object, so the argument array of the search probe has a
// single element.
struct PerVoiceViterbiRequest {
  pv::PerVoiceViterbiInput input;
  double seed = 0;
};

// The draw count sits beside the search result and not inside it, so the engine's output type
// stays unchanged.
struct SeededOutput {
  pv::PerVoiceViterbiOutput result;
  double draws = 0;
};

}  // namespace

}  // namespace harmony_core::api::voice_generation_probes

// The record type lives in an unnamed namespace, but its members can be named through the
// enclosing namespace within this source file. The specialization must come before the probe that
// decodes the type.
template <>
struct tsr::json::RecordDef<harmony_core::api::voice_generation_probes::PerVoiceViterbiRequest> {
  using T = harmony_core::api::voice_generation_probes::PerVoiceViterbiRequest;
  static constexpr std::string_view name = "struct PerVoiceViterbiRequest";
  static constexpr auto fields = std::make_tuple(field("input", &T::input), field("seed", &T::seed));
};

template <>
struct tsr::json::RecordDef<harmony_core::api::voice_generation_probes::SeededOutput> {
  using T = harmony_core::api::voice_generation_probes::SeededOutput;
  // This text is separate from the C++ type name SeededOutput, so renaming the type does not
  // change it.
  static constexpr std::string_view name = "struct SeededResult";
  static constexpr auto fields = std::make_tuple(field("result", &T::result), field("draws", &T::draws));
};

namespace harmony_core::api::voice_generation_probes {

// The probe's name differs from the function it runs, chord_member_reward. The bindings refer into
// args, so args has to stay alive until the call is done.
ProbeResult bass_line_scoring_score_bass_root_clarity(tsr::json::Value input) {
  auto args = de<double, double>(std::move(input));
  if (!args.ok()) return std::move(args).take_error();
  const auto& [bass, root] = args.value();
  return ser(engine::bass_line_scoring::chord_member_reward(bass, root));
}

ProbeResult bass_line_scoring_score_bass_transition(tsr::json::Value input) {
  auto args = de<double, double, double>(std::move(input));
  if (!args.ok()) return std::move(args).take_error();
  const auto& [prev, bass, root] = args.value();
  return ser(engine::bass_line_scoring::score_bass_transition(prev, bass, root));
}

ProbeResult bass_line_scoring_score_bass_motion(tsr::json::Value input) {
  auto args = de<engine::bass_line_scoring::BassMotionContext>(std::move(input));
  if (!args.ok()) return std::move(args).take_error();
  return ser(engine::bass_line_scoring::score_bass_motion(std::get<0>(args.value())));
}

// The fourth number is decoded but not used; it keeps direction and config at their places. A null
// config becomes a default-constructed one, and the config moves to the front of the call. For
// example [40, 43, 0, 9, 1, null] scores candidate 40 after 43 with root 0 and direction 1, and
// the 9 has no effect.
ProbeResult bass_optimization_score_bass_candidate(tsr::json::Value input) {
  auto args =
      de<double, double, double, double, double, std::optional<bo::ResolvedBassOptimizationConfig>>(std::move(input));
  if (!args.ok()) return std::move(args).take_error();
  const auto& [candidate, prev, root, unused, direction, config] = args.value();
  static_cast<void>(unused);
  return ser(bo::score_bass_candidate(config.value_or(bo::ResolvedBassOptimizationConfig{}), candidate, prev, root,
                                      direction));
}

// Both the register constraint and the previous voicing may be null, and each goes on as an
// optional without a default from the probe.
ProbeResult bass_optimization_generate_bass_alternatives(tsr::json::Value input) {
  auto args = de<VoicingNode, std::optional<bo::BassRegisterConstraint>, std::optional<VoicingNode>>(std::move(input));
  if (!args.ok()) return std::move(args).take_error();
  const auto& [voicing, constraint, previous] = args.value();
  return ser(bo::generate_bass_alternatives(voicing, constraint, previous));
}

// The config type differs from the resolved one that score_bass_candidate takes. It is passed on
// as an optional, so filling in missing settings is left to optimize_bass_line.
ProbeResult bass_optimization_optimize_bass_line(tsr::json::Value input) {
  auto args = de<std::vector<VoicingNode>, Numbers, std::optional<bo::BassOptimizationConfig>,
                 std::optional<std::vector<bo::BassRegisterConstraint>>>(std::move(input));
  if (!args.ok()) return std::move(args).take_error();
  const auto& [voicings, melody, config, constraints] = args.value();
  return ser(bo::optimize_bass_line(voicings, melody, config, constraints));
}

ProbeResult inversion_diversity_categorize_by_inversion(tsr::json::Value input) {
  auto args = de<std::vector<VoicingNode>>(std::move(input));
  if (!args.ok()) return std::move(args).take_error();
  const auto& voicings = std::get<0>(args.value());
  // The check must come before the split, which relies on whole inversions from 0. A bad value
  // therefore gives an error text in place of a result.
  if (auto checked = check_inversions(voicings); !checked.ok()) return std::move(checked).take_error();
  return ser(inv::categorize_by_inversion(voicings));
}

ProbeResult inversion_diversity_compute_pitch_class_diversity(tsr::json::Value input) {
  auto args = de<std::vector<VoicingNode>>(std::move(input));
  if (!args.ok()) return std::move(args).take_error();
  return ser(inv::compute_pitch_class_diversity(std::get<0>(args.value())));
}

ProbeResult inversion_diversity_select_diverse_voicings(tsr::json::Value input) {
  auto args = de<std::vector<VoicingNode>, std::optional<inv::InversionDiversityConfig>>(std::move(input));
  if (!args.ok()) return std::move(args).take_error();
  const auto& [voicings, given] = args.value();
  // The default replaces a null config as a whole; it does not fill in single members of a given
  // one.
  const inv::InversionDiversityConfig config = given.value_or(inv::kDefaultInversionDiversityConfig);
  // Inversions are checked only when there are more voicings than the budget. With a budget of 5,
  // a list of 5 goes on unchecked, while a list of 6 is refused if one inversion is fractional or
  // negative.
  if (static_cast<double>(voicings.size()) > config.totalBudget) {
    if (auto checked = check_inversions(voicings); !checked.ok()) return std::move(checked).take_error();
  }
  return ser(inv::select_diverse_voicings(voicings, config));
}

ProbeResult per_voice_viterbi_build_melodic_line_context(tsr::json::Value input) {
  auto args = de<engine::harmonic_skeleton::HarmonicSkeletonResult,
                 std::vector<engine::cadence_detector::PhraseBoundary>, std::vector<types::Note>>(std::move(input));
  if (!args.ok()) return std::move(args).take_error();
  const auto& [skeleton, phrases, melody] = args.value();
  return ser(pv::build_melodic_line_context(skeleton, phrases, melody));
}

// The chord symbol is third in the array but first in the call, so [0, 3, "C", 2] calls the
// function with "C", 0, 3, 2.
ProbeResult per_voice_viterbi_generate_pedal_candidates(tsr::json::Value input) {
  auto args = de<double, double, std::string, double>(std::move(input));
  if (!args.ok()) return std::move(args).take_error();
  const auto& [tonic, octave, chord, position] = args.value();
  return ser(pv::generate_pedal_candidates(chord, tonic, octave, position));
}

// Thirteen arguments are bound by position and regrouped for the call, with the scale first and m
// fourth. Null optionals get their defaults here: spacing 2, stack false and strict false. The
// semitones are the exception and go on as an optional, so the generator can tell a missing list
// from an empty one.
ProbeResult per_voice_viterbi_generate_diatonic_interval_candidates(tsr::json::Value input) {
  auto args = de<double, Numbers, double, std::string, VoiceRange, double, Numbers, std::string, bool,
                 std::optional<double>, std::optional<bool>, std::optional<Numbers>, std::optional<bool>>(
      std::move(input));
  if (!args.ok()) return std::move(args).take_error();
  const auto& [m, scale, interval, direction, range, position, others, chord, variants, spacing, stack, semitones,
               strict] = args.value();
  return ser(pv::generate_diatonic_interval_candidates(scale, direction, range, m, interval, position,
                                                       spacing.value_or(2), others, chord, variants,
                                                       stack.value_or(false), semitones, strict.value_or(false)));
}

// The call moves minor ahead of tonic and others ahead of both numbers. Tonic, m and position are
// all doubles, so their order in the call needs care.
ProbeResult per_voice_viterbi_generate_single_pitch_candidates(tsr::json::Value input) {
  auto args = de<std::string, double, bool, double, VoiceRange, double, Numbers, Numbers,
                 std::optional<pv::SinglePitchCandidateOptions>>(std::move(input));
  if (!args.ok()) return std::move(args).take_error();
  const auto& [chord, tonic, minor, m, range, position, others, scale, options] = args.value();
  return ser(pv::generate_single_pitch_candidates(chord, minor, range, others, tonic, m, position, scale, options));
}

ProbeResult per_voice_viterbi_generate_per_voice_viterbi(tsr::json::Value input) {
  auto args = de<PerVoiceViterbiRequest>(std::move(input));
  if (!args.ok()) return std::move(args).take_error();
  const auto& request = std::get<0>(args.value());
  // Seeds that agree modulo 2^32 after truncation start the same stream: 0, 0.5 and 4294967296 all
  // give state 0.
  auto rng = engine::stochastic_sampling::SamplingRng::seeded(seed_state(request.seed));
  engine::stochastic_sampling::CountingDraw counting(rng);
  SeededOutput out;
  out.result = pv::generate_per_voice_viterbi(request.input, counting);
  // The count is complete only once the search has returned, so it is read after that call.
  out.draws = static_cast<double>(counting.count());
  return ser(out);
}

}  // namespace harmony_core::api::voice_generation_probes
