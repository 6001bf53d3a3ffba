#pragma once
// The interval contract of "simple-harmony-3rds": which distances between a
// harmony voice and the melody the style admits for a placement, a voice
// count and a voice role. Answers are views of constant lists; none means the
// contract has no answer for that configuration.

#include <optional>
#include <span>
#include <string_view>

namespace harmony_core::engine::output_adapter_classic_harmony_3rds_contract {

using GapList = std::optional<std::span<const double>>;

// The interval classes a voice role may take.
GapList resolve_classic_harmony_3rds_role_classes(std::string_view placement, double voice_count);

// The interval classes the style admits at all for this configuration.
GapList resolve_classic_harmony_3rds_allowed_classes(std::string_view placement, double voice_count);

// The absolute gaps one voice may keep from the melody. `role_side` is the
// side of the asking voice; `role_index` says which voice of a same-side pair
// asks (0 the voice a third away, 1 the outer one) and counts only with
// `pair_role` set.
GapList resolve_classic_harmony_3rds_role_absolute_gaps(std::string_view placement, std::string_view role_side,
                                                        bool pair_role, double voice_count, double role_index);

}  // namespace harmony_core::engine::output_adapter_classic_harmony_3rds_contract
