/*
 * Checks the graph that joins voicings in successive layers with edges priced by how far the
 * voices move. Cost is tested alone first, then the layers and edges of whole graphs, then the
 * optional filter that drops edges with parallel fifths or octaves, between voices or against the
 * melody. The filter cases depend on node positions and note starts lining up, since the melody is
 * compared at the two layers' positions. When the filter would leave a pair of layers unjoined,
 * one edge is restored.
 */
#include "voicing/voice_leading_graph.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tessiro/json/record.hpp"

namespace vlg = harmony_core::engine::voice_leading_graph;
using harmony_core::engine::tier2_types::VoicingNode;
using harmony_core::types::Note;

namespace {

VoicingNode node(std::vector<double> pitches, double position, std::string symbol = "I") {
  VoicingNode n;
  n.pitches = std::move(pitches);
  n.position = position;
  n.chordSymbol = std::move(symbol);
  return n;
}

Note note(double pitch, double start) {
  Note n;
  n.pitch = pitch;
  n.start = start;
  n.duration = 1;
  return n;
}

}  // namespace

TEST(VoiceLeadingGraph, CostPairsPitchesByRank) {
  struct Case {
    std::vector<double> a;
    std::vector<double> b;
    double expected;
  };
  // Ranks count from the lowest pitch: {60, 64} to {60} pairs 60 with 60 and adds 12 for the
  // unmatched 64, where pairing from the top would give 4 + 12. If either side is empty the cost
  // is 0, with no octave charges.
  const std::vector<Case> cases = {
      {{60, 64, 67}, {59, 62, 67}, 3},
      {{67, 64, 60}, {59, 62, 67}, 3},  // input order does not matter
      {{60, 64}, {60}, 12},             // a missing voice costs an octave
      {{60}, {60, 64, 67}, 24},
      {{}, {60, 64}, 0},
      {{60, 64}, {}, 0},
      {{60}, {72}, 12},
      {{72}, {60}, 12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vlg::voice_leading_cost(c.a, c.b), c.expected)
        << ::testing::PrintToString(c.a) << " -> " << ::testing::PrintToString(c.b);
  }
}

TEST(VoiceLeadingGraph, LayersWithoutEdgesAndFullGraph) {
  const std::vector<std::vector<VoicingNode>> layers = {
      {node({67, 60}, 0), node({64, 55}, 0)},
      {node({65, 62}, 1, "V")},
      {},
      {node({64, 60}, 3)},
  };
  const auto bare = vlg::voice_leading_graph_without_edges(layers);
  EXPECT_EQ(bare.voicingsByPosition, layers);
  EXPECT_TRUE(bare.edges.empty());

  // Every pair of neighbouring non-empty layers, outer loop over the earlier layer.
  const auto full = vlg::build_voice_leading_graph(layers, std::nullopt);
  EXPECT_EQ(full.voicingsByPosition, layers);
  // The empty layer 2 is not bridged, so layer 3 gets no edge from layer 1 and only the two edges
  // from layer 0 remain. Their costs are 2 + 2 = 4 for {60, 67} to {62, 65} and 7 + 1 = 8 for {55,
  // 64} to the same target.
  ASSERT_EQ(full.edges.size(), 2u);
  EXPECT_EQ(full.edges[0].from, layers[0][0]);
  EXPECT_EQ(full.edges[0].to, layers[1][0]);
  EXPECT_EQ(full.edges[0].cost, 4);
  EXPECT_EQ(full.edges[1].from, layers[0][1]);
  EXPECT_EQ(full.edges[1].cost, 8);
}

// Layer 0 holds `from`; layer 1 holds `to` and a voicing that repeats `from`
// (never parallel). A parallel `to` loses its edge to the repeat.
TEST(VoiceLeadingGraph, ParallelFilter) {
  struct Case {
    const char* name;
    std::vector<double> from;
    std::vector<double> to;
    double melody_from;
    std::optional<double> melody_to;  // absent: no melody note under layer 1
    bool parallel;
  };
  // Intervals are judged before and after the move: 72 over 65 and 74 over 67 are both 7
  // semitones, and both parts rise, so the edge goes. With the melody falling to 60 the distance
  // is again 7, but the directions differ and the edge stays.
  const std::vector<Case> cases = {
      {"fifth below the melody, same direction", {65, 48}, {67, 48}, 72, 74, true},
      {"octave below the melody, same direction", {60, 48}, {62, 48}, 72, 74, true},
      {"melody moves against the voice", {65, 48}, {67, 48}, 72, 60, false},
      {"repeated melody skips the melody test", {65, 50}, {77, 50}, 72, 72, false},
      {"voices in fifths with a repeated melody", {67, 60}, {69, 62}, 72, 72, true},
      {"voices in octaves moving down", {72, 60}, {70, 58}, 79, 77, true},
      {"a held voice is never parallel", {65, 48}, {65, 50}, 72, 84, false},
      {"no melody note under the next layer", {65, 48}, {67, 48}, 72, std::nullopt, false},
  };
  for (const auto& c : cases) {
    std::vector<Note> melody{note(c.melody_from, 0)};
    if (c.melody_to) melody.push_back(note(*c.melody_to, 1));
    // The repeated voicing gives layer 1 an edge that survives the filter. Without it a parallel
    // target would be the only candidate and the fallback would join it anyway, hiding the
    // filter's effect.
    const std::vector<std::vector<VoicingNode>> layers = {{node(c.from, 0)}, {node(c.to, 1), node(c.from, 1)}};
    const auto graph = vlg::build_voice_leading_graph(layers, vlg::VoiceLeadingGraphOptions{melody, true});
    std::vector<std::vector<double>> targets;
    for (const auto& e : graph.edges) targets.push_back(e.to.pitches);
    const auto expected = c.parallel ? std::vector<std::vector<double>>{c.from}
                                     : std::vector<std::vector<double>>{c.to, c.from};
    EXPECT_EQ(targets, expected) << c.name;
  }
}

TEST(VoiceLeadingGraph, FilterFallsBackToTheCheapestParallelPair) {
  const std::vector<Note> melody{note(72, 0), note(74, 1)};
  // The only pair is parallel (a fifth below a rising melody): it is joined
  // after all, with its plain cost.
  const std::vector<std::vector<VoicingNode>> single = {{node({65, 48}, 0)}, {node({67, 48}, 1)}};
  const auto graph = vlg::build_voice_leading_graph(single, vlg::VoiceLeadingGraphOptions{melody, true});
  ASSERT_EQ(graph.edges.size(), 1u);
  EXPECT_EQ(graph.edges[0].cost, 2);

  // Three parallel pairs: the cheapest wins, the first of equal ones.
  const std::vector<std::vector<VoicingNode>> layers = {
      {node({67, 60}, 0)},
      {node({70, 63}, 1, "a"), node({69, 62}, 1, "b"), node({65, 58}, 1, "c")},
  };
  // The costs are 3 + 3 = 6 for "a", 2 + 2 = 4 for "b" and 4 for "c". The symbols tell the tied
  // pair apart, so this also fixes that "b", earlier in the layer, is chosen.
  const auto fallback = vlg::build_voice_leading_graph(layers, vlg::VoiceLeadingGraphOptions{melody, true});
  ASSERT_EQ(fallback.edges.size(), 1u);
  EXPECT_EQ(fallback.edges[0].to.chordSymbol, "b");
  EXPECT_EQ(fallback.edges[0].cost, 4);

  // The filter needs the flag and a non-empty melody.
  EXPECT_EQ(vlg::build_voice_leading_graph(layers, vlg::VoiceLeadingGraphOptions{melody, false}).edges.size(), 3u);
  // An empty melody switches off the whole filter, including the test between voices: these
  // voicings move in parallel fifths among themselves, yet all three edges remain.
  EXPECT_EQ(vlg::build_voice_leading_graph(layers, vlg::VoiceLeadingGraphOptions{std::vector<Note>{}, true})
                .edges.size(),
            3u);
}

TEST(VoiceLeadingGraph, OptionsRecord) {
  auto read = tsr::json::from_json_text<vlg::VoiceLeadingGraphOptions>("{}");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_FALSE(read->filterParallelPerfects);
  EXPECT_FALSE(read->melody.has_value());
  // An absent melody is left out of the written record rather than written as null, while the flag
  // is written even at its default.
  EXPECT_EQ(tsr::json::to_json_text(*read), R"({"filterParallelPerfects":false})");
}
