/*
 * Decides how a request is run: whether its voices are split around the melody, which tier-1
 * settings it gets, which pipeline route it takes and how tier 3 is reported. The rules are
 * ordered tests with early returns, so the first match wins and reordering them changes the
 * outcome. Requests are never modified; redistribution and configuration work on copies, while the
 * telemetry step writes into the output it is given.
 */
#include "routes/oracle_route_policy.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "planning/activity_semantics.hpp"
#include "request/defaults.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::oracle_route_policy {

namespace {

using tier1_orchestrator::Tier1Config;

// Shared by the route choice and the tier-3 mode test, which must agree on the exact text.
constexpr std::string_view kSimultaneousRoute = "simultaneous-viterbi-tier3";

// An absent or empty strategy counts as chord-based.
bool is_chord_based(const OracleInput& request) {
  const auto& strategy = request.styleProfile.voiceLeading.candidateStrategy;
  return !strategy || strategy->empty() || *strategy == "chord-based";
}

// An absent strategy matches no name here, not even "chord-based"; is_chord_based covers that
// default.
bool is_strategy(const OracleInput& request, std::string_view name) {
  const auto& strategy = request.styleProfile.voiceLeading.candidateStrategy;
  return strategy && *strategy == name;
}

// These presets are exempt from the sub-bass cap and from the matching rule for "both" placement.
bool keeps_own_low_register(std::string_view preset) {
  return preset == "add-richness" || preset == "quartal-voicings" || preset == "gospel-voicings";
}

// Lowest and highest melody pitch; a NaN pitch makes both NaN.
struct MelodyExtremes {
  // An empty melody leaves the infinities in place, so callers check for notes before doing
  // arithmetic on them.
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -std::numeric_limits<double>::infinity();
};

MelodyExtremes melody_extremes(const std::vector<types::Note>& notes) {
  MelodyExtremes e;
  for (const types::Note& n : notes) {
    // std::min and std::max would keep the earlier value and silently drop a NaN pitch, so it is
    // caught here and kept to the end. Every threshold test on the extremes is then false.
    if (std::isnan(n.pitch) || std::isnan(e.lowest)) {
      e.lowest = e.highest = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    e.lowest = std::min(e.lowest, n.pitch);
    e.highest = std::max(e.highest, n.pitch);
  }
  return e;
}

// The total voice count is unchanged: 4 voices with 3 above leave 1 for below.
SoftRedistributionResult redistributed(const OracleInput& request, double above) {
  SoftRedistributionResult result{request, above};
  result.input.placement = "both";
  result.input.aboveVoiceCount = above;
  return result;
}

// The largest number of notes that share one exact pitch.
std::size_t most_shared_pitch_count(const std::vector<types::Note>& notes) {
  std::vector<double> pitches;
  pitches.reserve(notes.size());
  for (const types::Note& n : notes) pitches.push_back(n.pitch);
  // Plain less-than is not a valid sort order when NaN is present, hence the comparison that puts
  // NaN last.
  std::stable_sort(pitches.begin(), pitches.end(), tsr::nan_last_less);
  std::size_t best = 0;
  for (std::size_t i = 0; i < pitches.size();) {
    // Each run of equal pitches is measured from its first element: 60, 62, 60, 64 sorts to 60,
    // 60, 62, 64 and gives 2. Starting at i + 1 guarantees progress even on NaN, which forms runs
    // of one.
    std::size_t j = i + 1;
    while (j < pitches.size() && pitches[j] == pitches[i]) ++j;
    best = std::max(best, j - i);
    i = j;
  }
  return best;
}

}  // namespace

// ---- Soft redistribution ----

bool should_apply_sub_bass_roughness_cap(const std::optional<std::string>& preset,
                                         const std::optional<std::string>& placement, double voice_count,
                                         const std::vector<types::Note>& melody_notes) {
  // Written as a negated equality, so a NaN count is rejected too.
  if (!(voice_count == 3)) return false;
  if (!placement || *placement != "below") return false;
  if (!preset || keeps_own_low_register(*preset)) return false;
  if (melody_notes.empty()) return false;
  return melody_extremes(melody_notes).lowest < 53;
}

// An empty second member in the result means the request came back unchanged; otherwise it holds
// the new count above.
SoftRedistributionResult apply_oracle_soft_redistribution(const OracleInput& request) {
  const double v = request.voiceCount;
  const std::string& preset = request.preset;
  const bool chord_based = is_chord_based(request);
  const bool has_melody = !request.melodyNotes.empty();
  const MelodyExtremes extremes = melody_extremes(request.melodyNotes);
  const auto placement_is = [&](std::string_view p) { return request.placement && *request.placement == p; };

  if (preset == "four-part-satb") return {request, std::nullopt};

  // Crowded top: the highest stacked voice would leave the keyboard's useful range.
  if (placement_is("above") && v >= 3 && chord_based) {
    // The top is estimated at 15 above the highest melody note. A melody peaking at 69 gives 84
    // and stays; 70 gives 85 and moves one voice below. Without notes, 75 exceeds neither limit.
    const double top = has_melody ? extremes.highest + 15 : 75;
    double limit = 84;
    if (preset == "basic-triads") limit = 108;
    if (preset == "quartal-voicings" && !defaults::switches::no_quartal_3v_above_stack()) limit = 108;
    if (top > limit) return redistributed(request, v - 1);
  }

  // This preset is exempt from the sub-bass cap, so it has its own lower threshold, and it applies
  // whatever the candidate strategy.
  if (preset == "gospel-voicings" && placement_is("below") && v == 3 && has_melody && extremes.lowest < 45)
    return redistributed(request, 2);

  const bool sub_bass_cap =
      should_apply_sub_bass_roughness_cap(preset, request.placement, v, request.melodyNotes);
  if (chord_based) {
    // The lower the melody, the less room beneath it: a lowest note of 40 puts 2 voices above and
    // 1 below, while 48 puts 1 above and 2 below.
    if (sub_bass_cap) return redistributed(request, extremes.lowest < 43 ? 2 : 1);
    // Here the request is already split, so only the count above changes.
    if (v == 3 && placement_is("both") && !keeps_own_low_register(preset) && has_melody && extremes.lowest < 53)
      return redistributed(request, 2);
  } else if (sub_bass_cap) {
    return redistributed(request, 1);
  }
  return {request, std::nullopt};
}

// ---- Tier-1 configuration ----

bool should_enable_oracle_scoped_planner_by_default(const OracleInput& request) {
  // The planner is a default only for two voices above the melody in melody-aligned mode; the
  // measurements below refine that choice by preset.
  if (request.skeletonMode != "melody-aligned" || !(request.voiceCount == 2) || !request.placement ||
      *request.placement != "above")
    return false;

  const std::vector<types::Note>& notes = request.melodyNotes;
  const std::size_t n = notes.size();
  std::size_t out_of_scale = 0;
  for (const types::Note& note : notes) {
    const double pc = jsmath::js_rem12(note.pitch);
    const auto& scale = request.scalePitchClasses;
    if (std::find(scale.begin(), scale.end(), pc) == scale.end()) ++out_of_scale;
  }
  // Share of notes outside the scale, 0 for an empty melody: 3 of 20 gives 0.15.
  const double o = n == 0 ? 0.0 : static_cast<double>(out_of_scale) / static_cast<double>(n);
  if (o > 0.35) return false;

  std::size_t leaps = 0;
  for (std::size_t i = 1; i < n; ++i) {
    // An interval of exactly 7 semitones already counts as a leap, in either direction.
    if (std::fabs(notes[i].pitch - notes[i - 1].pitch) >= 7) ++leaps;
  }
  // Divides by intervals, not notes: 2 leaps among 21 notes give 0.1.
  const double j = n <= 1 ? 0.0 : static_cast<double>(leaps) / static_cast<double>(n - 1);

  const std::string& preset = request.preset;
  // Refused only when a leaping melody also stays mostly in scale: leaps 0.15 with 0.1 out of
  // scale is refused, but 0.15 with 0.25 is accepted.
  if (preset == "quartal-voicings") return !(j > 0.1 && o < 0.2);
  if (preset == "gospel-voicings") return o <= 0.25 && j <= 0.1;
  if (preset == "smooth-pop-chords") {
    // Melodies shorter than 24 notes are accepted before the share of the most repeated pitch is
    // considered.
    if (n < 24) return true;
    const double f = static_cast<double>(most_shared_pitch_count(notes)) / static_cast<double>(n);
    if (f > 0.35) return false;
    // A narrow band where all conditions must hold: leaps 0.1, out of scale 0.12 and repeats 0.3
    // are refused, while leaps 0.13 with the same other values are accepted.
    if (j >= 0.09 && j <= 0.12 && o >= 0.1 && f >= 0.28) return false;
    return true;
  }
  return false;
}

// Most steps fill only fields the base left absent, so explicit settings win. The exceptions are
// the Picardy third, which can be forced on, and the activity override at the end.
Tier1Config resolve_oracle_tier1_config(const OracleInput& request, const std::optional<Tier1Config>& base) {
  Tier1Config config = base.value_or(Tier1Config{});
  const style_profiles::StyleProfile& profile = request.styleProfile;

  if (!config.plannerMode && should_enable_oracle_scoped_planner_by_default(request))
    config.plannerMode = "phrase-sequence-planner";

  // The override wins by being present, so an explicit false beats a true in the profile. The
  // result can only switch the setting on; false leaves the base value alone.
  const std::optional<bool> picardy =
      request.picardyThirdOverride ? request.picardyThirdOverride : profile.voiceLeading.picardyThird;
  if (picardy.value_or(false)) config.picardyThird = true;

  if (!config.useExtensions) {
    const std::string& preset = request.preset;
    if (preset == "close-harmony" || preset == "quartal-voicings" || preset == "gospel-voicings") {
      if (profile.tension.is_object()) {
        const tsr::json::Value* entry = profile.tension.find("useExtensions");
        // A missing or non-boolean entry leaves the field absent, unlike the other presets, which
        // get an explicit false.
        if (entry != nullptr && entry->is_bool()) config.useExtensions = entry->as_bool();
      }
    } else {
      config.useExtensions = false;
    }
  }

  // This strategy returns early, so the activity override never replaces its dense, one-beat chord
  // rate.
  if (is_strategy(request, "melodic-line")) {
    // Both substitution settings default to true only for two-voice minor counterpoint above the
    // melody, and to false for other melodic-line requests.
    const bool minor_counterpoint = request.preset == "counterpoint" && request.voiceCount == 2 &&
                                    request.placement && *request.placement == "above" && request.isMinor;
    if (!config.density) config.density = "dense";
    if (!config.beatsPerChord) config.beatsPerChord = 1;
    if (!config.penalizeAlternateRootImplication) config.penalizeAlternateRootImplication = minor_counterpoint;
    if (!config.useRealizationAwareSubstitutions) config.useRealizationAwareSubstitutions = minor_counterpoint;
    if (!config.realizationAwareSubstitutionIntensity) config.realizationAwareSubstitutionIntensity = "moderate";
    return config;
  }

  // The live-shaping presets take their chord rate from the shaping activity.
  if (const auto activity = activity_semantics::resolve_activity_tier1_override(
          request.preset, resolve_advanced_shaping_intent::shared_of(request.advancedShaping)))
    activity->apply_to(config);
  return config;
}

// ---- Route choice ----

std::string_view resolve_oracle_pipeline_route(const OracleInput& request) {
  const style_profiles::VoiceLeadingProfile& vl = request.styleProfile.voiceLeading;
  const double v = request.voiceCount;
  const bool chord_based = is_chord_based(request);
  const bool counterpoint = vl.useSingleVoiceCounterpoint.value_or(false);

  // These strategies decide the route before any profile flag or voice count is looked at.
  if (is_strategy(request, "pedal-voice") || is_strategy(request, "diatonic-interval")) return "per-voice-viterbi";
  // Tested before the hybrid rule because a request with three or more voices can satisfy both.
  if (chord_based && vl.useShellFillAt3v.value_or(false) && v >= 3) return "shell-fill";
  if (chord_based && !counterpoint) {
    // Two chord-based voices need no flag, but three or more need one: with none set they fall
    // through, and with allowParallelPerfects they go hybrid.
    if (v == 2) return "hybrid-multi-voice";
    if (v >= 3 && (vl.useHybridAt3v.value_or(false) || vl.allowParallelPerfects)) return "hybrid-multi-voice";
  }
  if (v >= 2 && vl.usePerVoiceViterbi.value_or(false)) return "per-voice-viterbi";
  if (v >= 2 && vl.useSequentialMultiVoice.value_or(false)) return "sequential-multi-voice";
  // Reached after the multi-voice rules, so with two or more voices their flags take precedence
  // over counterpoint.
  if (counterpoint) return "counterpoint";
  return kSimultaneousRoute;
}

// Zero iterations on the simultaneous route still means a repair pass; other routes and skipped
// refinement report "not-run".
std::string_view resolve_oracle_tier3_execution_mode(std::string_view route, bool skip_refinement,
                                                     double configured_iterations) {
  if (route != kSimultaneousRoute || skip_refinement) return "not-run";
  return configured_iterations > 0 ? "iterative-refinement" : "repair-only";
}

// The names must match those produced by the mode function, since anything else maps to "none".
std::string_view resolve_oracle_tier3_execution_role(std::string_view mode) {
  if (mode == "iterative-refinement") return "tier3b-soft-refinement";
  if (mode == "repair-only") return "tier3a-deterministic-repair";
  return "none";
}

// The fixed count applies even when 0 is configured, which turns repair-only into iterative
// refinement if the result is passed to the mode function.
double get_configured_tier3_iterations(const OracleInput& request, double configured_iterations) {
  return request.preset == "quartal-voicings" ? 5.0 : configured_iterations;
}

// ---- Runtime telemetry ----

void annotate_oracle_runtime_telemetry(tier3_types::Tier3Output& output, const tier1_orchestrator::Tier1Result& tier1,
                                       std::string_view route, double configured_iterations, bool skip_refinement) {
  tier3_types::Tier3Metadata& meta = output.metadata;
  const std::string_view mode = resolve_oracle_tier3_execution_mode(route, skip_refinement, configured_iterations);
  // The views are copied into strings so that the metadata owns its text.
  meta.resolvedRoute = std::string(route);
  meta.tier3Mode = std::string(mode);
  meta.tier3Role = std::string(resolve_oracle_tier3_execution_role(mode));
  // Stored as passed in, even when the mode is "not-run", so it does not show how many iterations
  // took place.
  meta.configuredMaxIterations = configured_iterations;
  const tier1_orchestrator::Tier1PlanningTelemetry& planning = tier1.planning;
  meta.plannerMode = planning.plannerMode;
  meta.phraseDetectionMethod = planning.phraseDetectionMethod;
  meta.phraseModelLoaded = planning.phraseModelLoaded;
  meta.phraseDetectionConfidence = planning.phraseDetectionConfidence;
  meta.plannerDiagnostics = tsr::json::Value::from_map(planning.plannerDiagnostics);
}

}  // namespace harmony_core::engine::oracle_route_policy
