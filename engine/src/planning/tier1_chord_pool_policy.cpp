/*
 * Widens a chord list with substitutes for its best chord when the position's first note is off
 * the strong beats and outside the scale. The early returns hand back the input list unchanged;
 * past them, the caller's callable scores the listed chords, the top one supplies the substitutes,
 * and those with less total risk are appended. Existing entries are never removed or reordered.
 */
#include "planning/tier1_chord_pool_policy.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "planning/chord_function_library.hpp"
#include "planning/chord_substitutions.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::tier1_chord_pool_policy {

namespace cfl = chord_function_library;

namespace {

// The substitutes the pool may take: symbols the later stages can voice.
constexpr std::array<std::string_view, 27> kVoiceableSubstitutes = {
    "I",    "V",     "i",     "v",      "ii",     "IV",     "iv",          "vi",          "VI",
    "V7",   "iii",   "III",   "VII",    "ii7",    "vi7",    "VI7",         "ii\u00b0",    "iii7",
    "vii\u00b0", "IMaj7", "iMaj7", "ii\u00f87", "IVMaj7", "ivMaj7", "vii\u00f87", "IIIMaj7", "VIIMaj7"};

bool voiceable(std::string_view symbol) {
  return std::find(kVoiceableSubstitutes.begin(), kVoiceableSubstitutes.end(), symbol) != kVoiceableSubstitutes.end();
}

// p among the first four tones of the chord.
bool holds_pitch_class(std::string_view chord, double tonic, double p) {
  // The cap of 4 is held to the tone count, so a triad's end iterator stays in range. The match is
  // exact, so p must already be normalized.
  const std::vector<double> tones = cfl::get_chord_tones(chord, tonic);
  const auto end = tones.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(tones.size(), 4));
  return std::find(tones.begin(), end, p) != end;
}

bool contains(const std::vector<std::string>& list, std::string_view symbol) {
  return std::find(list.begin(), list.end(), symbol) != list.end();
}

}  // namespace

std::vector<std::string> get_realization_aware_chord_candidates(
    std::span<const std::string> chords, std::span<const Note> notes, bool is_minor, double tonic,
    std::span<const double> scale, bool allow_chromatic, const ScoreCandidate& score_candidate,
    const IsStrongBeat& is_strong_beat, std::string_view intensity) {
  static_cast<void>(allow_chromatic);
  std::vector<std::string> result(chords.begin(), chords.end());
  if (notes.empty() || is_strong_beat(notes.front().start)) return result;
  const double p = cfl::normalize_pitch_class(notes.front().pitch);
  if (std::any_of(scale.begin(), scale.end(), [&](double s) { return cfl::normalize_pitch_class(s) == p; })) {
    return result;
  }

  std::vector<std::pair<std::string_view, Tier1ChordPoolPolicyEvaluation>> ranked;
  ranked.reserve(chords.size());
  // The views point into the caller's chords, which outlive this ranking.
  for (const std::string& chord : chords) ranked.emplace_back(chord, score_candidate(chord));
  // Stable, so chords of equal score keep their input order and the earlier one becomes the best;
  // a NaN score cannot win.
  tsr::stable_sort_by_key_nan_last(ranked, [](const auto& entry) { return entry.second.score; }, true);
  if (ranked.empty()) return result;

  const auto& [best_chord, best] = ranked.front();
  // A NaN risk fails the comparison and so counts as a risk.
  if (holds_pitch_class(best_chord, tonic, p) && best.alternateRootRisk >= 0 && best.realizabilityRisk >= 0) {
    return result;
  }

  std::vector<std::string> seen = result;
  // With risks of -6 and -4 the sum is -10, so a substitute at -3 and -5 (-8) beats it. A NaN sum
  // fails the comparison below and lets no substitute in.
  const double best_risk = best.alternateRootRisk + best.realizabilityRisk;
  for (const std::string_view substitute : chord_substitutions::get_substitutions(best_chord, is_minor, intensity)) {
    // The cheap tests come first so that the callable runs only for substitutes that could be
    // added; seen also stops a substitute from entering twice.
    if (!voiceable(substitute) || contains(seen, substitute) || !holds_pitch_class(substitute, tonic, p)) continue;
    const Tier1ChordPoolPolicyEvaluation evaluation = score_candidate(substitute);
    // The limit is exclusive: a realizability risk of exactly -18 is refused whatever the other
    // risk is. The score itself plays no part here.
    if (evaluation.realizabilityRisk > -18 &&
        evaluation.alternateRootRisk + evaluation.realizabilityRisk > best_risk) {
      result.emplace_back(substitute);
      seen.emplace_back(substitute);
    }
  }
  return result;
}

}  // namespace harmony_core::engine::tier1_chord_pool_policy
