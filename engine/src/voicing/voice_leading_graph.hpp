#pragma once
// The layered graph of the tier-2 search (one layer of candidate voicings per
// melody position) and the movement cost between two voicings.

#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::voice_leading_graph {

using tier2_types::VoiceLeadingEdge;
using tier2_types::VoiceLeadingGraph;
using tier2_types::VoicingNode;

struct VoiceLeadingGraphOptions {
  std::optional<std::vector<types::Note>> melody;
  // Refuse edges that form parallel fifths or octaves (between voices, or
  // between a voice and the melody); needs a non-empty melody.
  bool filterParallelPerfects = false;
  friend bool operator==(const VoiceLeadingGraphOptions&, const VoiceLeadingGraphOptions&) = default;
};

// Total movement between two voicings, pairing pitches by rank (lowest with
// lowest) and charging 12 for every voice one of them lacks; 0 when either is
// empty.
double voice_leading_cost(std::span<const double> from, std::span<const double> to);

// The layers alone; the search computes transitions itself.
VoiceLeadingGraph voice_leading_graph_without_edges(const std::vector<std::vector<VoicingNode>>& layers);

// The layers and every edge between neighbouring layers with its cost. With
// the parallel filter, parallel pairs get no edge, unless no pair of a layer
// pair passes: then the cheapest parallel pair is joined after all.
VoiceLeadingGraph build_voice_leading_graph(const std::vector<std::vector<VoicingNode>>& layers,
                                            const std::optional<VoiceLeadingGraphOptions>& options);

}  // namespace harmony_core::engine::voice_leading_graph

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::voice_leading_graph::VoiceLeadingGraphOptions> {
  using T = harmony_core::engine::voice_leading_graph::VoiceLeadingGraphOptions;
  static constexpr std::string_view name = "struct VoiceLeadingGraphOptions";
  static constexpr auto fields = std::make_tuple(field("melody", &T::melody),
                                                 defaulted_field("filterParallelPerfects", &T::filterParallelPerfects));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
