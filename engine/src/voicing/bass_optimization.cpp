/*
 * Chooses a bass for each voicing from left to right, without revisiting earlier choices. Each
 * position lists the unchanged voicing and its permitted bass swaps, scores them against the bass
 * chosen just before, and keeps the best. The chosen voicing then limits and scores the next
 * position, so the order of the walk matters.
 */
#include "voicing/bass_optimization.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "voicing/bass_line_scoring.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::bass_optimization {

// With the default rewards, a move from 48 to 50 over root 2 while the melody falls scores 10 for
// the interval, 8 for the root, 8 for contrary motion and 5 for the step: 31.
double score_bass_candidate(const ResolvedBassOptimizationConfig& config, double candidate, double prev_bass,
                            double root, double melody_direction) {
  const double d = candidate - prev_bass;
  double score = bass_line_scoring::interval_reward(prev_bass, candidate);
  if (config.preferRoot) score += bass_line_scoring::chord_member_reward(candidate, root);
  if (melody_direction != 0) {
    const double bass_direction = candidate > prev_bass ? 1 : (candidate < prev_bass ? -1 : 0);
    // A held bass or a held melody earns no contrary reward.
    if (bass_direction != 0 && bass_direction != melody_direction) score += config.rewardContraryMotion;
  }
  if (d != 0 && std::abs(d) <= 2) score += config.rewardStepwise;
  return score;
}

std::vector<VoicingNode> generate_bass_alternatives(const VoicingNode& voicing,
                                                    const std::optional<BassRegisterConstraint>& constraint,
                                                    const std::optional<VoicingNode>& previous) {
  // The unchanged voicing is entry 0 and skips the filters below; `optimize_bass_line` relies on
  // that index to count swaps.
  std::vector<VoicingNode> out{voicing};
  if (voicing.pitches.empty() || !voicing.chordRoot) return out;
  const double r = *voicing.chordRoot;
  const std::string quality = voicing.chordQuality.value_or("");
  const double third = quality == "minor" || quality == "diminished" ? 3 : 4;
  const double fifth = quality == "augmented" ? 8 : (quality == "diminished" ? 6 : 7);
  const double tones[] = {r, jsmath::js_rem12(r + third), jsmath::js_rem12(r + fifth)};
  const double current = voicing.pitches.front();
  const auto upper_begin = voicing.pitches.begin() + 1;
  for (const double tone : tones) {
    for (const double t : {2.0, 3.0, 4.0}) {
      const double w = tone + 12.0 * t;
      if (w == current || !(w >= 24 && w <= 55)) continue;
      // The new bass must lie strictly below every upper voice, so a unison with one is refused
      // too.
      if (!std::all_of(upper_begin, voicing.pitches.end(), [&](double p) { return w < p; })) continue;
      if (constraint && constraint->placement != "any") {
        // With melody pitch 50 and the default spacing, "above" needs at least 52 and below needs
        // at most 48.
        const double s = constraint->minSpacing.value_or(2);
        const bool ok = constraint->placement == "above" ? w >= constraint->melodyPitch + s
                                                         : w <= constraint->melodyPitch - s;
        if (!ok) continue;
      }
      // The bass must also stay under the upper voices of the voicing chosen before. The size test
      // comes first because `begin() + 1` needs a pitch to step over.
      if (previous && previous->pitches.size() >= 2 &&
          !std::all_of(previous->pitches.begin() + 1, previous->pitches.end(), [&](double p) { return w < p; })) {
        continue;
      }
      VoicingNode alt = voicing;
      alt.pitches.front() = w;
      // Measures the tone from the root, also when it has wrapped: root 9 with a minor third gives
      // tone 0, and 0 - 9 + 12 = 3 means inversion 1.
      const double rel = jsmath::js_rem12(tone - r + 12.0);
      alt.inversion = (rel == 3 || rel == 4) ? 1 : ((rel == 6 || rel == 7) ? 2 : 0);
      out.push_back(std::move(alt));
    }
  }
  return out;
}

BassOptimizationResult optimize_bass_line(std::span<const VoicingNode> voicings,
                                          std::span<const double> melody_pitches,
                                          const std::optional<BassOptimizationConfig>& config,
                                          const std::optional<std::vector<BassRegisterConstraint>>& constraints) {
  ResolvedBassOptimizationConfig resolved;
  if (config) {
    resolved.preferRoot = config->preferRoot.value_or(true);
    resolved.rewardContraryMotion = config->rewardContraryMotion.value_or(8);
    resolved.rewardStepwise = config->rewardStepwise.value_or(5);
  }
  BassOptimizationResult result;
  // Nothing to walk or switched off: the input is returned as it came, with a swap count of 0.
  if (voicings.empty() || (config && !config->enabled.value_or(true))) {
    result.voicings.assign(voicings.begin(), voicings.end());
    return result;
  }
  // Positions past the end of the melody read as 60, so a melody that is too short gives no
  // direction once both neighbours lie beyond it.
  const auto melody_at = [&](std::size_t p) { return p < melody_pitches.size() ? melody_pitches[p] : 60.0; };
  double prev_bass = voicings.front().pitches.empty() ? 48.0 : voicings.front().pitches.front();
  for (std::size_t p = 0; p < voicings.size(); ++p) {
    const double now = melody_at(p);
    const double before = p == 0 ? now : melody_at(p - 1);
    const double melody_direction = now > before ? 1 : (now < before ? -1 : 0);
    std::optional<BassRegisterConstraint> constraint;
    // Positions beyond the constraint list are unconstrained.
    if (constraints && p < constraints->size()) constraint = (*constraints)[p];
    std::optional<VoicingNode> previous;
    // Takes the voicing already chosen, not the input one. Each pass appends exactly one voicing,
    // so `back()` exists from position 1 on.
    if (p > 0) previous = result.voicings.back();
    const std::vector<VoicingNode> alternatives = generate_bass_alternatives(voicings[p], constraint, previous);
    // The 0 can't sway the choice: without a chord root the unchanged voicing is the sole
    // alternative.
    const double root = voicings[p].chordRoot.value_or(0);
    std::optional<std::size_t> best;
    double best_score = 0;
    for (std::size_t a = 0; a < alternatives.size(); ++a) {
      if (alternatives[a].pitches.empty()) continue;
      const double score =
          score_bass_candidate(resolved, alternatives[a].pitches.front(), prev_bass, root, melody_direction);
      // The strict comparison lets the earlier entry win a tie, so the unchanged bass stays unless
      // another scores higher.
      if (!best || score > best_score) {
        best = a;
        best_score = score;
      }
    }
    result.voicings.push_back(best ? alternatives[*best] : voicings[p]);
    if (best && *best != 0) result.swapCount += 1;
    // A voicing without pitches passes through unchanged, and the next move is measured from the
    // last bass that was known.
    if (!result.voicings.back().pitches.empty()) prev_bass = result.voicings.back().pitches.front();
  }
  return result;
}

}  // namespace harmony_core::engine::bass_optimization
