/*
 * Re-spaces the chord bed one position at a time. Each voice offers its current pitch and perhaps
 * one octave shift, the combinations of these offers are filtered by voice spacing and total span,
 * and one survivor, picked by score, is written to the voices and the matching chord state.
 * Positions are handled independently, so a choice at one does not influence the next. A position
 * where a voice lacks a note, or where no combination passes, keeps its pitches.
 */
#include "repair/apply_chord_bed_spread_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "request/spread_semantics.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::apply_chord_bed_spread_cleanup {

namespace {

// All values are in semitones. The pitch limits and the melody gap apply to shifted candidates
// alone; a voice's current pitch is offered even when it lies outside them.
constexpr double kLowest = 40;
constexpr double kHighest = 108;
constexpr double kMelodyGap = 2;
constexpr double kVoiceGap = 2;
constexpr double kSpanOneSide = 28;
constexpr double kSpanBothSides = 36;

// "above" for a voice over the melody, "below" otherwise.
std::string_view side_label(const tier2_types::HarmonyVoice& voice, const std::optional<std::string>& placement,
                            std::optional<double> above_voice_count) {
  if (!placement) return "below";
  if (*placement == "above") return "above";
  // With "both", a count of 2 puts voice indexes 0 and 1 above and the rest below; without a count
  // just index 0 is above.
  if (*placement == "both" && voice.voiceIndex < above_voice_count.value_or(1)) return "above";
  return "below";
}

}  // namespace

std::vector<double> build_candidate_pitches(const tier2_types::HarmonyVoice& voice, std::size_t position,
                                            std::string_view side_label, std::string_view spread_level,
                                            double melody_pitch) {
  if (position >= voice.notes.size()) return {};
  const double p = voice.notes[position].pitch;
  // The current pitch must stay first, because the cleanup reads the front of the list as the
  // unmoved pitch when it measures movement.
  std::vector<double> out{p};
  const bool above = side_label == "above";
  double shift = 0;
  if (spread_level == "compact") shift = above ? -12 : 12;
  if (spread_level == "open") shift = above ? 12 : -12;
  const double q = p + shift;
  const bool clear_of_melody = above ? q >= melody_pitch + kMelodyGap : q <= melody_pitch - kMelodyGap;
  // For a compact "below" voice under melody 72, pitch 52 also offers 64, while 60 offers nothing
  // more because 72 is above the limit of 70. Any other spread level leaves the shift at 0, and
  // the q != p test then prevents a duplicate.
  if (kLowest <= q && q <= kHighest && q != p && clear_of_melody) out.push_back(q);
  return out;
}

std::vector<std::vector<double>> enumerate_combinations(const std::vector<std::vector<double>>& candidates) {
  // The single empty prefix is what the first list extends; starting with no prefix would yield
  // nothing. For {52, 64} and {48, 60} the result is {52, 48}, {52, 60}, {64, 48}, {64, 60}. An
  // empty list makes the whole result empty.
  std::vector<std::vector<double>> out{{}};
  for (const std::vector<double>& list : candidates) {
    std::vector<std::vector<double>> next;
    next.reserve(out.size() * list.size());
    for (const std::vector<double>& prefix : out) {
      for (const double p : list) {
        next.push_back(prefix);
        next.back().push_back(p);
      }
    }
    out = std::move(next);
  }
  return out;
}

void apply_chord_bed_spread_cleanup(tier3_types::Tier3Output& output, const input_adapter::OracleInput& request) {
  if (!spread_semantics::preset_supports_live_shared_spread(request.preset)) return;
  const std::string_view spread = spread_semantics::resolve_shared_spread_ui_level(
      resolve_advanced_shaping_intent::shared_of(request.advancedShaping));
  const bool compact = spread == "compact";
  if (!compact && spread != "open") return;
  std::vector<tier2_types::HarmonyVoice>& voices = output.voices;
  if (voices.empty() || voices.front().notes.empty()) return;

  std::vector<std::string_view> labels;
  for (const tier2_types::HarmonyVoice& v : voices)
    labels.push_back(side_label(v, request.placement, request.aboveVoiceCount));
  const bool one_side = std::all_of(labels.begin(), labels.end(), [&](std::string_view l) { return l == labels[0]; });
  const double max_span = one_side ? kSpanOneSide : kSpanBothSides;

  const std::size_t positions = std::min(voices.front().notes.size(), request.melodyPitches.size());
  for (std::size_t i = 0; i < positions; ++i) {
    const double m = request.melodyPitches[i];
    std::vector<double> current;
    std::vector<std::vector<double>> candidates;
    for (std::size_t v = 0; v < voices.size(); ++v) {
      auto list = build_candidate_pitches(voices[v], i, labels[v], spread, m);
      // Stopping early leaves fewer lists than voices, which the size check after the loop uses to
      // skip the position.
      if (list.empty()) break;
      current.push_back(list.front());
      candidates.push_back(std::move(list));
    }
    if (candidates.size() != voices.size()) continue;

    struct Kept {
      std::vector<double> pitches;
      double key;
    };
    std::vector<Kept> kept;
    for (std::vector<double>& combo : enumerate_combinations(candidates)) {
      // Voices are expected from highest to lowest, so front minus back is the span and each voice
      // must lie at least kVoiceGap above the next. Crossed or unison voices fail this test.
      bool spaced = combo.front() - combo.back() <= max_span;
      for (std::size_t k = 0; spaced && k + 1 < combo.size(); ++k) spaced = combo[k] - combo[k + 1] >= kVoiceGap;
      if (!spaced) continue;
      double moved = 0;
      double distance = 0;
      for (std::size_t k = 0; k < combo.size(); ++k) {
        moved += std::abs(combo[k] - current[k]);
        distance += std::abs(combo[k] - m);
      }
      // For compact the lowest key wins and distance outweighs movement: under melody 72, a lone
      // voice staying at 52 scores 200, while moving to 64 scores 12 + 80 = 92.
      const double key = compact ? moved + 10 * distance : 0.5 * moved - 10 * distance;
      kept.push_back({std::move(combo), key});
    }
    // The unmoved pitches are one of the combinations, so this happens only when they break the
    // spacing rules too.
    if (kept.empty()) continue;
    tsr::stable_sort_by_key_nan_last(kept, [](const Kept& k) { return k.key; });
    const std::vector<double>& chosen = compact ? kept.front().pitches : kept.back().pitches;
    for (std::size_t v = 0; v < voices.size(); ++v) voices[v].notes[i].pitch = chosen[v];
    if (i < output.chordStates.size()) output.chordStates[i].voicing = chosen;
  }
}

}  // namespace harmony_core::engine::apply_chord_bed_spread_cleanup
