/*
 * Joins neighbouring layers of candidate voicings with edges weighted by how far the voices move.
 * Without the parallel filter, two neighbouring layers are joined pair by pair. With it, the
 * melody pitch at each layer is looked up first, each pair is tested for parallels, and the
 * cheapest refused pair is remembered in case nothing else joins the two layers. An empty layer
 * gets no edges on either side, so it breaks the path through the graph.
 */
#include "voicing/voice_leading_graph.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::voice_leading_graph {

namespace {

constexpr double kParallelPenalty = 10000;

// Zero would come out as -1, so callers rule out a zero move before comparing signs. NaN stays NaN
// and matches no sign.
double sign_of(double x) {
  if (std::isnan(x)) return x;
  return x > 0 ? 1.0 : -1.0;
}

// Takes distances already folded to one octave, so 19 semitones arrive as 7, and unisons count
// with octaves as 0.
bool perfect_pair(double c1, double c2) { return (c1 == 7 && c2 == 7) || (c1 == 0 && c2 == 0); }

// Pitch of the melody note sounding at the layer's position (its first
// voicing's), if any.
std::optional<double> layer_melody_pitch(const std::vector<VoicingNode>& layer,
                                         const std::vector<types::Note>& melody) {
  if (layer.empty()) return std::nullopt;
  const double position = layer.front().position;
  for (const auto& note : melody) {
    // The end is exclusive: where one note stops and the next starts, the later one is found.
    // Among overlapping notes the first in the list wins.
    if (note.start <= position && position < note.start + note.duration) return note.pitch;
  }
  return std::nullopt;
}

// Whether moving from `a` to `b` forms a parallel fifth or octave, against
// the melody (when it moves between the two layers) or between two voices.
bool forms_parallel(const std::vector<double>& a, const std::vector<double>& b, std::optional<double> melody_from,
                    std::optional<double> melody_to) {
  // Voices are paired by index, and surplus voices of the larger voicing are not tested. Moving
  // {67, 60} to {69, 62} keeps a distance of 7 with both voices rising, so it is parallel.
  const std::size_t n = std::min(a.size(), b.size());
  if (n == 0) return false;
  if (melody_from && melody_to) {
    const double melody_move = *melody_to - *melody_from;
    if (melody_move != 0) {
      for (std::size_t j = 0; j < n; ++j) {
        const double c1 = jsmath::js_rem12(std::fabs(*melody_from - a[j]));
        const double c2 = jsmath::js_rem12(std::fabs(*melody_to - b[j]));
        const double move = b[j] - a[j];
        if (perfect_pair(c1, c2) && move != 0 && sign_of(move) == sign_of(melody_move)) return true;
      }
    }
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double move = b[i] - a[i];
    if (!(move != 0)) continue;
    for (std::size_t k = i + 1; k < n; ++k) {
      const double c1 = jsmath::js_rem12(std::fabs(a[i] - a[k]));
      const double c2 = jsmath::js_rem12(std::fabs(b[i] - b[k]));
      const double other = b[k] - a[k];
      if (perfect_pair(c1, c2) && other != 0 && sign_of(other) == sign_of(move)) return true;
    }
  }
  return false;
}

}  // namespace

double voice_leading_cost(std::span<const double> from, std::span<const double> to) {
  if (from.empty() || to.empty()) return 0;
  if (from.size() == 1 && to.size() == 1) return std::fabs(from[0] - to[0]);
  std::vector<double> a(from.begin(), from.end());
  std::vector<double> b(to.begin(), to.end());
  std::stable_sort(a.begin(), a.end(), tsr::nan_last_less);
  std::stable_sort(b.begin(), b.end(), tsr::nan_last_less);
  // {67, 60} to {72, 64, 60} pairs 60 with 60 and 64 with 67 for 3, then adds 12 for the third
  // voice: 15.
  const std::size_t n = std::min(a.size(), b.size());
  double cost = 0;
  for (std::size_t i = 0; i < n; ++i) cost += std::fabs(a[i] - b[i]);
  const std::size_t extra = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  return cost + 12 * static_cast<double>(extra);
}

VoiceLeadingGraph voice_leading_graph_without_edges(const std::vector<std::vector<VoicingNode>>& layers) {
  return VoiceLeadingGraph{layers, {}};
}

VoiceLeadingGraph build_voice_leading_graph(const std::vector<std::vector<VoicingNode>>& layers,
                                            const std::optional<VoiceLeadingGraphOptions>& options) {
  VoiceLeadingGraph graph{layers, {}};
  const bool filter = options && options->filterParallelPerfects && options->melody && !options->melody->empty();

  // An entry stays empty when no melody note sounds at that layer; the melody test is then
  // skipped, but pairs of voices are still tested.
  std::vector<std::optional<double>> melody_pitches(layers.size());
  if (filter) {
    for (std::size_t k = 0; k < layers.size(); ++k) melody_pitches[k] = layer_melody_pitch(layers[k], *options->melody);
  }

  for (std::size_t k = 0; k + 1 < layers.size(); ++k) {
    const auto& from_layer = layers[k];
    const auto& to_layer = layers[k + 1];
    if (from_layer.empty() || to_layer.empty()) continue;
    if (!filter) {
      for (const auto& a : from_layer) {
        for (const auto& b : to_layer) graph.edges.push_back({a, b, voice_leading_cost(a.pitches, b.pitches)});
      }
      continue;
    }
    bool joined = false;
    // These point into the caller's `layers`, so growing the edge list does not invalidate them.
    const VoicingNode* best_from = nullptr;
    const VoicingNode* best_to = nullptr;
    double best_penalised = std::numeric_limits<double>::quiet_NaN();
    for (const auto& a : from_layer) {
      for (const auto& b : to_layer) {
        const double cost = voice_leading_cost(a.pitches, b.pitches);
        if (!forms_parallel(a.pitches, b.pitches, melody_pitches[k], melody_pitches[k + 1])) {
          graph.edges.push_back({a, b, cost});
          joined = true;
          continue;
        }
        const double penalised = cost + kParallelPenalty;
        // The null test admits the first refused pair, since the NaN start value is no real cost.
        // On equal costs the earlier pair stays.
        if (best_from == nullptr || tsr::nan_last_less(penalised, best_penalised)) {
          best_from = &a;
          best_to = &b;
          best_penalised = penalised;
        }
      }
    }
    if (!joined && best_from != nullptr) {
      // The edge stores the plain movement cost; the penalty serves only to rank refused pairs and
      // does not reach the graph.
      graph.edges.push_back({*best_from, *best_to, voice_leading_cost(best_from->pitches, best_to->pitches)});
    }
  }
  return graph;
}

}  // namespace harmony_core::engine::voice_leading_graph
