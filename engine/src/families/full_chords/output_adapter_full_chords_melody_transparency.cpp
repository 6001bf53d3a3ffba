/*
 * Works on one melody onset at a time: it gathers the harmony notes that start with the melody
 * note and lie above it, then lifts the low ones by octaves over an anchor note 8, 9 or 12
 * semitones above the melody. Notes are matched by rounded start time, so a harmony note held over
 * from an earlier onset is not considered. An onset that fails a test keeps its pitches. Otherwise
 * the new pitches are sorted and dealt back to the voices by their old height.
 */
#include "families/full_chords/output_adapter_full_chords_melody_transparency.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>

#include "request/defaults.hpp"

namespace harmony_core::engine::output_adapter_full_chords_melody_transparency {

namespace {

// The onset key of a start time: start / 1e-6 rounded half away from zero,
// saturated to the 64-bit range; none for a start that is not finite.
std::optional<std::int64_t> onset_key(double start) {
  if (!std::isfinite(start)) return std::nullopt;
  const double k = std::round(start / 0.000001);
  // The clamp must come before the cast, because converting a double outside the 64-bit range is
  // undefined.
  if (k >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (k <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(k);
}

// NaN pitches sort after every number.
bool pitch_less(double a, double b) {
  // Two NaNs compare as equal here, which keeps the strict weak ordering that the sorts require.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

bool anchor_gap(double g) { return g == 8 || g == 9 || g == 12; }

}  // namespace

bool melody_transparency_disabled() { return defaults::switches::no_melody_transparency(); }

// Lifts harmony notes that crowd the melody from just above over an existing
// note an octave or a sixth above it, keeping the voices' relative order.
void apply_melody_transparency_revoice(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                       const std::vector<types::Note>& melody, std::string_view preset,
                                       const std::optional<std::string>& placement) {
  if (preset != "basic-triads" || !placement || (*placement != "both" && *placement != "above")) return;
  if (melody_transparency_disabled() || melody.empty() || voices.size() < 2) return;
  // When melody notes share a key the last one wins, while each voice below keeps its first note
  // for a key.
  std::map<std::int64_t, double> melody_at;
  for (const auto& n : melody)
    if (const auto k = onset_key(n.start)) melody_at[*k] = n.pitch;
  std::vector<std::map<std::int64_t, std::size_t>> voice_at(voices.size());
  for (std::size_t v = 0; v < voices.size(); ++v)
    for (std::size_t i = 0; i < voices[v].notes.size(); ++i)
      if (const auto k = onset_key(voices[v].notes[i].start)) voice_at[v].emplace(*k, i);

  struct Entry {
    std::size_t voice, note;
    double pitch;
  };
  for (const auto& [key, m] : melody_at) {
    std::vector<Entry> entries;
    for (std::size_t v = 0; v < voices.size(); ++v) {
      const auto it = voice_at[v].find(key);
      if (it == voice_at[v].end()) continue;
      const double p = voices[v].notes[it->second].pitch;
      if (p > m) entries.push_back({v, it->second, p});
    }
    if (entries.size() < 2) continue;
    double lowest = entries[0].pitch;
    for (const auto& e : entries) lowest = std::min(lowest, e.pitch);
    const double g = std::round(lowest - m);
    // Gaps of 1 to 4 and 6 semitones count as crowding; 5, and 7 or more, leave the onset alone.
    if (!(g >= 1 && g <= 4) && g != 6) continue;
    std::optional<double> anchor;
    for (const auto& e : entries)
      if (anchor_gap(std::round(e.pitch - m)) && (!anchor || e.pitch < *anchor)) anchor = e.pitch;
    if (!anchor) continue;
    std::vector<double> raised;
    bool refused = false;
    for (const auto& e : entries) {
      double p = e.pitch;
      // With melody 60 and voices at 64, 67 and 72, the anchor is 72, so 64 becomes 76 and 67
      // becomes 79. Dealt back in order, the voices end at 72, 76 and 79.
      if (p < *anchor - 0.000001) {
        const double octaves = std::ceil((*anchor + 0.000001 - p) / 12);
        p += 12 * octaves;
        if (p < *anchor + 0.000001) p += 12;
        // One lifted pitch above 108 refuses the whole onset, so no chord is left half raised.
        if (p > 108.000001) refused = true;
      }
      raised.push_back(p);
    }
    if (refused) continue;
    std::vector<double> sorted = raised;
    std::stable_sort(sorted.begin(), sorted.end(), pitch_less);
    // Sorted order makes neighbours enough to find two voices landing on one pitch.
    bool collide = false;
    for (std::size_t i = 1; i < sorted.size(); ++i)
      if (std::fabs(sorted[i] - sorted[i - 1]) <= 0.000001) collide = true;
    if (collide || !anchor_gap(std::round(sorted.front() - m))) continue;
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      if (pitch_less(a.pitch, b.pitch) || pitch_less(b.pitch, a.pitch)) return pitch_less(a.pitch, b.pitch);
      return a.voice < b.voice;
    });
    for (std::size_t k = 0; k < entries.size(); ++k) voices[entries[k].voice].notes[entries[k].note].pitch = sorted[k];
  }
}

}  // namespace harmony_core::engine::output_adapter_full_chords_melody_transparency
