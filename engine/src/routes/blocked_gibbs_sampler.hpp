#pragma once
// The two steps of one refinement iteration: the block of (position, voice)
// cells to rework, taken from the front of the defect list, and the
// re-choice of one cell's pitch from scored candidates given everything
// around it. Both are deterministic.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "planning/harmonic_skeleton.hpp"
#include "request/style_profiles.hpp"
#include "routes/defect_scanner.hpp"
#include "tessiro/json/record.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::blocked_gibbs_sampler {

enum class IterationPhase : std::uint8_t { Exploration, Refinement, Polish };

inline constexpr std::array<std::string_view, 3> kIterationPhaseNames = {"exploration", "refinement", "polish"};

struct DefectPosition {
  double position = 0;  // note index
  double voiceIndex = 0;
  friend bool operator==(const DefectPosition&, const DefectPosition&) = default;
};

// The cells of the first defects (3, 4 or 1 by phase), exploration adding
// each cell's neighbours, cut to the phase's limit (at most the phrase length).
std::vector<DefectPosition> select_defect_positions(const std::vector<defect_scanner::Defect>& defects,
                                                    IterationPhase phase, double phrase_length);

// The voices with the pitch of note `position` of voice `voice_index`
// re-chosen; unchanged when the cell lies outside the voices, no skeleton
// chord starts at the note or no candidate is found.
std::vector<tier2_types::HarmonyVoice> gibbs_step(const std::vector<tier2_types::HarmonyVoice>& voices,
                                                  const std::vector<double>& melody_pitches,
                                                  const harmonic_skeleton::HarmonicSkeletonResult& skeleton,
                                                  double voice_index, double position, double tonic,
                                                  const style_profiles::VoiceLeadingProfile& profile,
                                                  const tier2_types::VoiceRange& range, bool is_minor,
                                                  const std::optional<std::vector<double>>& scale_pitch_classes);

// Block size schedule: base at first, halved (by `decay`) as iterations go on, at least 1.
double get_block_size_for_iteration(double iteration, double base, double decay);

// Phase of iteration `iteration` of `max_iterations`: exploration up to a
// quarter, refinement up to 60 %, then polish.
IterationPhase get_iteration_phase(double iteration, double max_iterations);

}  // namespace harmony_core::engine::blocked_gibbs_sampler

namespace tsr::json {

template <>
struct EnumTexts<harmony_core::engine::blocked_gibbs_sampler::IterationPhase> {
  static constexpr std::string_view name = "enum IterationPhase";
  static constexpr auto texts = harmony_core::engine::blocked_gibbs_sampler::kIterationPhaseNames;
};

template <>
struct RecordDef<harmony_core::engine::blocked_gibbs_sampler::DefectPosition> {
  using T = harmony_core::engine::blocked_gibbs_sampler::DefectPosition;
  static constexpr std::string_view name = "struct DefectPosition";
  static constexpr auto fields =
      std::make_tuple(field("position", &T::position), field("voiceIndex", &T::voiceIndex));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
