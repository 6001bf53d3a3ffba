/*
 * Answers both chord lookups with empty facts in the shape callers expect, after passing the
 * function's name to TSR_PENDING. The chord states and the tonic are not read.
 */
#include "engine/output_adapter_chord_metadata.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_chord_metadata {

std::vector<std::vector<double>> extract_chord_pitch_classes_at_times(const std::vector<MetaChordState>&,
                                                                      const std::vector<double>& times, double) {
  TSR_PENDING("extract_chord_pitch_classes_at_times");
  // One empty list per requested time keeps result[i] valid for times[i]: three times give three
  // empty lists.
  return std::vector<std::vector<double>>(times.size());
}

ChordInfoAtTimeOrIndex resolve_chord_info_at_time_or_index(const std::vector<MetaChordState>&, std::size_t, double,
                                                           double) {
  TSR_PENDING("resolve_chord_info_at_time_or_index");
  // Holds no pitch classes and no root, third, fifth or quality, so callers must test each
  // optional before reading it.
  return ChordInfoAtTimeOrIndex{};
}

}  // namespace harmony_core::engine::output_adapter_chord_metadata
