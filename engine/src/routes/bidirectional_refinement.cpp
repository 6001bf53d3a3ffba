/*
 * Repairs a set of voices by repeated scanning and rework. Each pass turns the current defects
 * into cells through select_defect_positions, runs gibbs_step on them one after another in a
 * scratch copy, then scans and scores that copy. The copy is kept only when its hard violation
 * count is not higher; voices, scan, score and hard count are then replaced together, so the
 * reported final figures describe the returned voices. The loop ends at zero hard violations, when
 * no cell is selected, or when the iteration maximum is reached.
 */
#include "routes/bidirectional_refinement.hpp"

#include <cmath>
#include <cstddef>

#include "routes/blocked_gibbs_sampler.hpp"
#include "routes/defect_scanner.hpp"
#include "routes/quality_metrics.hpp"

namespace harmony_core::engine::bidirectional_refinement {

namespace {

using blocked_gibbs_sampler::IterationPhase;

double count(std::size_t n) { return static_cast<double>(n); }

}  // namespace

std::vector<HarmonyVoice> deep_copy_voices(const std::vector<HarmonyVoice>& voices) { return voices; }

double evaluate_full_sequence(const std::vector<HarmonyVoice>& voices, const std::vector<double>& melody_pitches) {
  return quality_metrics::compute_quality_metrics(voices, melody_pitches, std::nullopt).overallScore;
}

// The bound is inclusive, so equal finite scores pass even with a threshold of 0; a NaN score
// gives false.
bool has_converged(double previous_score, double current_score, double threshold) {
  return threshold >= std::fabs(current_score - previous_score);
}

BidirectionalRefinementResult bidirectional_refinement(const std::vector<HarmonyVoice>& voices,
                                                       const std::vector<double>& melody_pitches,
                                                       const harmonic_skeleton::HarmonicSkeletonResult& skeleton,
                                                       double tonic, const tier3_types::RefinementConfig& config,
                                                       const style_profiles::VoiceLeadingProfile& profile,
                                                       bool is_minor,
                                                       const std::optional<std::vector<double>>& scale_pitch_classes) {
  BidirectionalRefinementResult out;
  if (voices.empty()) {
    out.converged = true;
    return out;
  }
  const double max_iterations = config.maxIterations;
  std::vector<HarmonyVoice> current = deep_copy_voices(voices);
  // front() relies on the empty check above. No scan is made on this path, so the four defect and
  // violation fields stay unset.
  if (max_iterations <= 0 || voices.front().notes.size() < 2) {
    out.voices = std::move(current);
    out.converged = true;
    out.finalScore = evaluate_full_sequence(out.voices, melody_pitches);
    return out;
  }
  const auto scan_config = defect_scanner::build_scan_config(profile);
  auto scan = defect_scanner::scan_for_defects(current, melody_pitches, scan_config);
  double score = evaluate_full_sequence(current, melody_pitches);
  double hard = scan.hardViolationCount;
  out.initialDefectCount = count(scan.defects.size());
  out.initialHardViolations = hard;
  const double phrase_length = count(voices.front().notes.size());

  double iterations = 0;
  bool converged = false;
  // Hard violations alone decide whether the loop runs: other defects may remain and the result
  // still counts as converged, with 0 iterations.
  if (hard == 0) {
    converged = true;
  } else if (max_iterations >= 1) {
    double j = 1;
    while (j <= max_iterations) {
      iterations = j;
      const IterationPhase phase = blocked_gibbs_sampler::get_iteration_phase(j, max_iterations);
      const auto positions = blocked_gibbs_sampler::select_defect_positions(scan.defects, phase, phrase_length);
      // Converged here means that nothing is left to rework, not that the hard violations are
      // gone; this pass still counts in iterations.
      if (positions.empty()) {
        converged = true;
        break;
      }
      std::vector<HarmonyVoice> candidate = deep_copy_voices(current);
      // Each step sees the pitches chosen by the steps before it, so the order of the cells
      // affects the outcome.
      for (const auto& cell : positions) {
        if (!(cell.voiceIndex < count(candidate.size()))) continue;
        const auto v = static_cast<std::size_t>(cell.voiceIndex);
        if (!(cell.position < count(candidate[v].notes.size()))) continue;
        const tier2_types::VoiceRange range = candidate[v].range;
        candidate = blocked_gibbs_sampler::gibbs_step(candidate, melody_pitches, skeleton, cell.voiceIndex,
                                                      cell.position, tonic, profile, range, is_minor,
                                                      scale_pitch_classes);
      }
      auto candidate_scan = defect_scanner::scan_for_defects(candidate, melody_pitches, scan_config);
      const double candidate_score = evaluate_full_sequence(candidate, melody_pitches);
      // Ties are accepted, even with a lower score: going from 3 to 3 replaces the current voices,
      // from 3 to 4 drops the candidate. After a drop the next pass starts from the same voices
      // and scan, so only a change of phase can select other cells.
      if (!(candidate_scan.hardViolationCount > hard)) {
        current = std::move(candidate);
        scan = std::move(candidate_scan);
        score = candidate_score;
        hard = scan.hardViolationCount;
        if (hard == 0) {
          converged = true;
          break;
        }
      }
      // Past 2^53 the counter could no longer advance.
      if (j + 1 == j) break;
      j += 1;
    }
  }
  out.voices = std::move(current);
  out.iterations = iterations;
  out.converged = converged;
  out.finalScore = score;
  out.finalDefectCount = count(scan.defects.size());
  out.finalHardViolations = hard;
  return out;
}

}  // namespace harmony_core::engine::bidirectional_refinement
