/*
 * Runs one voicing-generator or voice-range operation per call on arguments taken from a JSON
 * array. Each probe decodes the array into a typed tuple with de, binds the elements in array
 * order, calls the engine function, often with another parameter order, and encodes the answer
 * with ser. A failed decode or range check returns early through the TSR_TRY macros, so the engine
 * function runs only on arguments that passed both. Nothing here is kept between calls.
 */
#include "api/probes/voicing_probes.hpp"

#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "planning/tier1_types.hpp"
#include "request/input_adapter.hpp"
#include "request/style_profiles.hpp"
#include "voicing/tier2_types.hpp"
#include "voicing/voicing_generator.hpp"

namespace harmony_core::api::voicing_probes {

namespace {

namespace vg = engine::voicing_generator;
using engine::style_profiles::VoiceLeadingProfile;
using engine::tier2_types::VoiceRange;
using engine::tier2_types::VoicingNode;
using Numbers = std::vector<double>;
using Voicings = std::vector<VoicingNode>;

// Voice counts beyond this are refused before a range builder runs: each
// voice costs one range, and no request has more than a handful.
constexpr double kMaxProbeVoices = 1024;

// Counts arrive as doubles, so error texts print them through the JSON number writer instead of as
// integers.
std::string count_text(double v) { return tsr::json::number_to_string(v); }

// The whole-voicing generators read one range per voice below the count.
tsr::Status check_range_per_voice(std::string_view probe, double voice_count, std::size_t ranges) {
  // Compared as doubles: three ranges admit a count of 3, while 3.5 and 4 are refused. Zero and
  // negative counts pass this check and reach the generator.
  if (voice_count > static_cast<double>(ranges)) {
    return tsr::error(std::string(probe) + ": voice count " + count_text(voice_count) + " needs a voice range per voice, " +
                      std::to_string(ranges) + " given");
  }
  return tsr::ok_status();
}

// The view points into the caller's string, so the optional must outlive the call that uses it;
// the probes pass elements of args, which live until they return.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

}  // namespace

ProbeResult voicing_generator_generate_all_voicings(tsr::json::Value input) {
  // The extra parentheses keep the commas of the template argument list from splitting the macro's
  // argument.
  TSR_TRY(args, (de<std::string, double, double, std::vector<VoiceRange>, bool, double>(std::move(input))));
  const auto& [chord, tonic, voice_count, ranges, minor, position] = args;
  TSR_TRY_STATUS(check_range_per_voice("voicingGenerator.generateAllVoicings", voice_count, ranges.size()));
  // Tonic, voice count and position are all doubles, so a mix-up of the array order and this order
  // would compile without complaint.
  return ser(vg::generate_all_voicings(chord, ranges, minor, tonic, voice_count, position));
}

ProbeResult voicing_generator_generate_diverse_voicings(tsr::json::Value input) {
  TSR_TRY(args, (de<std::string, double, double, std::vector<VoiceRange>, bool, double,
                    std::optional<engine::style_profiles::DiverseVoicingConfig>>(std::move(input))));
  const auto& [chord, tonic, voice_count, ranges, minor, position, config] = args;
  TSR_TRY_STATUS(check_range_per_voice("voicingGenerator.generateDiverseVoicings", voice_count, ranges.size()));
  // A null config stays an empty optional, so the generator sees that none was given.
  return ser(vg::generate_diverse_voicings(chord, ranges, minor, tonic, voice_count, position, config));
}

ProbeResult voicing_generator_generate_melodic_line_voicings(tsr::json::Value input) {
  TSR_TRY(args, (de<double, Numbers, std::vector<VoiceRange>, double, double, bool,
                    std::optional<engine::style_profiles::MelodicLineConfig>, std::optional<bool>>(std::move(input))));
  // The array leads with the melody pitch, while the generator takes it fourth; both are matched
  // by name here.
  const auto& [melody_pitch, pitch_classes, ranges, position, voice_count, checkpoint, config, avoid_leading_tone] =
      args;
  // One voice reads the first range, more voices read the first range at least.
  if (ranges.empty()) {
    // Only an empty list is refused. A count of 4 with a single range goes through, unlike in the
    // whole-voicing probes.
    return tsr::error("voicingGenerator.generateMelodicLineVoicings: no voice range given");
  }
  // A null last argument counts as false, so leading tones are avoided only on request.
  return ser(vg::generate_melodic_line_voicings(pitch_classes, ranges, checkpoint, melody_pitch, position, voice_count,
                                                config, avoid_leading_tone.value_or(false)));
}

ProbeResult voicing_generator_generate_melody_interval_voicings(tsr::json::Value input) {
  TSR_TRY(args, (de<double, Numbers, Numbers, std::vector<VoiceRange>, double, std::optional<double>>(
                    std::move(input))));
  const auto& [melody_pitch, pitch_classes, intervals, ranges, position, count] = args;
  // Resolved before the range check, so that a null count is treated as one voice there as well.
  const double voice_count = count.value_or(1);
  // A single voice may go without a range; the voicing search needs one.
  if (ranges.empty() && voice_count != 1 && voice_count > 0) {
    // Reached without ranges for a count such as 2 or 0.5; counts of 1, 0 and below go on to the
    // generator.
    return tsr::error("voicingGenerator.generateMelodyIntervalVoicings: voice count " + count_text(voice_count) +
                      " needs at least one voice range");
  }
  return ser(vg::generate_melody_interval_voicings(pitch_classes, intervals, ranges, melody_pitch, position,
                                                   voice_count));
}

ProbeResult voicing_generator_generate_bass_variants(tsr::json::Value input) {
  TSR_TRY(args, (de<VoicingNode, double, std::optional<std::string>, VoiceRange>(std::move(input))));
  const auto& [voicing, root, quality, bass_range] = args;
  // The quality text is borrowed from args for the length of this call; null stays absent.
  return ser(vg::generate_bass_variants(voicing, view(quality), bass_range, root));
}

ProbeResult voicing_generator_expand_with_bass_variants(tsr::json::Value input) {
  TSR_TRY(args, (de<Voicings, double, std::optional<std::string>, VoiceRange, std::optional<double>>(
                    std::move(input))));
  const auto& [voicings, root, quality, bass_range, max_count] = args;
  // A null maximum becomes 200 here, so the engine function is handed a number in either case.
  return ser(vg::expand_with_bass_variants(voicings, view(quality), bass_range, root, max_count.value_or(200)));
}

ProbeResult voicing_generator_filter_octave_doublings(tsr::json::Value input) {
  // No names are bound, because the two elements already stand in the order the filter takes them.
  TSR_TRY(args, (de<Voicings, double>(std::move(input))));
  return ser(vg::filter_octave_doublings(std::get<0>(args), std::get<1>(args)));
}

ProbeResult voicing_generator_filter_melody_dissonance(tsr::json::Value input) {
  TSR_TRY(args, (de<Voicings, double>(std::move(input))));
  return ser(vg::filter_melody_dissonance(std::get<0>(args), std::get<1>(args)));
}

ProbeResult voicing_generator_filter_melody_perfect_fifths(tsr::json::Value input) {
  TSR_TRY(args, (de<Voicings, double>(std::move(input))));
  return ser(vg::filter_melody_perfect_fifths(std::get<0>(args), std::get<1>(args)));
}

ProbeResult voicing_generator_get_chord_pitch_classes(tsr::json::Value input) {
  TSR_TRY(args, (de<std::string, double, bool>(std::move(input))));
  const auto& [chord, tonic, minor] = args;
  return ser(vg::get_chord_pitch_classes(chord, minor, tonic));
}

ProbeResult voicing_generator_extract_chord_metadata(tsr::json::Value input) {
  TSR_TRY(args, (de<std::string, double, bool>(std::move(input))));
  const auto& [chord, tonic, minor] = args;
  return ser(vg::extract_chord_metadata(chord, minor, tonic));
}

ProbeResult voicing_generator_matches_doubling_strategy(tsr::json::Value input) {
  TSR_TRY(args, (de<VoicingNode, Numbers, std::string>(std::move(input))));
  const auto& [voicing, pitch_classes, strategy] = args;
  return ser(vg::matches_doubling_strategy(voicing, pitch_classes, strategy));
}

ProbeResult tier2_types_calculate_dynamic_voice_ranges(tsr::json::Value input) {
  TSR_TRY(args, (de<engine::tier1_types::MelodyRangeAnalysis, VoiceLeadingProfile, double, std::optional<std::string>,
                    std::optional<double>>(std::move(input))));
  // Here the array places the voice count third, while the engine function takes it last.
  const auto& [melody_range, profile, voice_count, placement, above] = args;
  // Both sides split the count at the voices above, so both bound the work.
  if (voice_count > kMaxProbeVoices || (above && std::fabs(*above) > kMaxProbeVoices)) {
    // Exactly 1024 is still accepted. The voices above are checked by magnitude, so -2000 is
    // refused too, whereas the voice count is bounded only from above. An absent number of voices
    // above skips its half of the test.
    return tsr::error("tier2Types.calculateDynamicVoiceRanges: voice counts beyond " + count_text(kMaxProbeVoices) +
                      " voices are refused");
  }
  // The ranges read only the request's voice-leading profile.
  engine::input_adapter::OracleInput request;
  // The other request fields keep their defaults, so only the profile carries data from the
  // caller.
  request.styleProfile.voiceLeading = profile;
  return ser(engine::tier2_types::calculate_dynamic_voice_ranges(melody_range, request, placement, above,
                                                                 voice_count));
}

}  // namespace harmony_core::api::voicing_probes
