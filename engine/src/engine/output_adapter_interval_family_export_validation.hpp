#pragma once
// Interval-family export validation: the filter of the contract's gaps
// between a voice and the melody down to those the voice's floor and ceiling
// allow at one melody note.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace harmony_core::engine::output_adapter_interval_family_export_validation {

// The ceiling of a voice on a side ("above" or another side text).
using VoiceCeilingFn = std::function<double(std::size_t voice_index, std::string_view side)>;

// Whether the gap, placed on the side of the melody, lies between the voice's
// floor and ceiling and strictly on that side. Calls the ceiling callback once.
bool is_preferred_role_gap_attainable(std::size_t voice_index, std::string_view side, const VoiceCeilingFn* ceiling,
                                      std::optional<double> bass_voice_index, double melody_pitch, double gap,
                                      std::optional<double> bass_floor, std::optional<double> upper_floor,
                                      bool overflow);

// The gaps that is_preferred_role_gap_attainable accepts (overflow off), in
// their order, repeats kept.
std::vector<double> attainable_role_gaps(std::span<const double> gaps, std::size_t voice_index, std::string_view side,
                                         const VoiceCeilingFn* ceiling, std::optional<double> bass_voice_index,
                                         double melody_pitch, std::optional<double> bass_floor,
                                         std::optional<double> upper_floor);

}  // namespace harmony_core::engine::output_adapter_interval_family_export_validation
