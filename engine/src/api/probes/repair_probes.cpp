/*
 * Each probe turns one argument array into one engine call in three steps: `de` reads the array
 * into a typed tuple, structured bindings name its elements, and `ser` writes what the call
 * returns. The type list given to `de` is the argument contract, since its order is the array
 * order and its `std::optional` entries are the arguments that may be absent. The engine functions
 * often take the same values in another order, so each call passes them by name. The probes share
 * no state and can run in any order.
 */
#include "api/probes/repair_probes.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "harmony_core/types.hpp"
#include "repair/drop_voicings.hpp"
#include "repair/post_generation_repair.hpp"
#include "request/style_profiles.hpp"
#include "routes/repair_format_bridge.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::api::repair_probes {

namespace pgr = engine::post_generation_repair;
namespace bridge = engine::repair_format_bridge;
using engine::tier2_types::HarmonyVoice;
using types::Note;

namespace {

using Melody = std::vector<Note>;
using Numbers = std::vector<double>;
using OptNumbers = std::optional<Numbers>;
using OptCount = std::optional<double>;

// The melody, voices, chord settings, placement and above-voice count of
// the chord-reading repairs.
tsr::Result<std::tuple<Melody, pgr::Voices, pgr::ChordCompletenessConfig, std::string, OptCount>> de_chord_repair(
    tsr::json::Value input) {
  // Three repairs share this list. It yields placement before the above-voice count, while those
  // repairs take the count first, so callers must pass the two in swapped order.
  return de<Melody, pgr::Voices, pgr::ChordCompletenessConfig, std::string, OptCount>(std::move(input));
}

}  // namespace

ProbeResult post_generation_repair_repair_spacing_violations(tsr::json::Value input) {
  // The extra parentheses around `de<...>` keep the comma between its template arguments from
  // splitting the macro argument. Readers with a single type, or without a template list, need
  // none.
  TSR_TRY(args, (de<pgr::Voices, std::optional<pgr::SpacingRepairConfig>>(std::move(input))));
  const auto& [voices, config] = args;
  // An absent config stays an empty optional, so the default spacing settings are left to the
  // repair and not chosen here.
  return ser(pgr::repair_spacing_violations(voices, config));
}

ProbeResult post_generation_repair_repair_unisons(tsr::json::Value input) {
  TSR_TRY(args, de_chord_repair(std::move(input)));
  const auto& [melody, voices, config, placement, above] = args;
  // Placement comes last here although it precedes the count in the array. An empty count is
  // passed on as empty and not turned into 0.
  return ser(pgr::repair_unisons(melody, voices, config, above, placement));
}

ProbeResult post_generation_repair_repair_melody_tritones(tsr::json::Value input) {
  TSR_TRY(args, de_chord_repair(std::move(input)));
  const auto& [melody, voices, config, placement, above] = args;
  return ser(pgr::repair_melody_tritones(melody, voices, config, above, placement));
}

ProbeResult post_generation_repair_snap_to_chord_tones(tsr::json::Value input) {
  TSR_TRY(args, de_chord_repair(std::move(input)));
  const auto& [melody, voices, config, placement, above] = args;
  return ser(pgr::snap_to_chord_tones(melody, voices, config, above, placement));
}

ProbeResult post_generation_repair_repair_harsh_dissonances(tsr::json::Value input) {
  // The placement string must stay in this list although the call has no use for it: it holds the
  // third position, so that the allowed pitch classes are read from the fourth.
  TSR_TRY(args, (de<Melody, pgr::Voices, std::string, OptNumbers>(std::move(input))));
  const auto& [melody, voices, placement, allowed] = args;
  // Marks the binding as deliberately unused; a structured binding has to name every tuple
  // element.
  static_cast<void>(placement);
  return ser(pgr::repair_harsh_dissonances(melody, voices, allowed));
}

ProbeResult post_generation_repair_repair_parallel_motion(tsr::json::Value input) {
  TSR_TRY(args, (de<Melody, pgr::Voices, OptNumbers, std::optional<std::string>>(std::move(input))));
  const auto& [melody, voices, allowed, placement] = args;
  // Only placement gets its default here. An empty `allowed` reaches the repair as an empty
  // optional, which is distinct from an empty list.
  return ser(pgr::repair_parallel_motion(melody, voices, allowed, placement.value_or("below")));
}

ProbeResult post_generation_repair_repair_voice_crossings(tsr::json::Value input) {
  TSR_TRY(args, (de<Melody, pgr::Voices, std::string, OptCount, OptNumbers>(std::move(input))));
  const auto& [melody, voices, placement, above, allowed] = args;
  // Unlike the chord-reading repairs, this one takes placement before the count, so the call
  // follows the array order.
  return ser(pgr::repair_voice_crossings(melody, voices, placement, above, allowed));
}

ProbeResult post_generation_repair_repair_unrecovered_leaps(tsr::json::Value input) {
  // `allowed` and `intervals` have the same type, so swapping them in the bindings or the call
  // would still compile. The second position is pitch classes, the fourth interval classes.
  TSR_TRY(args, (de<pgr::Voices, OptNumbers, std::optional<Melody>, OptNumbers>(std::move(input))));
  const auto& [voices, allowed, melody, intervals] = args;
  return ser(pgr::repair_unrecovered_leaps(voices, allowed, melody, intervals));
}

ProbeResult post_generation_repair_repair_chord_completeness(tsr::json::Value input) {
  TSR_TRY(args, (de<Melody, pgr::Voices, pgr::ChordCompletenessConfig>(std::move(input))));
  const auto& [melody, voices, config] = args;
  // Takes neither placement nor count, which is why it reads its own shorter list and not the
  // shared one.
  return ser(pgr::repair_chord_completeness(melody, voices, config));
}

ProbeResult post_generation_repair_repair_parallel_perfects(tsr::json::Value input) {
  // `allowed` is a plain list here, while `repair_parallel_motion` takes it as optional; only
  // placement and the interval classes may be absent.
  TSR_TRY(args, (de<Melody, pgr::Voices, Numbers, std::optional<std::string>, OptNumbers>(std::move(input))));
  const auto& [melody, voices, allowed, placement, intervals] = args;
  return ser(pgr::repair_parallel_perfects(melody, voices, allowed, placement.value_or("below"), intervals));
}

ProbeResult post_generation_repair_repair_exposed_major_seconds(tsr::json::Value input) {
  // The first five types repeat the `de_chord_repair` list, with the options added as a sixth. A
  // change to the shared argument order has to be made here too.
  TSR_TRY(args, (de<Melody, pgr::Voices, pgr::ChordCompletenessConfig, std::string, OptCount,
                    std::optional<pgr::ExposedMajorSecondRepairOptions>>(std::move(input))));
  const auto& [melody, voices, config, placement, above, options] = args;
  return ser(pgr::repair_exposed_major_seconds(melody, voices, config, above, placement,
                                               options.value_or(pgr::ExposedMajorSecondRepairOptions{})));
}

ProbeResult post_generation_repair_post_process_voices(tsr::json::Value input) {
  TSR_TRY(args, (de<Melody, pgr::Voices, std::string, std::optional<pgr::PostProcessConfigArg>, OptNumbers>(
                    std::move(input))));
  const auto& [melody, voices, placement, config, allowed] = args;
  // The config argument can hold a plain string, and an absent one becomes the string "close". A
  // config that was given is used unchanged.
  const pgr::PostProcessConfigArg chain = config.value_or(pgr::PostProcessConfigArg{std::string("close")});
  return ser(pgr::post_process_voices(melody, voices, placement, chain, allowed));
}

ProbeResult post_generation_repair_diagnose_voice_crossings(tsr::json::Value input) {
  TSR_TRY(args, (de<Melody, pgr::Voices, std::string>(std::move(input))));
  const auto& [melody, voices, placement] = args;
  return ser(pgr::diagnose_voice_crossings(melody, voices, placement));
}

ProbeResult repair_format_bridge_convert_to_repair_format(tsr::json::Value input) {
  TSR_TRY(args, de<HarmonyVoice>(std::move(input)));
  // A single type still comes back as a one-element tuple, hence `std::get<0>`.
  return ser(bridge::convert_to_repair_format(std::get<0>(args)));
}

ProbeResult repair_format_bridge_convert_from_repair_format(tsr::json::Value input) {
  // The repaired voice comes first and the source voice second, both in the array and in the call.
  TSR_TRY(args, (de<pgr::RepairHarmonyVoice, HarmonyVoice>(std::move(input))));
  const auto& [repaired, source] = args;
  return ser(bridge::convert_from_repair_format(repaired, source));
}

ProbeResult repair_format_bridge_apply_final_repair(tsr::json::Value input) {
  // Melody pitches and allowed pitch classes are adjacent lists of the same type, so the compiler
  // can't catch a swap. Profile and options stay optional all the way into the bridge.
  TSR_TRY(args, (de<std::vector<HarmonyVoice>, Numbers, Numbers,
                    std::optional<engine::style_profiles::VoiceLeadingProfile>,
                    std::optional<bridge::ApplyFinalRepairOptions>>(std::move(input))));
  const auto& [voices, melody_pitches, allowed, profile, options] = args;
  return ser(bridge::apply_final_repair(voices, melody_pitches, allowed, profile, options));
}

ProbeResult drop_voicings_apply_drop_voicing_to_voices(tsr::json::Value input) {
  TSR_TRY(args, (de<pgr::Voices, std::string>(std::move(input))));
  const auto& [voices, name] = args;
  return ser(engine::drop_voicings::apply_drop_voicing_to_voices(voices, name));
}

ProbeResult drop_voicings_apply_drop_voicing(tsr::json::Value input) {
  TSR_TRY(args, (de<Numbers, std::string>(std::move(input))));
  const auto& [pitches, name] = args;
  // Works on bare pitch numbers, where the probe above takes whole voices with the same kind of
  // voicing name.
  return ser(engine::drop_voicings::apply_drop_voicing(pitches, name));
}

}  // namespace harmony_core::api::repair_probes
