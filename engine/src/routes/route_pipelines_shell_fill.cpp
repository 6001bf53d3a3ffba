// The shell-fill route: an outer pair generated as whole voicings, one fill
// voice generated voice by voice inside the window the pair leaves, then the
// finishing sequence of repairs and guards on the three voices.

#include "routes/route_pipelines_shell_fill.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "request/progress.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/defaults.hpp"
#include "routes/oracle_post_generation_finalizer.hpp"
#include "routes/oracle_tier2_input_builder.hpp"
#include "routes/route_pipelines.hpp"
#include "routes/route_pipelines_internal.hpp"
#include "tessiro/numeric.hpp"
#include "voicing/generate_voices.hpp"
#include "voicing/per_voice_viterbi.hpp"

namespace harmony_core::engine::route_pipelines {

namespace repair = post_generation_repair;
using tier2_types::HarmonyVoice;
using tier2_types::VoiceRange;

namespace shell_fill {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives NaN when either side is NaN. Plain `std::max` and `std::min` depend on argument order
// there: `std::max(5, NaN)` is 5, but `std::max(NaN, 5)` is NaN.
double js_max(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : std::max(a, b); }
double js_min(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : std::min(a, b); }

// Takes the list by value because it sorts it. An even count gives the upper of the two middle
// values, so 60, 62, 64, 67 gives 64; an empty list gives NaN.
double median(std::vector<double> p) {
  if (p.empty()) return kNaN;
  tsr::stable_sort_by_key_nan_last(p, [](double x) { return x; });
  return p[p.size() / 2];
}

// Matches melody and voice by note index, not by time. Past the end of the melody its last pitch
// is held, so there is no value only when the melody is empty.
std::optional<double> melody_at(const std::vector<double>& melody, std::size_t j) {
  if (melody.empty()) return std::nullopt;
  return j < melody.size() ? melody[j] : melody.back();
}

// The note count that every voice reaches, used as the bound wherever voices are compared at the
// same index.
std::size_t shortest(const std::vector<HarmonyVoice>& voices) {
  std::size_t n = voices.empty() ? 0 : voices.front().notes.size();
  for (const auto& v : voices) n = std::min(n, v.notes.size());
  return n;
}

bool in_scale(double p, const std::vector<double>& scale) { return internal::in_scale(p, scale); }

}  // namespace

// Cuts the lower range to five semitones above the bottom of the upper one, or to ten semitones of
// width if that leaves less. With first.min 60 a last range of 48 to 72 ends at 65; one of 58 to
// 72 would keep only 7, so it ends at 68. A range that already ends at or below the cap is left
// alone, however narrow.
std::vector<VoiceRange> shell_ranges(const VoiceRange& first, const VoiceRange& last) {
  VoiceRange b = last;
  if (last.max > first.min + 5) b.max = (first.min + 5) - last.min < 10 ? last.min + 10 : first.min + 5;
  return {first, b};
}

// Spans from two below the lowest pitch of `b` to two above the highest of `a`, held within 40 to
// 84. If that is wider than 18, it takes nine semitones either side of the midpoint of the two
// medians. With `a` from 70 to 76 (median 72) and `b` from 50 to 55 (median 52), 48 to 78 is too
// wide, so the window is 53 to 71.
VoiceRange fill_window(const std::vector<double>& a, const std::vector<double>& b) {
  double lo = std::numeric_limits<double>::infinity();
  for (const double p : b) lo = js_min(lo, p);
  lo -= 2;
  double hi = -std::numeric_limits<double>::infinity();
  for (const double p : a) hi = js_max(hi, p);
  hi += 2;
  const double mid = jsmath::js_round((median(a) + median(b)) / 2);
  lo = js_max(lo, 40);
  hi = js_min(hi, 84);
  if (hi - lo <= 18) return {lo, hi};
  return {js_max(mid - 9, 40), js_min(mid + 9, 84)};
}

// Voices with an index below `above` belong over the melody, the rest under it. Moves are whole
// octaves, which keep the pitch class, and a pitch equal to the melody moves as well: under a
// melody of 72, an upper voice at 62 goes to 74. A move past 96 or 40 is not made, so a voice can
// stay on the other side: 86 against a melody of 95 stays, as 98 is too high.
void place_on_melody_side(std::vector<HarmonyVoice>& voices, const std::vector<double>& melody, double above) {
  for (std::size_t i = 0; i < voices.size(); ++i) {
    const double index = static_cast<double>(i);
    for (std::size_t j = 0; j < voices[i].notes.size(); ++j) {
      const auto m = melody_at(melody, j);
      if (!m) continue;
      double& p = voices[i].notes[j].pitch;
      if (above > index && *m >= p) {
        while (*m >= p && p + 12 <= 96) p += 12;
      } else if (above <= index && *m <= p) {
        while (*m <= p && p - 12 >= 40) p -= 12;
      }
    }
  }
}

void separate_unisons(std::vector<HarmonyVoice>& voices, const std::vector<double>& melody, double above) {
  if (voices.size() < 3) return;
  // Tries the octave that keeps the voice on its melody side first, then down, then up, and
  // returns the pitch unchanged when neither fits within 40 to 96.
  const auto move = [&](double p, double i, std::optional<double> m) {
    if (above > i && p + 12 <= 96 && (!m || p + 12 > *m)) return p + 12;
    if (p - 12 >= 40) return p - 12;
    if (p + 12 <= 96) return p + 12;
    return p;
  };
  for (std::size_t j = 0; j < shortest(voices); ++j) {
    const auto m = melody_at(melody, j);
    double& a = voices[0].notes[j].pitch;
    double& f = voices[1].notes[j].pitch;
    double& b = voices[2].notes[j].pitch;
    // Voice 0 is never moved. The fill is settled before the last voice, whose final test
    // therefore sees the fill's new pitch: with no voices above, 65, 65, 53 first becomes 65, 53,
    // 53 and then 65, 53, 41.
    if (a == f) f = move(f, 1, m);
    if (a == b) b = move(b, 2, m);
    if (f == b) b = move(b, 2, m);
  }
}

// Copies the pitches by voice, then note. Take it before a repair, since the two functions below
// measure movement against it.
Pitches snapshot(const std::vector<HarmonyVoice>& voices) {
  Pitches out;
  for (const auto& v : voices) {
    std::vector<double> row;
    for (const auto& n : v.notes) row.push_back(n.pitch);
    out.push_back(std::move(row));
  }
  return out;
}

void tolerant_copy_back(std::vector<HarmonyVoice>& voices, const repair::Voices& repaired, const Pitches& before) {
  for (std::size_t i = 0; i < voices.size() && i < repaired.size() && i < before.size(); ++i) {
    for (std::size_t j = 0; j < voices[i].notes.size() && j < repaired[i].notes.size() && j < before[i].size();
         ++j) {
      const double returned = repaired[i].notes[j].pitch;
      // Accepts a repair only within four semitones of the snapshot: from 60, a returned 64 is
      // taken and 65 is dropped, leaving the voice's current pitch. A NaN result fails the
      // comparison and is dropped too.
      if (std::abs(returned - before[i][j]) <= 4) voices[i].notes[j].pitch = returned;
    }
  }
}

// Undoes repairs that pulled two voices more than 24 semitones apart. If 70, 60, 48 became 74, 60,
// 48, the outer gap is 26, and voice 0, which moved further, returns to 70. A gap that was already
// there in the snapshot is not narrowed.
void wide_gap_restore(std::vector<HarmonyVoice>& voices, const Pitches& before) {
  if (voices.size() < 3 || before.size() < 3) return;
  constexpr std::size_t kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (std::size_t j = 0; j < shortest(voices); ++j) {
    if (j >= before[0].size() || j >= before[1].size() || j >= before[2].size()) break;
    // Restoring one voice can widen its gap to another, so the pairs are checked again. The limit
    // of three passes ends the loop when a gap cannot be closed.
    for (int pass = 0; pass < 3; ++pass) {
      bool wide = false;
      for (const auto& pair : kPairs) {
        const std::size_t i = pair[0];
        const std::size_t k = pair[1];
        const double pi = voices[i].notes[j].pitch;
        const double pk = voices[k].notes[j].pitch;
        if (!(std::abs(pi - pk) > 24)) continue;
        wide = true;
        // On equal movement the first voice of the pair is the one restored.
        const std::size_t moved = std::abs(pi - before[i][j]) >= std::abs(pk - before[k][j]) ? i : k;
        const double c = before[moved][j];
        bool doubles = false;
        for (std::size_t o = 0; o < 3; ++o) {
          if (o != moved && voices[o].notes[j].pitch == c) doubles = true;
        }
        // The old pitch is not restored if another voice now holds exactly that pitch; an octave
        // apart does not count as doubling.
        if (!doubles) voices[moved].notes[j].pitch = c;
      }
      if (!wide) break;
    }
  }
}

void widen_semitones(std::vector<HarmonyVoice>& voices, const std::vector<double>& scale) {
  if (voices.size() < 3) return;
  // Looks for the first scale pitch two to eight semitones above the lower note, and falls back to
  // a whole tone. In C major, 65 over 64 skips 66 and becomes 67.
  const auto widened = [&](double lower) {
    for (double k = 2; k <= 8; k += 1) {
      if (in_scale(lower + k, scale)) return lower + k;
    }
    return lower + 2;
  };
  for (std::size_t j = 0; j < shortest(voices); ++j) {
    double& a = voices[0].notes[j].pitch;
    double& f = voices[1].notes[j].pitch;
    const double b = voices[2].notes[j].pitch;
    // Only a gap strictly between zero and two counts, so unisons and crossed voices pass through.
    // The upper note of the pair is the one that moves.
    if (0 < a - f && a - f < 2) a = widened(f);
    if (0 < f - b && f - b < 2) f = widened(b);
  }
}

}  // namespace shell_fill

namespace {

// Post-processing, scale lock, semitone widening, harsh-dissonance repair
// and the preset chain on the three working voices.
void finish_shell_fill(std::vector<HarmonyVoice>& voices, const OracleInput& request,
                       const tier1_orchestrator::Tier1Result& tier1, const std::vector<double>& augmented) {
  const std::string placement = request.placement.value_or("below");
  const auto chord_tones = internal::chord_tone_config(request, tier1);
  const auto& melody = request.melodyNotes;

  progress::report(progress::GenerateStage::Refining);
  repair::PostProcessConfig config;
  config.voiceLeading = request.styleProfile.voiceLeading;
  config.dropVoicing = "close";
  config.aboveVoiceCount = request.aboveVoiceCount;
  config.chordToneSnap = chord_tones;
  // Taken before post-processing, as the reference for both the four-semitone limit and the gap
  // restore.
  const shell_fill::Pitches s1 = shell_fill::snapshot(voices);
  const repair::Voices post = repair::post_process_voices(melody, internal::route_repair_voices(voices), placement,
                                                          repair::PostProcessConfigArg{config}, augmented);
  shell_fill::tolerant_copy_back(voices, post, s1);
  shell_fill::wide_gap_restore(voices, s1);

  if (request.scaleLock && !augmented.empty() && internal::scale_lock_pass(voices, request, augmented)) {
    // Taken after the scale lock has changed the voices. With the earlier snapshot, the gap
    // restore could bring back pitches that the lock had just moved into the scale.
    const shell_fill::Pitches s2 = shell_fill::snapshot(voices);
    const repair::Voices cr = repair::repair_voice_crossings_impl(
        melody, internal::route_repair_voices(voices), placement, request.aboveVoiceCount, std::nullopt, 96);
    shell_fill::tolerant_copy_back(voices, cr, s2);
    shell_fill::wide_gap_restore(voices, s2);
  }
  shell_fill::widen_semitones(voices, augmented);
  // From here on repaired pitches are copied back without the four-semitone limit.
  copy_back_pitches(
      voices, repair::repair_harsh_dissonances(melody, internal::route_repair_voices(voices), augmented));

  if (chord_tones) {
    const auto& c = *chord_tones;
    // The whole preset chain works on this one list, so `voices` stays as it was until the
    // copy-back at the end.
    repair::Voices list = repair_voices_snap_form(voices);
    list = repair::snap_to_chord_tones_impl(melody, list, c, request.aboveVoiceCount, 96, placement);
    list = repair::repair_unisons_impl(melody, list, c, request.aboveVoiceCount, 96, placement);
    list = repair::repair_melody_tritones(melody, list, c, request.aboveVoiceCount, placement);
    list = repair::repair_exposed_major_seconds(melody, list, c, request.aboveVoiceCount, placement,
                                                internal::exposed_second_options(request, placement));
    list = repair::repair_harsh_dissonances(melody, list, augmented);
    // Unisons are checked a second time because the repairs since the first check can change
    // pitches, and the dissonance repair then closes the chain again.
    if (list.size() >= 2) {
      list = repair::repair_unisons_impl(melody, list, c, request.aboveVoiceCount, 96, placement);
      list = repair::repair_harsh_dissonances(melody, list, augmented);
    }
    copy_back_pitches(voices, list);
  }
}

}  // namespace

// Builds three voices in the fixed order upper shell, fill, lower shell, which the placing and
// finishing steps rely on by index. The shell comes first because its pitches set the fill's
// window, ceiling and lower neighbour. Too few voices from either generator gives the flagged
// empty result, not an error.
RouteResult run_shell_fill_pipeline(const OracleInput& request, const tier1_orchestrator::Tier1Result& tier1,
                                    const std::optional<NeuralVoicingPredictions>& predictions,
                                    stochastic_sampling::Draw& rng, const Clock& clock) {
  const std::vector<double> augmented =
      oracle_post_generation_finalizer::compute_oracle_augmented_scale(request.scalePitchClasses, tier1);
  std::vector<VoiceRange> ranges = tier2_types::calculate_dynamic_voice_ranges(
      tier1.melodyRange, request, request.placement, request.aboveVoiceCount, request.voiceCount);
  ranges = apply_four_part_satb_role_aware_voice_ranges(request, tier1.melodyRange, std::move(ranges));
  if (ranges.empty()) return tsr::error("shell-fill route requires non-empty voice ranges (voiceCount >= 3)");

  OracleInput shell_request = request;
  shell_request.voiceCount = 2;
  tier2_types::Tier2Input shell_input =
      oracle_tier2_input_builder::build_oracle_tier2_input(shell_request, tier1, predictions);
  // Uses only the outermost ranges; any between them play no part, as the fill's range is taken
  // from the generated shell pitches.
  shell_input.voiceRanges = shell_fill::shell_ranges(ranges.front(), ranges.back());
  TSR_TRY(shell, internal::generate_part(request, shell_input, rng, clock));
  if (shell.voices.size() < 2) return internal::empty_result();
  const HarmonyVoice& a = shell.voices[0];
  const HarmonyVoice& b = shell.voices[1];
  const shell_fill::Pitches pa_pb = shell_fill::snapshot({a, b});

  const auto& profile = request.styleProfile.voiceLeading;
  // Missing overrides become an empty map, so the overlay runs the same way with or without them.
  const tsr::json::Value overrides =
      tsr::json::Value::from_map(profile.innerVoiceProfileOverrides.value_or(tsr::json::ValueMap{}));
  auto fill_profile = overlay_profile(profile, overrides);
  if (!fill_profile.ok()) return tsr::error(fill_profile.error());
  style_profiles::VoiceLeadingProfile p = std::move(fill_profile).value();
  // Set after the overlay, so the base profile's weight, or 0.15 if it has none, replaces any
  // weight given in the overrides.
  p.interVoiceContextWeight = profile.interVoiceContextWeight.value_or(0.15);

  std::optional<std::string> fill_placement = request.placement;
  if (defaults::switches::fill_side() && request.preset == "basic-triads" && request.voiceCount == 3 &&
      request.placement == "both" && !request.aboveVoiceCount) {
    // Changes the side for the fill search only. It agrees with the placing below, where "both"
    // without a count puts just voice 0 above the melody and so the fill under it.
    fill_placement = "below";
  }

  per_voice_viterbi::PerVoiceViterbiInput fill;
  fill.melody = request.melodyNotes;
  fill.skeleton = tier1.harmonicSkeleton;
  fill.tonic = tier1.harmonicSkeleton.tonic;
  fill.isMinor = tier1.harmonicSkeleton.isMinor;
  fill.tensionCurve = tier1.tensionCurve;
  fill.phrases = tier1.phrases;
  fill.voiceCount = 1;
  fill.voiceRanges = {shell_fill::fill_window(pa_pb[0], pa_pb[1])};
  fill.profile = std::move(p);
  fill.scalePitchClasses = request.scalePitchClasses;
  fill.durationMode = request.durationMode;
  fill.placement = fill_placement;
  // The lower shell voice is passed as the existing voice, while the upper one goes in separately
  // as the ceiling.
  fill.preExistingVoicePitches = std::vector<std::vector<double>>{pa_pb[1]};
  fill.ceilingPitches = pa_pb[0];
  fill.neuralVoicingPredictions = oracle_tier2_input_builder::read_neural_voicing_predictions(predictions);
  fill.neuralVoicingWeight = profile.neuralVoicingWeight;
  fill.vl1FillKeepOrder = request.vl1_voicing ? request.vl1_voicing->fill_keep_order : false;
  fill.fillChordToneFallback = request.vl1_voicing ? request.vl1_voicing->fill_guard : false;
  per_voice_viterbi::PerVoiceViterbiOutput filled = per_voice_viterbi::generate_per_voice_viterbi(fill, rng);
  if (filled.voices.empty()) return internal::empty_result();

  std::vector<HarmonyVoice> voices{a, filled.voices.front(), b};
  // The parts come from separate searches with their own numbering, and the repair ids are built
  // from these indices, so the trio is numbered afresh.
  for (std::size_t i = 0; i < voices.size(); ++i) voices[i].voiceIndex = static_cast<double>(i);

  if (request.placement) {
    // An explicit count wins over the placement name. Otherwise "both" puts one voice above,
    // "above" puts all three, and other values put none.
    double above = 0;
    if (request.aboveVoiceCount) {
      above = *request.aboveVoiceCount;
    } else if (*request.placement == "both") {
      above = 1;
    } else if (*request.placement == "above") {
      above = 3;
    }
    shell_fill::place_on_melody_side(voices, request.melodyPitches, above);
    // Follows the placing because octave shifts can land two voices on the same pitch. Without a
    // placement neither step runs.
    shell_fill::separate_unisons(voices, request.melodyPitches, above);
  }
  finish_shell_fill(voices, request, tier1, augmented);

  tier3_types::Tier3Output out = tier3_output(std::move(voices), internal::skeleton_chord_states(tier1),
                                              request.melodyPitches, augmented, filled.relaxationLevel);
  // The route writes three voices however many were asked for.
  if (request.voiceCount > 3) out.metadata.fallbackUsed = true;
  // The relaxation level reported here is the fill search's.
  return out;
}

}  // namespace harmony_core::engine::route_pipelines
