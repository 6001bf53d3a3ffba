// Skeleton generators and the per-thread tier-1 slots, until tier-1 planning
// is built: empty skeletons and slots that hold nothing.

#include "engine/harmonic_skeleton.hpp"
#include "tessiro/pending.hpp"

namespace harmony_core::engine::harmonic_skeleton {

// Returns a default skeleton whatever melody, phrase boundaries and cadence plan are passed.
HarmonicSkeletonResult generate_harmonic_skeleton(const std::vector<types::Note>&,
                                                  const std::vector<cadence_detector::PhraseBoundary>&,
                                                  const cadence_detector::CadencePlanResult&,
                                                  const std::vector<double>&, const SkeletonGenerationConfig&) {
  TSR_PENDING("generate_harmonic_skeleton");
  return HarmonicSkeletonResult{};
}

// Also returns a default skeleton; melody, pitch classes and configuration do not influence it.
HarmonicSkeletonResult generate_melody_aligned_skeleton(const std::vector<types::Note>&, const std::vector<double>&,
                                                        const SkeletonGenerationConfig&) {
  TSR_PENDING("generate_melody_aligned_skeleton");
  return HarmonicSkeletonResult{};
}

// An absent value tells the caller that there is no final chord to take, so it must be tested
// before use.
std::optional<FinalNoteChord> take_final_note_chord() {
  TSR_PENDING("take_final_note_chord");
  return std::nullopt;
}

void clear_final_note_chord() { TSR_PENDING("clear_final_note_chord"); }

// The plan is taken by value and dropped when the call ends, so a plan published here does not
// come back from applied_plan().
void publish_applied_plan(std::optional<AppliedPlan>) { TSR_PENDING("publish_applied_plan"); }

// Returns an absent plan, also after publish_applied_plan() was given one.
std::optional<AppliedPlan> applied_plan() {
  TSR_PENDING("applied_plan");
  return std::nullopt;
}

void clear_tune_bass_report() { TSR_PENDING("clear_tune_bass_report"); }

}  // namespace harmony_core::engine::harmonic_skeleton
