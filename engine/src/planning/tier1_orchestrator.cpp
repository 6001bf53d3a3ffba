/*
 * Turns a request, its settings and already detected phrases into one planning result. Cadences
 * are planned first because the phrase-based skeleton and the final cadence read them; one of two
 * generators then builds the chord skeleton, and later passes edit that same list in place. Only
 * after those edits are the applied plan published and the chords counted for the telemetry. The
 * tension curve, register zones and melody range come from the melody and do not depend on the
 * chords. Pinned chords are applied by a separate function that the pipeline does not call.
 */
#include "planning/tier1_orchestrator.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "harmony_core/jsmath.hpp"
#include "planning/chord_function_library.hpp"
#include "planning/harmonic_skeleton_ending.hpp"
#include "planning/harmonic_skeleton_generators.hpp"
#include "planning/harmonic_skeleton_tune_bass.hpp"
#include "planning/melody_analysis.hpp"
#include "planning/tension_curve.hpp"
#include "request/input_adapter.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::tier1_orchestrator {

// An empty melody gets a fixed range of 60 to 72, which also keeps the front, back and octave
// lookups below on non-empty lists.
tier1_types::MelodyRangeAnalysis analyze_melody_range(std::span<const types::Note> melody) {
  if (melody.empty()) return {60, 72, 66, 12, 4};

  std::vector<double> sorted;
  sorted.reserve(melody.size());
  for (const types::Note& n : melody) sorted.push_back(n.pitch);
  // Sorts a copy of the pitches, because the octave count below needs the melody's own order.
  tsr::stable_sort_by_key_nan_last(sorted, [](double v) { return v; });

  tier1_types::MelodyRangeAnalysis range;
  range.min = sorted.front();
  range.max = sorted.back();
  range.span = range.max - range.min;
  const std::size_t mid = sorted.size() / 2;
  // An even count averages the two middle pitches and rounds down: 60 and 63 give 61, not 61.5.
  range.median = sorted.size() % 2 == 1 ? sorted[mid] : std::floor((sorted[mid - 1] + sorted[mid]) / 2);

  // Notes per octave, octaves in order of first appearance; the first of
  // equal counts wins.
  std::vector<std::pair<double, std::size_t>> octaves;
  for (const types::Note& n : melody) {
    // Pitch 60 falls in octave 4 and 59 in octave 3.
    const double octave = std::floor(n.pitch / 12) - 1;
    bool counted = false;
    for (auto& [o, count] : octaves) {
      if (o == octave) {
        ++count;
        counted = true;
        break;
      }
    }
    if (!counted) octaves.emplace_back(octave, 1);
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < octaves.size(); ++i) {
    if (octaves[i].second > octaves[best].second) best = i;
  }
  range.centerOctave = octaves[best].first;
  return range;
}

// Treats the whole melody as a single phrase, with the same bell centre and width as the phrase
// curve but its own levels, no intensity scaling and no relaxed ending. For jazz over 20 beats,
// beat 13 is at 0.65 of the length and reaches the high level, 0.9.
std::vector<double> compute_default_tension_curve(std::string_view style, double total_length) {
  double low = 0.2;
  double high = 0.5;
  if (style == "jazz") {
    low = 0.3;
    high = 0.9;
  } else if (style == "gospel") {
    low = 0.4;
    high = 0.9;
  } else if (style == "classical") {
    low = 0.1;
    high = 0.7;
  }

  std::vector<double> curve;
  // Written as a negation so that a NaN length also gives an empty curve.
  if (!(total_length > 0)) return curve;
  for (double t = 0; t < total_length; t += 1) {
    const double e = (t / total_length - 0.65) / 0.3;
    curve.push_back(tension_curve::clamp_tension(jsmath::js_exp(-(e * e)) * (high - low) + low));
  }
  return curve;
}

namespace {

namespace hs = harmonic_skeleton;
using input_adapter::OracleInput;

constexpr std::string_view kGreedy = "greedy-local-fill";
constexpr std::string_view kPlanner = "phrase-sequence-planner";

bool is_true(const std::optional<bool>& flag) { return flag.value_or(false); }

bool records_final_note_chord(std::string_view preset) {
  return preset == "basic-triads" || preset == "close-harmony" || preset == "four-part-satb" ||
         preset == "gospel-voicings" || preset == "quartal-voicings" || preset == "smooth-pop-chords";
}

// Settings for the phrase-based generator. An unset density or planner mode is filled in here,
// whereas melody_aligned_config hands both on as they are.
hs::SkeletonGenerationConfig segment_config(const Tier1Config& config) {
  hs::SkeletonGenerationConfig out;
  out.density = config.density.value_or("normal");
  out.beatsPerChord = config.beatsPerChord;
  out.useExtensions = config.useExtensions;
  out.picardyThird = config.picardyThird;
  out.plannerMode = config.plannerMode.value_or(std::string(kGreedy));
  out.penalizeAlternateRootImplication = config.penalizeAlternateRootImplication;
  out.useRealizationAwareSubstitutions = config.useRealizationAwareSubstitutions;
  out.realizationAwareSubstitutionIntensity = config.realizationAwareSubstitutionIntensity;
  return out;
}

// The configuration of the melody-aligned generator and (without the
// final-note chord) of the tune-bass pass.
hs::SkeletonGenerationConfig melody_aligned_config(const OracleInput& request, const Tier1Config& config,
                                                   const std::vector<cadence_detector::PhraseBoundary>& phrases,
                                                   bool for_generator) {
  hs::SkeletonGenerationConfig out;
  out.density = config.density;
  out.beatsPerChord = config.beatsPerChord;
  out.meter = request.meter;
  out.useExtensions = config.useExtensions;
  out.plannerMode = config.plannerMode;
  out.penalizeAlternateRootImplication = config.penalizeAlternateRootImplication;
  out.heldChordRhythm = request.heldChordRhythm;
  out.harmonicPace = request.harmonicPace;
  out.comeHome = request.comeHome;
  // Left at its default for the tune-bass pass, so only the generator is told to record the final
  // note's chord.
  if (for_generator) out.finalNoteChord = records_final_note_chord(request.preset);
  out.phrases = phrases;
  out.metricalOnsetGuard = request.preset == "basic-triads";
  out.appliedDominants = request.preset == "basic-triads";
  return out;
}

// Whether the lane mode lets the placement and voice count through.
bool placement_allows(const OracleInput& request) {
  // Rounds halves away from zero, so 1.5 counts as two voices; the saturating cast keeps a huge
  // count within the integer range.
  const std::int64_t voices = tsr::saturating_cast<std::int64_t>(std::round(request.voiceCount));
  const bool above = request.placement == "above";
  // An unset mode matches none of the names below and so falls through to the last return, which
  // asks only for placement "above".
  const std::string_view mode = request.lane_mode ? std::string_view(*request.lane_mode) : std::string_view();
  if (mode == "two-plus") return above && voices >= 2;
  // Only the pairing of basic-triads with exactly two voices is shut out; basic-triads with three
  // voices still passes.
  if (mode == "two-plus-no-fc2") return above && voices >= 2 && !(request.preset == "basic-triads" && voices == 2);
  // Adds one case to "above": a single basic-triads voice placed on both sides.
  if (mode == "extended")
    return above || (request.preset == "basic-triads" && voices == 1 && request.placement == "both");
  return above;
}

}  // namespace

// Judges the request's lane, preset and placement only. The pipeline also requires the
// melody-aligned mode before it runs the pass.
bool tune_bass_pass_applies(const OracleInput& request) {
  return input_adapter::lane_on(request.tune_bass_lane) &&
         (request.preset == "four-part-satb" || request.preset == "basic-triads") && placement_allows(request);
}

Tier1PlanningTelemetry build_planning_telemetry(std::string_view planner_mode, std::string_view detection_method,
                                                bool model_loaded, double confidence, std::size_t phrase_count,
                                                std::size_t cadence_count, std::size_t skeleton_chord_count,
                                                std::size_t tension_point_count, bool used_melody_aligned_skeleton,
                                                bool used_neural_proposals) {
  Tier1PlanningTelemetry telemetry;
  telemetry.plannerMode = std::string(planner_mode);
  telemetry.phraseDetectionMethod = std::string(detection_method);
  telemetry.phraseModelLoaded = model_loaded;
  telemetry.phraseDetectionConfidence = confidence;
  // Counts are stored as unsigned 64-bit values, so size_t needs no narrowing.
  const auto count = [](std::size_t n) { return tsr::json::Value(static_cast<std::uint64_t>(n)); };
  telemetry.plannerDiagnostics = {
      {"phraseCount", count(phrase_count)},
      {"cadenceCount", count(cadence_count)},
      {"skeletonChordCount", count(skeleton_chord_count)},
      {"tensionPointCount", count(tension_point_count)},
      {"usedMelodyAlignedSkeleton", tsr::json::Value(used_melody_aligned_skeleton)},
      {"usedNeuralProposals", tsr::json::Value(used_neural_proposals)},
  };
  return telemetry;
}

// Each pin overwrites the last chord at or before its position and adds none. With chords at 0, 4
// and 8, a pin at 6 changes the chord at 4; a pin before the first chord is skipped. When two pins
// reach the same chord, the later one in the list wins. Positions stay untouched, so the order
// tested once up front holds for every pin.
void apply_user_pinned_chords(std::vector<hs::SkeletonChord>& chords,
                              std::span<const hs::PinnedSkeletonChord> pins) {
  // A plan in time order (every plan the generators make) finds each pin's
  // chord by binary search, so many pins over a long plan stay cheap; any
  // other order is searched from the end, chord by chord.
  const bool in_order =
      std::all_of(chords.begin(), chords.end(), [](const hs::SkeletonChord& c) { return !std::isnan(c.position); }) &&
      std::is_sorted(chords.begin(), chords.end(),
                     [](const hs::SkeletonChord& a, const hs::SkeletonChord& b) { return a.position < b.position; });
  const auto last_at_or_before = [&](double position) -> hs::SkeletonChord* {
    if (in_order) {
      // upper_bound would run to the end on NaN and pick the last chord. The backward search finds
      // nothing for NaN, so this keeps both paths alike.
      if (std::isnan(position)) return nullptr;
      // Finds the first chord strictly after the position; the one before it is the match. Among
      // chords at equal positions that is the last, as in the backward search.
      const auto after = std::upper_bound(chords.begin(), chords.end(), position,
                                          [](double p, const hs::SkeletonChord& c) { return p < c.position; });
      return after == chords.begin() ? nullptr : &*std::prev(after);
    }
    for (std::size_t i = chords.size(); i-- > 0;) {
      if (chords[i].position <= position) return &chords[i];
    }
    return nullptr;
  };
  for (const hs::PinnedSkeletonChord& pin : pins) {
    hs::SkeletonChord* chord = last_at_or_before(pin.position);
    if (chord == nullptr) continue;
    chord->chord = pin.chord;
    chord->function = std::string(chord_function_library::get_harmonic_function(pin.chord));
    // The lock, the full fit and the "root" tone are set outright; no melody note is consulted.
    chord->isLocked = true;
    chord->melodyFit = 1.0;
    chord->melodyChordTone = "root";
  }
}

Tier1Result run_tier1_pipeline_recorded(const OracleInput& request, const Tier1Config& config,
                                        std::vector<cadence_detector::PhraseBoundary> phrases,
                                        const RecordedPhraseDetection& detection) {
  const std::vector<types::Note>& melody = request.melodyNotes;
  const std::vector<double>& scale = request.scalePitchClasses;
  const std::string planner_mode = config.plannerMode.value_or(std::string(kGreedy));

  Tier1Result result;
  result.cadences = cadence_detector::plan_cadences(melody, phrases, scale);

  const bool melody_aligned = request.skeletonMode == "melody-aligned";
  if (melody_aligned) {
    result.harmonicSkeleton =
        hs::generate_melody_aligned_skeleton(melody, scale, melody_aligned_config(request, config, phrases, true));
  } else {
    result.harmonicSkeleton =
        hs::generate_harmonic_skeleton(melody, phrases, result.cadences, scale, segment_config(config));
  }
  // A reference into the result, so the passes below change the returned skeleton directly.
  std::vector<hs::SkeletonChord>& chords = result.harmonicSkeleton.skeleton;

  const bool tune_bass = melody_aligned && tune_bass_pass_applies(request);
  std::vector<hs::SkeletonChord> reference;
  // Copied before the final cadence is resolved, so the tune-bass pass can compare the edited
  // chords with the plan as generated.
  if (tune_bass) reference = chords;

  hs::resolve_final_cadence(chords, melody, scale, result.cadences.isMinor, request.preset == "pedal-bass",
                            is_true(config.useExtensions));

  if (tune_bass) {
    // Allowing tune crossing turns the opening tonic off even when its lane is on.
    const bool opening_tonic = input_adapter::lane_on(request.tune_bass_tonic) && !is_true(request.tuneCrossingAllowed);
    hs::apply_tune_bass_six_four_with(chords, melody, scale, melody_aligned_config(request, config, phrases, false),
                                      std::span<const hs::SkeletonChord>(reference),
                                      input_adapter::lane_on(request.tune_bass_dominants),
                                      input_adapter::lane_on(request.tune_bass_opening), opening_tonic);
  }

  // Built after the cadence and tune-bass passes so that it holds their chords. The publish call
  // runs on every request, with an empty optional when the conditions fail.
  std::optional<hs::AppliedPlan> plan;
  if (melody_aligned && request.preset == "basic-triads" && hs::applied_dominants_enabled()) {
    plan.emplace();
    for (const hs::SkeletonChord& chord : chords) plan->push_back({chord.position, chord.chord});
  }
  hs::publish_applied_plan(std::move(plan));

  // Without phrases the single-bell curve stands in. Otherwise no intensity is passed, so the
  // factor is 0.75.
  result.tensionCurve =
      phrases.empty()
          ? compute_default_tension_curve(request.style, tension_curve::melody_total_length(melody))
          : tension_curve::compute_tension_curve(melody, phrases, request.style);
  result.registerZones = melody_analysis::compute_register_zones(melody);
  result.chromaticRatio = melody_analysis::compute_chromatic_ratio(melody, scale);
  result.melodyRange = analyze_melody_range(melody);

  result.planning = build_planning_telemetry(planner_mode, detection.method, detection.modelLoaded,
                                             detection.confidence, phrases.size(), result.cadences.cadences.size(),
                                             chords.size(), result.tensionCurve.size(), false, false);
  if (melody_aligned) {
    // Replaces the mode set above: the phrase planner keeps its name, while any other mode,
    // including an unset one, is reported as "melody-aligned-skeleton".
    result.planning.plannerMode = config.plannerMode == kPlanner ? std::string(kPlanner) : "melody-aligned-skeleton";
    result.planning.plannerDiagnostics["usedMelodyAlignedSkeleton"] = tsr::json::Value(true);
  }
  // Moved only here, because the generators, the tension curve and the phrase count above still
  // read the list.
  result.phrases = std::move(phrases);
  return result;
}

}  // namespace harmony_core::engine::tier1_orchestrator
