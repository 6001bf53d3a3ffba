/*
 * Builds per-voice lists for the voices from first up to but not including end, stopping early
 * where the sides list ends.
 */
#include "families/basic_triads/output_adapter_basic_triads_rescue_lists.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_rescue_lists {

using output_adapter_range_policy::VoiceDir;

// Side 0 means above and any other value below. Entry 0 belongs to voice first, not to voice 0.
std::vector<double> voice_ceilings_by_side(const output_adapter_range_policy::OutputAdapterRangeContext& context,
                                           std::span<const int> sides, std::size_t first, std::size_t end) {
  std::vector<double> out;
  for (std::size_t i = first; i < end && i < sides.size(); ++i)
    out.push_back(output_adapter_range_policy::get_voice_max_pitch(context, sides[i] == 0 ? VoiceDir::Above : VoiceDir::Below, i));
  return out;
}

// Returns voice numbers, not offsets from first: sides 1, 0, 0 searched for 0 from 1 to 3 give 1
// and 2.
std::vector<std::size_t> voice_indices_on_side(std::span<const int> sides, int side, std::size_t first,
                                               std::size_t end) {
  std::vector<std::size_t> out;
  for (std::size_t i = first; i < end && i < sides.size(); ++i)
    if (sides[i] == side) out.push_back(i);
  return out;
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_rescue_lists
