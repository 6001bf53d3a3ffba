#include "families/close_harmony/output_adapter_close_harmony_3v_above.hpp"

#include <cmath>
#include <limits>

#include "adapter/chord_metadata.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_close_harmony_3v_above {

using pitch_arithmetic::pitch_class;

std::vector<double> scale_set_of(std::span<const double> scale) {
  std::vector<double> out;
  for (const double x : scale) pitch_arithmetic::add_unique(out, pitch_class(x));
  return out;
}

std::optional<std::vector<double>> chord_pitch_classes_at(
    std::span<const output_adapter_chord_metadata::MetaChordState> states, double tonic, double time) {
  const double limit = time + 0.01;
  double best = -std::numeric_limits<double>::infinity();
  std::optional<std::vector<double>> out;
  for (const auto& st : states) {
    const double s = st.position.value_or(std::numeric_limits<double>::quiet_NaN());
    // Both tests are false for a NaN start, so a state without one is never skipped here.
    if (s > limit || best > s) continue;
    const auto interval = chord_metadata::chord_root_interval(st.chord);
    const auto quality = chord_metadata::chord_quality(st.chord);
    if (!interval || !quality) continue;
    const double third = (*quality == "diminished" || *quality == "minor") ? 3 : 4;
    const double fifth = *quality == "diminished" ? 6 : 7;
    const double root = pitch_class(*interval + tonic);
    out = std::vector<double>{root, pitch_class(root + third), pitch_class(root + fifth)};
    best = s;
  }
  return out;
}

std::pair<std::size_t, std::size_t> run_output_adapter_close_harmony_3v_above_decrunch_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t, const CloseHarmony3vAboveArgs&) {
  TSR_PENDING("run_output_adapter_close_harmony_3v_above_decrunch_pass");
  return {0, 0};
}

void run_output_adapter_close_harmony_3v_above_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                            std::size_t, const CloseHarmony3vAboveArgs&) {
  TSR_PENDING("run_output_adapter_close_harmony_3v_above_cleanup_pass");
}

void run_output_adapter_close_harmony_3v_above_final_scale_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
    const CloseHarmony3vAboveFinalScaleCleanupArgs&) {
  TSR_PENDING("run_output_adapter_close_harmony_3v_above_final_scale_cleanup_pass");
}

void run_output_adapter_close_harmony_3v_above_overflow_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
    const CloseHarmony3vAboveOverflowCleanupArgs&) {
  TSR_PENDING("run_output_adapter_close_harmony_3v_above_overflow_cleanup_pass");
}

void run_output_adapter_close_harmony_3v_above_ordering_guard_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t, const CloseHarmony3vAboveOrderingGuardArgs&) {
  TSR_PENDING("run_output_adapter_close_harmony_3v_above_ordering_guard_pass");
}

void run_output_adapter_close_harmony_3v_above_third_restore_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t, const CloseHarmony3vAboveThirdRestoreArgs&) {
  TSR_PENDING("run_output_adapter_close_harmony_3v_above_third_restore_pass");
}

}  // namespace harmony_core::engine::output_adapter_close_harmony_3v_above
