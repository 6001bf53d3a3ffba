/*
 * Dispatches a resolved request to a generation route, runs the simultaneous route itself and
 * holds helpers that the routes share. The simultaneous route goes from request to tier-2 input to
 * voices, then either passes them through or refines them and snaps chord tones. The four-part
 * helpers rest on one numbering, soprano 0 down to bass 3, and on the voice-to-part mapping that
 * voice_parts derives from placement and voice counts, so a change there moves both the ranges and
 * the bass index. Errors travel back as result values; the range and interval helpers instead fall
 * back to their input, false or an empty optional.
 */
#include "routes/route_pipelines.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "adapter/output_adapter_range_policy.hpp"
#include "request/progress.hpp"
#include "families/intervals/output_adapter_interval_family_contract.hpp"
#include "routes/generate_refinement.hpp"
#include "routes/oracle_post_generation_finalizer.hpp"
#include "routes/oracle_route_policy.hpp"
#include "routes/oracle_tier2_input_builder.hpp"
#include "routes/quality_metrics.hpp"
#include "voicing/generate_voices.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::route_pipelines {

namespace {

// Ordered from high to low, so a smaller index is a higher part; voice_parts and window_offsets do
// arithmetic on these indexes, and kBassPart must stay the index of "bass".
constexpr std::array<std::string_view, 4> kFourPartRoles = {"soprano", "alto", "tenor", "bass"};
constexpr std::size_t kBassPart = 3;

// std::max compares with <, so max(0, NaN) alone would give 0; the explicit test lets NaN through
// to the callers.
double js_max(double a, double b) { return std::isnan(a) || std::isnan(b) ? std::nan("") : std::max(a, b); }
double js_min(double a, double b) { return std::isnan(a) || std::isnan(b) ? std::nan("") : std::min(a, b); }

// A count taken as a whole number: truncated, NaN and negatives 0.
std::size_t whole_count(double v) {
  // Written as a negated test so that NaN lands here too; converting NaN or a negative below zero
  // to size_t would be undefined.
  if (!(v > 0)) return 0;
  const double t = std::trunc(v);
  // The cap keeps the cast in range even for infinity, and loses nothing because the callers limit
  // the count to at most 3. For example 2.9 gives 2.
  return t >= 4 ? 4 : static_cast<std::size_t>(t);
}

// Empty both for a missing role and for a role outside the four names, so callers need just one
// test for "no four-part mapping".
std::optional<std::size_t> melody_part(const OracleInput& request) {
  if (!request.resolvedFourPartRole) return std::nullopt;
  for (std::size_t i = 0; i < kFourPartRoles.size(); ++i) {
    if (kFourPartRoles[i] == *request.resolvedFourPartRole) return i;
  }
  return std::nullopt;
}

// The four-part parts (indexes into kFourPartRoles) that the harmony voices
// sing, voice 0 first: the parts above the melody's part nearest first, then
// those below it nearest first, as many as the voices on each side.
std::vector<std::size_t> voice_parts(const OracleInput& request, std::size_t melody) {
  // An explicit count wins over the placement. Without one, "both" puts one voice above, "above"
  // puts them all there, and anything else, a missing placement included, leaves all of them
  // below.
  double above = 0;
  if (request.aboveVoiceCount) {
    above = *request.aboveVoiceCount;
  } else if (request.placement == "both") {
    above = 1;
  } else if (request.placement == "above") {
    above = request.voiceCount;
  }
  // Keeps the count above within 0 and the voice count. With 3 voices, 1 above and an alto melody
  // (part 1), m is 1, so the result is soprano, tenor, bass: {0, 2, 3}.
  const double m = js_max(0, js_min(request.voiceCount, above));
  std::vector<std::size_t> parts;
  // The limit is the number of parts above the melody, which also keeps melody - k from wrapping
  // below zero. Voices that find no part on this side are not moved to the other, so the list can
  // be shorter than the voice count.
  const std::size_t above_count = std::min(whole_count(m), melody);
  for (std::size_t k = 1; k <= above_count; ++k) parts.push_back(melody - k);
  const std::size_t below_count = std::min(whole_count(request.voiceCount - m), kBassPart - melody);
  for (std::size_t k = 1; k <= below_count; ++k) parts.push_back(melody + k);
  return parts;
}

// Distances in pitch steps: low is added to the melody's lowest pitch and high to its highest.
struct WindowOffsets {
  double low;
  double high;
};

// Window of a part relative to the melody's part, by part distance.
WindowOffsets window_offsets(std::ptrdiff_t d) {
  // Negative d means a part above the melody, and the windows below mirror those above. The
  // default serves d = 3, since voice_parts never yields the melody's own part.
  switch (d) {
    case -3:
      return {14, 24};
    case -2:
      return {8, 17};
    case -1:
      return {3, 10};
    case 1:
      return {-10, -3};
    case 2:
      return {-17, -8};
    default:
      return {-24, -14};
  }
}

// Tells which side of the melody a voice belongs on. For "both" the first voices go above, up to
// the given count; without a count that is voice 0 when there are at least two voices, and none
// for a single voice.
bool is_above_expected(const OracleInput& request, std::size_t voice_count, std::size_t voice_index) {
  if (request.placement == "both") {
    const double limit = request.aboveVoiceCount ? *request.aboveVoiceCount : (voice_count >= 2 ? 1.0 : 0.0);
    return static_cast<double>(voice_index) < limit;
  }
  return request.placement == "above";
}

}  // namespace

tsr::Result<tier3_types::Tier3Output> run_resolved_pipeline(const OracleInput& request,
                                                            const tier1_orchestrator::Tier1Result& tier1,
                                                            const std::optional<NeuralVoicingPredictions>& predictions,
                                                            const OracleGeneratorConfig& config,
                                                            stochastic_sampling::Draw& rng,
                                                            const std::function<double()>& clock) {
  // Only the simultaneous route receives config, so the refinement options do not reach the other
  // runners from here.
  const std::string_view route = oracle_route_policy::resolve_oracle_pipeline_route(request);
  if (route == "shell-fill") return run_shell_fill_pipeline(request, tier1, predictions, rng, clock);
  if (route == "counterpoint") return run_counterpoint_pipeline(request, tier1);
  if (route == "per-voice-viterbi") return run_per_voice_viterbi_pipeline(request, tier1, predictions, rng);
  if (route == "hybrid-multi-voice") return run_hybrid_multi_voice_pipeline(request, tier1, predictions, rng, clock);
  if (route == "sequential-multi-voice") {
    // A branch of its own, because an unmatched name would otherwise fall through to the
    // simultaneous route.
    return tsr::error("sequential-multi-voice route is dead code (no production profile enables it; plan \u00a72)");
  }
  return run_simultaneous_tier3_pipeline(request, tier1, predictions, config, rng, clock);
}

RouteResult run_simultaneous_tier3_pipeline(const OracleInput& request, const tier1_orchestrator::Tier1Result& tier1,
                                            const std::optional<NeuralVoicingPredictions>& predictions,
                                            const OracleGeneratorConfig& config, stochastic_sampling::Draw& rng,
                                            const Clock& clock) {
  std::vector<double> augmented =
      oracle_post_generation_finalizer::compute_oracle_augmented_scale(request.scalePitchClasses, tier1);
  const tier2_types::Tier2Input input = oracle_tier2_input_builder::build_oracle_tier2_input(request, tier1, predictions);
  // A failed voice generation leaves the function here with its error, before any tier-3 work
  // starts.
  TSR_TRY(tier2, generate_voices::generate_voices(input, rng, clock));

  tier3_types::Tier3Output result;
  if (config.skipRefinement) {
    // The passthrough skips the refining progress report and the chord-tone snap as well as the
    // refinement.
    result = oracle_post_generation_finalizer::create_oracle_tier2_to_tier3_passthrough(tier2, request.melodyPitches);
  } else {
    const double iterations =
        oracle_route_policy::get_configured_tier3_iterations(request, config.maxRefinementIterations);
    progress::report(progress::GenerateStage::Refining);
    tier3_types::PartialRefinementConfig refinement;
    refinement.maxIterations = iterations;
    // The style profile comes from the tier-2 input rather than from the request, so both tiers
    // work with the profile the input builder settled on.
    result = generate_refinement::generate_refinement(tier2, request.melodyPitches, tier1.harmonicSkeleton, refinement,
                                                      input.styleProfile, request.melodyNotes, request.placement,
                                                      clock);
    oracle_post_generation_finalizer::apply_oracle_chord_tone_snap_if_needed(result, request, tier1);
  }
  // Set after the branches because each of them assigns result as a whole and would overwrite it.
  result.augmentedScalePitchClasses = std::move(augmented);
  return result;
}

tier3_types::Tier3Output tier3_output(std::vector<tier2_types::HarmonyVoice> voices,
                                      std::vector<tier2_types::ChordState> chord_states,
                                      const std::vector<double>& melody_pitches,
                                      std::vector<double> augmented_scale_pitch_classes, double relaxation_level) {
  tier3_types::Tier3Output out;
  // Must come before the move on the next statement, which leaves voices without its contents. The
  // fixed metadata further down describes a result that went through no refinement: zero
  // iterations, converged, no fallback.
  out.qualityScore = quality_metrics::compute_quality_metrics(voices, melody_pitches, std::nullopt);
  out.voices = std::move(voices);
  out.chordStates = std::move(chord_states);
  out.augmentedScalePitchClasses = std::move(augmented_scale_pitch_classes);
  out.refinementIterations = 0;
  out.metadata.tier3Time = 0;
  out.metadata.repairIterations = 0;
  out.metadata.relaxationLevel = relaxation_level;
  out.metadata.converged = true;
  out.metadata.fallbackUsed = false;
  return out;
}

// Applies overrides by way of JSON: the profile is serialized, its members are replaced by key,
// and the merged object is read back. The input profile stays untouched.
tsr::Result<style_profiles::VoiceLeadingProfile> overlay_profile(const style_profiles::VoiceLeadingProfile& profile,
                                                                 const tsr::json::Value& overrides) {
  if (!overrides.is_object()) return tsr::error("profile deserializes");
  tsr::json::Value merged = style_profiles::serialize(profile);
  if (!merged.is_object()) return tsr::error("profile serializes");
  tsr::json::Object& members = merged.as_object();
  for (const tsr::json::Member& override_member : overrides.as_object()) {
    // Keys the profile does not know change nothing.
    if (!style_profiles::recognize_key<style_profiles::VoiceLeadingProfile>(override_member.first)) continue;
    auto existing = std::find_if(members.begin(), members.end(),
                                 [&](const tsr::json::Member& m) { return m.first == override_member.first; });
    // The value is replaced whole, so an override that is itself an object does not merge with the
    // old one. A known key absent from the serialized form is appended.
    if (existing != members.end()) {
      existing->second = override_member.second;
    } else {
      members.push_back(override_member);
    }
  }
  // Reading back is also the type check on the overrides: a known key with an unusable value fails
  // here, with the same text as overrides that are no object.
  auto read = style_profiles::deserialize<style_profiles::VoiceLeadingProfile>(merged);
  if (!read.ok()) return tsr::error("profile deserializes");
  return std::move(read).value();
}

// Narrows each voice's range to the window of the part it sings. Other presets, an unknown melody
// part and ranges beyond the mapped voices come back unchanged.
std::vector<tier2_types::VoiceRange> apply_four_part_satb_role_aware_voice_ranges(
    const OracleInput& request, const tier1_types::MelodyRangeAnalysis& melody_range,
    std::vector<tier2_types::VoiceRange> ranges) {
  const std::optional<std::size_t> melody = melody_part(request);
  if (request.preset != "four-part-satb" || !melody || ranges.empty()) return ranges;
  const std::vector<std::size_t> parts = voice_parts(request, *melody);
  const std::optional<std::size_t> published = output_adapter_range_policy::four_part_bass_part();
  // The published bass part takes precedence; the index derived from the request is used only when
  // nothing is published.
  const std::optional<std::size_t> bass_index = published ? published : four_part_bass_index(request);
  for (std::size_t i = 0; i < ranges.size() && i < parts.size(); ++i) {
    const std::ptrdiff_t d = static_cast<std::ptrdiff_t>(parts[i]) - static_cast<std::ptrdiff_t>(*melody);
    const WindowOffsets w = window_offsets(d);
    // The window is widened by 2 at both ends. With a soprano melody spanning 60 to 72, the alto
    // (d = 1) gets 60 - 10 - 2 = 48 up to 72 - 3 + 2 = 71, cut further by the incoming range.
    double lo = js_max(ranges[i].min, melody_range.min + w.low - 2);
    double hi = js_min(ranges[i].max, melody_range.max + w.high + 2);
    // Also catches windows that do not overlap, where hi - lo is negative. The range is rebuilt
    // around the midpoint: 60 to 63 has centre 61.5 and becomes 57 to 66.
    if (hi - lo < 8) {
      const double c = (lo + hi) / 2;
      lo = js_max(40, std::floor(c - 4));
      hi = js_min(84, std::ceil(c + 4));
    }
    // The clamps can cross: a centre of 90 gives lo 86 and hi 84. Such a voice keeps its incoming
    // range.
    if (lo >= hi) continue;
    // Caps the bass at 62 and lowers lo if needed to keep a span of at least 8: 58 to 70 becomes
    // 54 to 62. An empty bass_index equals no i, which turns the cap off.
    if (parts[i] == kBassPart && bass_index == i) {
      hi = js_min(hi, 62);
      lo = js_min(hi - 8, lo);
    }
    ranges[i] = tier2_types::VoiceRange{lo, hi};
  }
  return ranges;
}

// True when a pitch already forms an interval its preset allows for this voice, so the scale lock
// should leave it alone. It must lie on the voice's expected side of the melody; a unison never
// qualifies.
bool should_preserve_exact_interval_family_pitch_during_scale_lock(const OracleInput& request, std::size_t voice_count,
                                                                   std::size_t voice_index, std::size_t position,
                                                                   double pitch) {
  const std::string& preset = request.preset;
  if (!(preset == "simple-harmony-octaves-fifths" || preset == "simple-harmony-3rds" ||
        preset == "simple-harmony-6ths") ||
      !request.placement) {
    return false;
  }
  if (request.melodyPitches.empty()) return false;
  // Positions past the end of the melody are measured against its last pitch.
  const double melody =
      position < request.melodyPitches.size() ? request.melodyPitches[position] : request.melodyPitches.back();
  if (pitch == melody) return false;
  const bool expected_above = is_above_expected(request, voice_count, voice_index);
  if (!(expected_above ? pitch > melody : pitch < melody)) return false;
  // Rank is the voice's place among those on its own side, counted by index. With "both", three
  // voices and one above, voice 2 is rank 1 below. It stays -1 when voice_index is outside the
  // voice count.
  double rank = -1;
  double seen = 0;
  for (std::size_t k = 0; k < voice_count; ++k) {
    if (is_above_expected(request, voice_count, k) != expected_above) continue;
    if (k == voice_index) {
      rank = seen;
      break;
    }
    seen += 1;
  }
  const std::string_view side = expected_above ? "above" : "below";
  const double gap = std::fabs(pitch - melody);
  namespace contract = output_adapter_interval_family_contract;
  const auto gaps = contract::resolve_interval_family_role_absolute_gaps(
      preset, *request.placement, side, static_cast<double>(voice_count), rank, std::nullopt);
  // An exact distance is tried first; a miss still goes on to the octave-reduced classes, where a
  // gap of 19 counts as 7.
  if (gaps && std::find(gaps->begin(), gaps->end(), gap) != gaps->end()) return true;
  const auto classes = contract::resolve_interval_family_role_classes(
      preset, *request.placement, side, static_cast<double>(voice_count), rank, std::nullopt);
  if (!classes) return false;
  const double interval_class = jsmath::js_rem12(gap);
  return std::find(classes->begin(), classes->end(), interval_class) != classes->end();
}

std::optional<std::size_t> four_part_bass_index(const OracleInput& request) {
  if (request.preset != "four-part-satb") return std::nullopt;
  // Without stage options the process defaults apply, and they leave the switch off.
  if (!request.vl_stage || !request.vl_stage->fp_bass_cap) return std::nullopt;
  const std::optional<std::size_t> melody = melody_part(request);
  if (!melody) return std::nullopt;
  const std::vector<std::size_t> parts = voice_parts(request, *melody);
  // Every voice needs a part, and the last must be the bass. Parts below are appended nearest
  // first, so the bass can only come last: a soprano melody with three voices below gives {1, 2,
  // 3} and index 2. A bass melody gives none.
  if (parts.empty() || static_cast<double>(parts.size()) != request.voiceCount || parts.back() != kBassPart) {
    return std::nullopt;
  }
  return parts.size() - 1;
}

std::vector<post_generation_repair::RepairHarmonyVoice> repair_voices_snap_form(
    const std::vector<tier2_types::HarmonyVoice>& voices) {
  std::vector<post_generation_repair::RepairHarmonyVoice> out;
  out.reserve(voices.size());
  for (std::size_t i = 0; i < voices.size(); ++i) {
    post_generation_repair::RepairHarmonyVoice repair;
    repair.id = "voice-" + std::to_string(i);
    for (const tier2_types::VoiceNote& n : voices[i].notes) {
      types::Note note;
      note.pitch = n.pitch;
      note.start = n.start;
      note.duration = n.duration;
      note.velocity = 0.8;
      repair.notes.push_back(note);
    }
    out.push_back(std::move(repair));
  }
  return out;
}

void copy_back_pitches(std::vector<tier2_types::HarmonyVoice>& voices,
                       const std::vector<post_generation_repair::RepairHarmonyVoice>& repaired) {
  // Matched by position and not by id, so the repaired list must keep the order of voices and
  // notes or pitches land on the wrong notes.
  for (std::size_t i = 0; i < voices.size() && i < repaired.size(); ++i) {
    auto& notes = voices[i].notes;
    const auto& source = repaired[i].notes;
    for (std::size_t j = 0; j < notes.size() && j < source.size(); ++j) notes[j].pitch = source[j].pitch;
  }
}

}  // namespace harmony_core::engine::route_pipelines
