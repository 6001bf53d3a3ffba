/*
 * Lowers chosen chord notes by an octave, either in one stack of pitches or across voices at each
 * note index. The voice version sorts the pitches at an index from high to low, passes them to the
 * stack version and hands the results back by rank. The voice that held the highest pitch
 * therefore receives the highest result, and the voice order survives the drop.
 */
#include "repair/drop_voicings.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "tessiro/numeric.hpp"

namespace harmony_core::engine::drop_voicings {

namespace pgr = post_generation_repair;

std::vector<double> apply_drop_voicing(std::span<const double> stack, std::string_view voicing) {
  std::vector<double> out(stack.begin(), stack.end());
  if (out.size() < 2 || voicing == "close") return out;
  if (voicing == "drop2") {
    // Index 1 is the second note from the top only if the stack arrives in descending order: {72,
    // 67, 64, 60} becomes {72, 64, 60, 55} after sorting.
    out[1] -= 12;
  } else if (voicing == "drop3") {
    if (out.size() >= 3) out[2] -= 12;
  } else if (voicing == "drop2and4") {
    out[1] -= 12;
    if (out.size() > 3) out[3] -= 12;
  }
  for (double& p : out) {
    // The floor applies to undropped notes too, and raising to it can leave two notes on the same
    // pitch.
    if (p < pgr::kMinPitch) p = pgr::kMinPitch;
  }
  tsr::stable_sort_by_key_nan_last(out, [](double p) { return p; }, /*descending=*/true);
  return out;
}

pgr::Voices apply_drop_voicing_to_voices(const pgr::Voices& voices, std::string_view voicing) {
  pgr::Voices out = voices;
  if (out.size() < 2 || voicing == "close") return out;
  std::size_t longest = 0;
  for (const auto& v : out) longest = std::max(longest, v.notes.size());
  for (std::size_t e = 0; e < longest; ++e) {
    std::vector<std::pair<std::size_t, double>> pairs;
    for (std::size_t v = 0; v < out.size(); ++v) {
      if (e < out[v].notes.size()) pairs.emplace_back(v, out[v].notes[e].pitch);
    }
    if (pairs.size() < 2) continue;
    tsr::stable_sort_by_key_nan_last(pairs, [](const auto& p) { return p.second; }, /*descending=*/true);
    std::vector<double> stack;
    stack.reserve(pairs.size());
    for (const auto& p : pairs) stack.push_back(p.second);
    const std::vector<double> dropped = apply_drop_voicing(stack, voicing);
    for (std::size_t k = 0; k < pairs.size(); ++k) out[pairs[k].first].notes[e].pitch = dropped[k];
  }
  return out;
}

}  // namespace harmony_core::engine::drop_voicings
