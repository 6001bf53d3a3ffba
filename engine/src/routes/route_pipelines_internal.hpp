#pragma once
// Pieces shared by the per-voice, shell-fill and hybrid route runners: the
// hand-off of voices to the repairs and back, the chord settings of the
// repairs, the scale lock, the empty result and the search of one part.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "planning/chord_function_library.hpp"
#include "repair/post_generation_repair.hpp"
#include "request/work_count.hpp"
#include "routes/route_pipelines.hpp"
#include "tessiro/numeric.hpp"
#include "voicing/generate_voices.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::route_pipelines::internal {

namespace repair = post_generation_repair;

// Route form: velocity 0.7, ids "voice-<voice index>".
inline repair::Voices route_repair_voices(const std::vector<tier2_types::HarmonyVoice>& voices) {
  repair::Voices out;
  out.reserve(voices.size());
  for (const auto& v : voices) {
    repair::RepairHarmonyVoice voice;
    voice.id = "voice-" + std::to_string(tsr::saturating_cast<long long>(v.voiceIndex));
    for (const auto& note : v.notes) {
      voice.notes.push_back(types::Note{note.pitch, note.start, note.duration, 0.7, std::nullopt});
    }
    out.push_back(std::move(voice));
  }
  return out;
}

inline repair::ChordCompletenessConfig chord_settings(const tier1_orchestrator::Tier1Result& tier1) {
  return repair::ChordCompletenessConfig{tier1.harmonicSkeleton.skeleton, tier1.harmonicSkeleton.tonic,
                                         tier1.harmonicSkeleton.isMinor};
}

// The presets that get the chord-tone settings and the preset repair chain.
inline bool is_chord_tone_preset(std::string_view preset) {
  return preset == "smooth-pop-chords" || preset == "four-part-satb" || preset == "basic-triads";
}

// Every range's top raised to at least `floor`; a NaN top stays NaN.
inline void raise_range_tops(std::vector<tier2_types::VoiceRange>& ranges, double floor) {
  for (auto& r : ranges) {
    if (!std::isnan(r.max)) r.max = std::max(r.max, floor);
  }
}

// The result of a route whose generators wrote too few voices. It carries no
// voices; it is flagged as a fallback and scored 0 so that nobody takes it
// for a finished harmony.
inline tier3_types::Tier3Output empty_result() {
  tier3_types::Tier3Output out;
  out.qualityScore.spacingQuality = 1;
  out.qualityScore.overallScore = 0;
  out.metadata.converged = true;
  out.metadata.fallbackUsed = true;
  return out;
}

// The voices of one part of a route (a shell, a bass line) for `request`: a
// refusal over the work budget names the request's own voice count.
inline tsr::Result<tier2_types::Tier2Output> generate_part(const OracleInput& request,
                                                           const tier2_types::Tier2Input& input,
                                                           stochastic_sampling::Draw& rng, const Clock& clock) {
  auto part = generate_voices::generate_voices(input, rng, clock);
  if (!part.ok()) return tsr::error(work_count::too_large_text(input.skeleton.skeleton.size(), request.voiceCount));
  return part;
}

// One chord state per planned chord: its intervals over the tonic around 60.
inline std::vector<tier2_types::ChordState> skeleton_chord_states(const tier1_orchestrator::Tier1Result& tier1) {
  std::vector<tier2_types::ChordState> out;
  const double tonic = tier1.harmonicSkeleton.tonic;
  for (const auto& chord : tier1.harmonicSkeleton.skeleton) {
    tier2_types::ChordState state;
    state.chord = chord.chord;
    const auto intervals = chord_function_library::chord_intervals_checked(chord.chord);
    const std::vector<double> steps =
        intervals ? std::vector<double>(intervals->begin(), intervals->end()) : std::vector<double>{0, 4, 7};
    for (const double interval : steps) state.voicing.push_back(jsmath::js_rem12(tonic + interval) + 60);
    state.position = chord.position;
    state.inversion = 0;
    out.push_back(std::move(state));
  }
  return out;
}

inline bool in_scale(double p, const std::vector<double>& scale) {
  const double pc = jsmath::js_rem12(jsmath::js_rem12(p) + 12.0);
  return std::find(scale.begin(), scale.end(), pc) != scale.end();
}

// Moves every out-of-scale pitch to the nearest scale pitch within six
// semitones (the lower on a tie), except the pitches an interval-family
// style keeps. Reports whether any pitch was out of the scale.
inline bool scale_lock_pass(std::vector<tier2_types::HarmonyVoice>& voices, const OracleInput& request,
                            const std::vector<double>& scale) {
  bool changed = false;
  for (std::size_t v = 0; v < voices.size(); ++v) {
    for (std::size_t j = 0; j < voices[v].notes.size(); ++j) {
      double& p = voices[v].notes[j].pitch;
      if (should_preserve_exact_interval_family_pitch_during_scale_lock(request, voices.size(), v, j, p) ||
          in_scale(p, scale)) {
        continue;
      }
      changed = true;
      for (double k = 1; k <= 6; k += 1) {
        if (in_scale(p - k, scale)) {
          p -= k;
          break;
        }
        if (in_scale(p + k, scale)) {
          p += k;
          break;
        }
      }
    }
  }
  return changed;
}

inline repair::ExposedMajorSecondRepairOptions exposed_second_options(const OracleInput& request,
                                                                      std::string_view placement) {
  const bool tonal = request.preset == "basic-triads" || request.preset == "four-part-satb";
  const bool above = placement == "above";
  repair::ExposedMajorSecondRepairOptions options;
  options.lowRegisterCeiling = 55;
  options.upperRegisterFloor = 60;
  if (tonal) options.scalePitchClasses = request.scalePitchClasses;
  options.avoidMelodyMajorSecond = tonal && above;
  options.avoidMelodySemitone = above;
  options.avoidLowInterVoiceMajorSecond = !above;
  options.avoidUpperInterVoiceMajorSecond = tonal;
  options.enforceChordToneMembership = tonal;
  return options;
}

inline std::optional<repair::ChordCompletenessConfig> chord_tone_config(const OracleInput& request,
                                                                       const tier1_orchestrator::Tier1Result& tier1) {
  if (!is_chord_tone_preset(request.preset)) return std::nullopt;
  return chord_settings(tier1);
}

}  // namespace harmony_core::engine::route_pipelines::internal
