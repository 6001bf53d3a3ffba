/*
 * Writes counterpoint voices one at a time against the melody, then repairs harsh dissonances
 * across all of them and builds the tier-3 output. Each voice gets a register, is written and
 * repaired with the finished lines at hand, and then joins those lines, so earlier voices shape
 * later ones and the order matters. The lines feed the writer and the repair, while a parallel
 * list of voices becomes the output. Chord states come from the harmonic skeleton alone and do not
 * depend on the voices.
 */
#include "routes/route_pipelines_counterpoint.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "planning/chord_function_library.hpp"
#include "repair/post_generation_repair.hpp"
#include "request/work_count.hpp"
#include "routes/counterpoint_repair.hpp"
#include "routes/route_pipelines.hpp"
#include "routes/single_voice_generator.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::route_pipelines {

namespace {

using types::Note;

// ECMAScript Math.max / Math.min: a NaN argument gives NaN.
double js_max(double a, double b) { return std::isnan(a) || std::isnan(b) ? NAN : (a > b ? a : b); }
double js_min(double a, double b) { return std::isnan(a) || std::isnan(b) ? NAN : (a < b ? a : b); }

}  // namespace

// A single voice gets milder motion, leap and static-pitch penalties than several voices do. The
// two guards exclude each other: one needs a single voice below, the other exactly two voices
// above. For a single voice thirdSixthBonus keeps the default of its type.
counterpoint_types::CounterpointConfig counterpoint_route_config(double voice_count, std::string_view placement) {
  counterpoint_types::CounterpointConfig c;
  const bool one = voice_count == 1;
  c.contraryMotionBonus = one ? 15 : 25;
  c.obliqueMotionBonus = 10;
  c.parallelMotionPenalty = one ? -8 : -15;
  c.similarMotionPenalty = one ? -5 : -15;
  c.stepwiseBonus = one ? 12 : 18;
  c.largeLeapPenalty = one ? -15 : -35;
  c.strongBeatConsonanceBonus = 15;
  c.staticPitchPenalty = one ? -5 : -10;
  c.allowWeakBeatDissonance = true;
  if (!one) c.thirdSixthBonus = 20;
  c.enforcePrimaryBelowVerticalSonorityGuard = one && placement == "below";
  c.enforceCounterpoint2vAboveChordIdentityGuard = !one && voice_count == 2 && placement == "above";
  c.placement = std::string(placement);
  return c;
}

// Turns a voice's range into the register it is written in, aiming for a span of at least 14 with
// one or two voices. Three or more voices, and placements other than "above" or "below", keep the
// range as it is.
counterpoint_types::VoiceRange counterpoint_voice_register(const tier2_types::VoiceRange& range, double voice_count,
                                                           std::string_view placement, double voice_index) {
  const double lo = range.min;
  const double hi = range.max;
  if (voice_count == 1 && placement == "below") {
    const double l = js_max(40, lo - 4);
    double h = js_min(84, hi - 4);
    // Widens upward: 40 to 50 shifts to 40 to 46 and ends as 40 to 54. The ceiling of 84 still
    // wins, so a high range can stay narrower than 14.
    if (h - l < 14) h = js_min(84, l + 14);
    return {l, h};
  }
  if (voice_count == 1 && placement == "above") {
    double l = js_max(48, lo + 4);
    const double h = js_min(96, hi + 4);
    // The mirror case widens downward: 85 to 92 shifts to 89 to 96 and ends as 82 to 96. The floor
    // of 48 limits it.
    if (h - l < 14) l = js_max(48, h - 14);
    return {l, h};
  }
  if (voice_count == 2 && (placement == "above" || placement == "below")) {
    const bool first = voice_index == 0;
    // Each of the two voices has its own window, and voice 0 is the higher one for either
    // placement.
    const double wl = placement == "above" ? (first ? 60 : 55) : (first ? 48 : 36);
    const double wh = placement == "above" ? (first ? 79 : 74) : (first ? 67 : 55);
    const double h = js_min(wh, js_max(hi, wl + 14));
    // Fits the range into the window while leaving 14 below h. For voice 0 above with a range of
    // 70 to 80, h is 79, and lo is pulled down to 79 - 14 = 65.
    const double l = js_min(js_max(wl, js_min(lo, wh - 14)), h - 14);
    if (h - l < 14) return {wl, wh};
    return {l, h};
  }
  return {lo, hi};
}

RouteResult run_counterpoint_pipeline(const OracleInput& request, const tier1_orchestrator::Tier1Result& tier1) {
  std::vector<tier2_types::VoiceRange> ranges = tier2_types::calculate_dynamic_voice_ranges(
      tier1.melodyRange, request, request.placement, request.aboveVoiceCount, request.voiceCount);
  ranges = apply_four_part_satb_role_aware_voice_ranges(request, tier1.melodyRange, std::move(ranges));

  // A missing placement counts as "below" for the config, the registers and the repair, while the
  // range calculation above receives the request's optional unchanged.
  const std::string placement = request.placement.value_or("below");
  const double voice_count = request.voiceCount;
  const counterpoint_types::CounterpointConfig config = counterpoint_route_config(voice_count, placement);
  const double beam_width = request.styleProfile.voiceLeading.beamWidth.value_or(1);
  const std::vector<Note>& melody = request.melodyNotes;
  const auto& skeleton = tier1.harmonicSkeleton;

  std::vector<std::vector<Note>> lines;
  std::vector<tier2_types::HarmonyVoice> voices;
  // A voice count that is not finite writes no voice, like NaN.
  const double count = std::isfinite(voice_count) ? voice_count : 0;
  // An infinite count would never end this loop. A fractional one rounds up: 2.5 writes voices 0,
  // 1 and 2.
  for (double i = 0; i < count; i += 1) {
    // Checked inside the loop so that a request for zero voices succeeds without any range. Voices
    // beyond the list share its last range.
    if (ranges.empty()) return tsr::error("counterpoint route requires at least one voice range");
    const auto index = static_cast<std::size_t>(i);
    const tier2_types::VoiceRange& r = index < ranges.size() ? ranges[index] : ranges.back();
    const counterpoint_types::VoiceRange reg = counterpoint_voice_register(r, voice_count, placement, i);
    // The writer's beam weighs each melody note once for each line it keeps:
    // that work counts against the request's work budget before the voice is
    // written (time per note and line over the time of a unit, measured in
    // bench/, BM_LongMelodies), and a request past it is refused.
    const std::size_t lines_kept = std::clamp<std::size_t>(
        tsr::saturating_cast<std::size_t>(std::trunc(beam_width)), 1, single_voice_generator::kMaxCounterpointBeamWidth);
    if (!work_count::charge(melody.size() * lines_kept, 1200))
      return tsr::error(work_count::too_large_text(melody.size(), voice_count));
    auto written = single_voice_generator::generate_counterpoint_voice(
        melody, skeleton, reg, request.scalePitchClasses, beam_width, config, "4/4", lines, std::nullopt,
        std::nullopt);
    if (!written.ok()) return std::move(written).take_error();
    // Repaired before it joins lines, so the next voice is written against the pitches as repaired
    // here.
    std::vector<Note> line =
        counterpoint_repair::repair_counterpoint(melody, written.value(), request.scalePitchClasses, 3,
                                                 {reg.low, reg.high}, lines, placement);
    tier2_types::HarmonyVoice voice;
    voice.voiceIndex = i;
    // The output carries the assigned range r, not the register reg that writing and repair were
    // held to.
    voice.range = r;
    voice.notes.reserve(line.size());
    for (const Note& n : line) voice.notes.push_back({n.pitch, n.start, n.duration, true});
    // The move empties line, so the notes must be copied into voice first.
    lines.push_back(std::move(line));
    voices.push_back(std::move(voice));
  }

  if (!voices.empty()) {
    post_generation_repair::Voices repair;
    repair.reserve(voices.size());
    for (const auto& v : voices) {
      post_generation_repair::RepairHarmonyVoice rv;
      rv.id = "voice-" + std::to_string(tsr::saturating_cast<long long>(std::trunc(v.voiceIndex)));
      for (const auto& n : v.notes) rv.notes.push_back(Note{n.pitch, n.start, n.duration, 0.7, std::nullopt});
      repair.push_back(std::move(rv));
    }
    // Runs once all voices exist, so it can weigh them together. Only pitches are copied back,
    // matched by position; starts and durations stay as written.
    const post_generation_repair::Voices repaired =
        post_generation_repair::repair_harsh_dissonances(melody, repair, request.scalePitchClasses);
    for (std::size_t v = 0; v < voices.size() && v < repaired.size(); ++v)
      for (std::size_t j = 0; j < voices[v].notes.size() && j < repaired[v].notes.size(); ++j)
        voices[v].notes[j].pitch = repaired[v].notes[j].pitch;
  }

  std::vector<tier2_types::ChordState> chord_states;
  chord_states.reserve(skeleton.skeleton.size());
  static constexpr double kMajorTriad[] = {0, 4, 7};
  for (const auto& chord : skeleton.skeleton) {
    tier2_types::ChordState state;
    state.position = chord.position;
    state.chord = chord.chord;
    const auto intervals = chord_function_library::chord_intervals_checked(chord.chord);
    // A chord for which the library has no intervals is voiced as a major triad.
    const std::span<const double> list = intervals ? *intervals : std::span<const double>(kMajorTriad);
    // Intervals are added to the tonic and folded into the octave from 60, in list order and
    // unsorted: tonic 7 with 0, 4, 7 gives 67, 71, 62.
    for (const double iv : list) state.voicing.push_back(60 + jsmath::js_rem12(iv + skeleton.tonic));
    state.inversion = 0;
    chord_states.push_back(std::move(state));
  }

  tier3_types::Tier3Output out =
      tier3_output(std::move(voices), std::move(chord_states), request.melodyPitches, {}, 0);
  out.refinementIterations = 0;
  // tier3_output stored an empty list; clearing it marks the augmented scale as absent instead of
  // present but empty.
  out.augmentedScalePitchClasses = std::nullopt;
  return out;
}

}  // namespace harmony_core::engine::route_pipelines
