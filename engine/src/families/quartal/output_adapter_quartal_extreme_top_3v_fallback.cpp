#include "families/quartal/output_adapter_quartal_extreme_top_3v_fallback.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_quartal_extreme_top_3v_fallback {

bool try_apply_quartal_extreme_top_2v_above_split_fallback(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t, std::span<const types::Note>,
    std::span<const output_adapter_chord_metadata::MetaChordState>, double, double, double, double, bool,
    std::optional<std::span<const double>>, const output_adapter_range_policy::OutputAdapterRangeContext&) {
  TSR_PENDING("try_apply_quartal_extreme_top_2v_above_split_fallback");
  return false;
}

bool try_apply_quartal_extreme_top_3v_requested_placement_fallback(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t, const QuartalExtremeTop3vArgs&) {
  TSR_PENDING("try_apply_quartal_extreme_top_3v_requested_placement_fallback");
  return false;
}

}  // namespace harmony_core::engine::output_adapter_quartal_extreme_top_3v_fallback
