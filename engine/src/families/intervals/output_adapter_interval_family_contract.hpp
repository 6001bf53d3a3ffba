#pragma once
// Which intervals the harmony voices of the interval-family presets may form
// with the melody. An absent answer means the configuration has no contract
// there and the caller skips the check.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "families/intervals/output_adapter_classic_harmony_3rds_truth_contract.hpp"

namespace harmony_core::engine::output_adapter_interval_family_contract {

using Pitches = std::optional<std::span<const double>>;

// Interval classes (semitones modulo 12) that any voice of the configuration
// may form.
std::optional<std::vector<double>> resolve_interval_family_allowed_classes(std::string_view preset,
                                                                           std::string_view placement,
                                                                           double voice_count);

// Interval classes (semitones modulo 12) that one voice may form.
std::optional<std::vector<double>> resolve_interval_family_role_classes(
    std::string_view preset, std::string_view placement, std::string_view direction, double voice_count,
    std::optional<double> same_direction_role_index, const std::optional<std::string>& orientation);

// Absolute gaps in semitones that one voice may form.
std::optional<std::vector<double>> resolve_interval_family_role_absolute_gaps(
    std::string_view preset, std::string_view placement, std::string_view direction, double voice_count,
    std::optional<double> same_direction_role_index, const std::optional<std::string>& orientation);

// The absolute gaps this voice should prefer at one melody note.
std::optional<std::vector<double>> resolve_interval_family_preferred_role_absolute_gaps(
    std::string_view preset, std::string_view placement, double voice_count, Pitches scale_pitch_classes,
    Pitches chord_pitch_classes, std::string_view direction, std::optional<double> same_direction_role_index,
    const std::optional<std::string>& orientation, double melody_pitch);

// The preferred third truth; only "simple-harmony-3rds" has one.
std::optional<output_adapter_classic_harmony_3rds_truth_contract::ClassicHarmony3rdsPreferredTruth>
resolve_interval_family_preferred_truth(std::string_view preset, std::string_view placement,
                                        Pitches scale_pitch_classes, Pitches chord_pitch_classes, double voice_count,
                                        double melody_pitch);

// The name of the preferred truth at one melody note of the thirds or sixths
// preset.
std::optional<std::string_view> resolve_interval_family_preferred_truth_classification(
    std::string_view preset, std::string_view placement, Pitches scale_pitch_classes, double voice_count,
    double melody_pitch, Pitches chord_pitch_classes);

}  // namespace harmony_core::engine::output_adapter_interval_family_contract
