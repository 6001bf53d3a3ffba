#pragma once
// Which intervals the harmony voices of the interval-family presets may form
// with the melody. An absent answer means the configuration has no contract
// there and the caller skips the check.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harmony_core::engine::output_adapter_interval_family_contract {

// Interval classes (semitones modulo 12) that one voice may form.
std::optional<std::vector<double>> resolve_interval_family_role_classes(
    std::string_view preset, std::string_view placement, std::string_view direction, double voice_count,
    std::optional<double> same_direction_role_index, const std::optional<std::string>& orientation);

// Absolute gaps in semitones that one voice may form.
std::optional<std::vector<double>> resolve_interval_family_role_absolute_gaps(
    std::string_view preset, std::string_view placement, std::string_view direction, double voice_count,
    std::optional<double> same_direction_role_index, const std::optional<std::string>& orientation);

}  // namespace harmony_core::engine::output_adapter_interval_family_contract
