/*
 * Deals pitches out again among notes that start together, so that voices with a higher mean pitch
 * get the higher ones. Voices are ranked once by mean, notes are grouped by exactly equal start
 * across the voices, and each group's sorted pitches go to its members in rank order. Means and
 * groups are read from the input and results go to a copy, so no exchange influences another;
 * starts, durations, ids and the order of the voices stay as they were.
 */
#include "adapter/output_adapter_voice_order_normalization.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <utility>

#include "tessiro/numeric.hpp"

namespace harmony_core::engine::output_adapter_voice_order_normalization {

bool is_homophonic_chord_preset(std::optional<std::string_view> preset) {
  if (!preset) return false;
  return *preset == "basic-triads" || *preset == "close-harmony" || *preset == "four-part-satb" ||
         *preset == "gospel-voicings" || *preset == "smooth-pop-chords";
}

std::vector<output_adapter_types::OutputHarmonyVoice> normalize_chord_voice_register_order(
    const std::vector<output_adapter_types::OutputHarmonyVoice>& voices) {
  if (voices.size() < 2) return voices;
  // Hands the pitches struck together back to the voices in their mean-register order.
  auto out = voices;
  std::vector<double> means;
  for (const auto& v : voices) {
    double sum = -0.0;
    for (const auto& n : v.notes) sum += n.pitch;
    // An empty voice gets mean 0 to avoid dividing by zero; it has no notes, so its rank never
    // receives a pitch.
    means.push_back(v.notes.empty() ? 0.0 : sum / static_cast<double>(v.notes.size()));
  }
  std::vector<std::size_t> by_mean(voices.size());
  for (std::size_t i = 0; i < by_mean.size(); ++i) by_mean[i] = i;
  tsr::stable_sort_by_key_nan_last(by_mean, [&](std::size_t i) { return means[i]; });
  // Inverts by_mean: means 64, 55, 60 give by_mean 1, 2, 0 and therefore ranks 2, 0, 1.
  std::vector<std::size_t> rank(voices.size());
  for (std::size_t r = 0; r < by_mean.size(); ++r) rank[by_mean[r]] = r;

  struct Onset {
    double start;
    std::vector<std::pair<std::size_t, std::size_t>> members;
  };
  std::vector<Onset> onsets;
  // Where each start's onset sits (a NaN start never equals another: its note stands alone).
  std::map<double, std::size_t> onset_of;
  for (std::size_t v = 0; v < voices.size(); ++v) {
    for (std::size_t n = 0; n < voices[v].notes.size(); ++n) {
      const double start = voices[v].notes[n].start;
      // A NaN key would break the map's ordering, so such a start is neither looked up nor
      // inserted.
      const auto known = std::isnan(start) ? onset_of.end() : onset_of.find(start);
      std::size_t k = 0;
      if (known == onset_of.end()) {
        k = onsets.size();
        if (!std::isnan(start)) onset_of.emplace(start, k);
        onsets.push_back({start, {}});
      } else {
        k = known->second;
      }
      onsets[k].members.emplace_back(v, n);
    }
  }
  for (auto& onset : onsets) {
    if (onset.members.size() < 2) continue;
    std::vector<double> pitches;
    for (const auto& [v, n] : onset.members) pitches.push_back(voices[v].notes[n].pitch);
    tsr::stable_sort_by_key_nan_last(pitches, [](double p) { return p; });
    auto members = onset.members;
    // Stable, so two notes of one voice with the same start keep their note order and the earlier
    // takes the lower pitch.
    std::stable_sort(members.begin(), members.end(),
                     [&](const auto& a, const auto& b) { return rank[a.first] < rank[b.first]; });
    for (std::size_t j = 0; j < members.size(); ++j) out[members[j].first].notes[members[j].second].pitch = pitches[j];
  }
  return out;
}

std::vector<output_adapter_types::OutputHarmonyVoice> normalize_chord_voice_register_order_probe(
    const RegisterOrderProbeInput& input) {
  return normalize_chord_voice_register_order(input.voices);
}

}  // namespace harmony_core::engine::output_adapter_voice_order_normalization
