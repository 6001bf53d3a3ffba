#include "api/probes/dependency_context.hpp"

#include <cstddef>
#include <optional>
#include <span>

#include "harmony_core/types.hpp"
#include "planning/chord_function_library.hpp"
#include "planning/melodic_chord_implication.hpp"
#include "planning/melodic_harmonic_alignment.hpp"

namespace harmony_core::api::dependency_context {

namespace {

namespace cfl = engine::chord_function_library;
namespace prior = engine::chord_prior;

// The bar the context's metrical terms assume.
constexpr double kBeatsPerBar = 4.0;

// Whether lower-casing would change the symbol: an ASCII capital, or a
// Latin-1 capital such as the "Ø" of a hand-typed half-diminished chord
// (UTF-8 C3 80 to C3 9E, the multiplication sign C3 97 excepted).
bool has_upper_case(std::string_view symbol) {
  for (std::size_t i = 0; i < symbol.size(); ++i) {
    const auto c = static_cast<unsigned char>(symbol[i]);
    if (c >= 'A' && c <= 'Z') return true;
    if (c == 0xC3 && i + 1 < symbol.size()) {
      const auto next = static_cast<unsigned char>(symbol[i + 1]);
      if (next >= 0x80 && next <= 0x9E && next != 0x97) return true;
    }
  }
  return false;
}

}  // namespace

prior::PriorChord prior_of(std::string_view symbol, double tonic) {
  const std::vector<double> tones = cfl::get_chord_tones(symbol, tonic);
  const double root = tones.empty() ? tonic : tones.front();
  std::string quality = "maj";
  if (symbol.find("\u00b0") != std::string_view::npos) {
    quality = "dim";
  } else if (!has_upper_case(symbol)) {
    quality = "min";
  }
  return {cfl::normalize_pitch_class(root), std::move(quality)};
}

ProbePlannerDeps make_planner_deps(std::vector<std::string> candidates, bool melody_aligned, double tonic) {
  ProbePlannerDeps deps;
  deps.detect_tendencies = [](std::span<const types::Note>, std::span<const types::Note>) {
    return std::vector<NoTendency>{};
  };
  deps.get_candidates = [candidates = std::move(candidates)](const ProbeContext&) { return candidates; };
  deps.score_local = [tonic](std::string_view chord, const ProbeContext& context) {
    const double implication =
        engine::melodic_chord_implication::melodic_implication_score(context.melody_notes, chord, tonic, kBeatsPerBar);
    return implication * 25 + prior::chord_strength_score(prior_of(chord, tonic));
  };
  deps.score_transition = [tonic](std::optional<std::string_view> previous, std::string_view chord) {
    if (!previous) return 0.0;
    return prior::chord_transition_score(prior_of(*previous, tonic), prior_of(chord, tonic));
  };
  if (!melody_aligned) return deps;

  // A seventh chord is held back on the strong beats, most on the downbeat.
  deps.score_leading_tone_guard = [](const ProbeContext& context, std::string_view chord) {
    const double base = chord.find('7') != std::string_view::npos ? -3.0 : 1.0;
    return base * engine::melodic_chord_implication::strong_beat_weight(context.position, kBeatsPerBar);
  };
  // Repeating the previous chord costs, changing it pays, both by beat strength.
  deps.score_resolution_transition = [](const ProbeContext&, const ProbeContext& context, std::string_view previous,
                                        std::string_view chord) {
    const double base = previous == chord ? -1.5 : 0.5;
    return base * engine::melodic_harmonic_alignment::beat_strength(context.position, kBeatsPerBar);
  };
  // A bonus after the tonic, and for long melody notes.
  deps.score_hold = [](const ProbeContext&, const ProbeContext& context, std::string_view previous,
                       std::string_view) {
    const double after_tonic = previous == "I" ? 0.75 : 0.0;
    return after_tonic + (context.melody_note_duration ? 0.125 * *context.melody_note_duration : 0.0);
  };
  return deps;
}

Tier1ChordPoolPolicyEvaluation lookup_evaluation(const EvaluationTable& table, std::string_view symbol) {
  const auto found = table.entries.find(symbol);
  if (found == table.entries.end()) return {-999, 0, 0};
  return found->second;
}

}  // namespace harmony_core::api::dependency_context
