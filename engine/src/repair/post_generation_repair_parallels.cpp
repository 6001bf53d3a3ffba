// Parallel perfect intervals (unisons, octaves, fifths and their compounds)
// between each voice and the melody and between every two voices: the count
// and the one-pass repair.

#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "repair/post_generation_repair.hpp"
#include "repair/post_generation_repair_internal.hpp"

namespace harmony_core::engine::post_generation_repair {

using namespace internal;

namespace {

constexpr double kUpwardFirst[] = {1, 2, -1, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7, 12};
constexpr double kDownwardFirst[] = {-1, -2, 1, 2, -3, 3, -4, 4, -5, 5, -6, 6, -7, 7, -12};

// A line's onset map: start -> pitch of the last note with that start, and
// the index of the first note with that start (where the repair writes).
struct LineOnset {
  double start = 0;
  double pitch = 0;
  std::size_t first_index = 0;
};

// The onset map with the index of its starts: each start once (a NaN start
// is never found), with the pitch of its last note and its first note's index.
using LineMap = StartTable<LineOnset>;

LineMap line_map(std::span<const Note> notes) {
  return LineMap(
      notes, [&](std::size_t i) { return LineOnset{notes[i].start, notes[i].pitch, i}; },
      [&](LineOnset& e, std::size_t i) { e.pitch = notes[i].pitch; });
}

struct SharedEntry {
  double onset = 0;
  double a = 0;  // pitch of the first line
  double b = 0;  // pitch of the second line
  std::size_t a_index = 0;
  std::size_t b_index = 0;
};

std::vector<SharedEntry> shared_sequence(std::span<const double> union_onsets, const LineMap& a, const LineMap& b) {
  std::vector<SharedEntry> seq;
  for (double onset : union_onsets) {
    const LineOnset* ea = a.find(onset);
    const LineOnset* eb = b.find(onset);
    if (ea == nullptr || eb == nullptr) continue;
    seq.push_back({onset, ea->pitch, eb->pitch, ea->first_index, eb->first_index});
  }
  return seq;
}

bool is_perfect_class(double c) { return c == 0 || c == 7; }

// Positions k >= 1 where both lines move in the same direction from one
// perfect interval to another of the same class.
std::vector<std::size_t> parallel_positions(const std::vector<SharedEntry>& seq) {
  std::vector<std::size_t> out;
  for (std::size_t k = 1; k < seq.size(); ++k) {
    const double before = interval_class(seq[k - 1].a, seq[k - 1].b);
    const double now = interval_class(seq[k].a, seq[k].b);
    if (!(before == now) || !is_perfect_class(now)) continue;
    const double da = seq[k].a - seq[k - 1].a;
    const double db = seq[k].b - seq[k - 1].b;
    if (da == 0 || db == 0) continue;
    if (sign_of(da) != sign_of(db)) continue;
    out.push_back(k);
  }
  return out;
}

// Side for this repair: "below" all below, "both" voice 0 above and the rest
// below, anything else all above.
bool is_below_voice(std::string_view placement, std::size_t v) {
  if (placement == "below") return true;
  if (placement == "both") return v > 0;
  return false;
}

// Voice 0 is the top voice: the candidate must stay strictly between the
// voices around it that have a note starting at the onset.
bool keeps_voice_order(const std::vector<LineMap>& maps, std::size_t v, double onset, double candidate) {
  for (std::size_t w = 0; w < maps.size(); ++w) {
    if (w == v) continue;
    const LineOnset* e = maps[w].find(onset);
    if (e == nullptr) continue;
    if (w > v && !(candidate > e->pitch)) return false;
    if (w < v && !(candidate < e->pitch)) return false;
  }
  return true;
}

// The candidates of one parallel: the offsets from `from` (kept in range,
// allowed, and leaving the current interval class against `against`), then
// the line's previous pitch under the same tests except the range.
std::vector<double> candidates_for(double from, std::span<const double> offsets, double previous, double against,
                                   double current_class, std::span<const double> allowed, double max_pitch) {
  std::vector<double> out;
  for (double off : offsets) {
    const double c = from + off;
    if (!in_range(c, max_pitch) || !contains(allowed, pitch_class(c))) continue;
    if (interval_class(c, against) == current_class) continue;
    out.push_back(c);
  }
  if (contains(allowed, pitch_class(previous)) && !(interval_class(previous, against) == current_class))
    out.push_back(previous);
  return out;
}

}  // namespace

std::size_t count_parallel_perfects(const Voices& voices, std::span<const Note> melody) {
  if (voices.empty()) return 0;
  const std::vector<double> onsets = sorted_distinct_starts(voices);
  std::vector<LineMap> maps;
  for (const auto& v : voices) maps.push_back(line_map(v.notes));
  std::size_t count = 0;
  if (!melody.empty()) {
    const LineMap mel = line_map(melody);
    for (const LineMap& m : maps) count += parallel_positions(shared_sequence(onsets, mel, m)).size();
  }
  for (std::size_t i = 0; i < maps.size(); ++i) {
    for (std::size_t j = i + 1; j < maps.size(); ++j)
      count += parallel_positions(shared_sequence(onsets, maps[i], maps[j])).size();
  }
  return count;
}

Voices repair_parallel_perfects_impl(std::span<const Note> melody, const Voices& voices,
                                     std::span<const double> allowed_pitch_classes, std::string_view placement,
                                     const PitchClasses& preferred_interval_classes, double max_pitch) {
  Voices out = voices;
  if (out.empty()) return out;
  std::vector<LineMap> maps;
  for (const auto& v : out) maps.push_back(line_map(v.notes));
  const LineMap mel_map = line_map(melody);
  const std::vector<double> onsets = sorted_distinct_starts(out);
  const bool has_preference = preferred_interval_classes && !preferred_interval_classes->empty();
  const auto preferred = [&](double c, double against) {
    return has_preference && contains(*preferred_interval_classes, interval_class(c, against));
  };

  // Melody phase: the voice moves away from the melody's perfect interval.
  for (std::size_t v = 0; v < out.size(); ++v) {
    const auto seq = shared_sequence(onsets, mel_map, maps[v]);
    const bool below = is_below_voice(placement, v);
    for (std::size_t k : parallel_positions(seq)) {
      Note& note = out[v].notes[seq[k].b_index];
      const double cur = note.pitch;
      const double mel = seq[k].a;
      const auto cands = candidates_for(cur, below ? std::span<const double>(kDownwardFirst) : kUpwardFirst,
                                        seq[k - 1].b, mel, interval_class(cur, mel), allowed_pitch_classes,
                                        max_pitch);
      std::optional<double> chosen;
      for (double c : cands) {
        if (below ? !(c < mel) : !(c > mel)) continue;
        if (!(std::fabs(c - mel) >= 2)) continue;
        if (!keeps_voice_order(maps, v, seq[k].onset, c)) continue;
        if (preferred(c, mel)) {
          chosen = c;
          break;
        }
        if (!chosen) {
          chosen = c;
          if (!has_preference) break;
        }
      }
      if (!chosen) continue;
      note.pitch = *chosen;
      maps[v].find(seq[k].onset)->pitch = *chosen;
    }
  }

  // Pair phase: the higher of the two notes moves.
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (std::size_t j = i + 1; j < out.size(); ++j) {
      const auto seq = shared_sequence(onsets, maps[i], maps[j]);
      for (std::size_t k : parallel_positions(seq)) {
        const double pi = out[i].notes[seq[k].a_index].pitch;
        const double pj = out[j].notes[seq[k].b_index].pitch;
        const bool move_i = pi > pj;
        const std::size_t moved_voice = move_i ? i : j;
        Note& note = out[moved_voice].notes[move_i ? seq[k].a_index : seq[k].b_index];
        const double moved = move_i ? pi : pj;
        const double other = move_i ? pj : pi;
        const double prev = move_i ? seq[k - 1].a : seq[k - 1].b;
        const auto cands = candidates_for(moved, kDownwardFirst, prev, other, interval_class(moved, other),
                                          allowed_pitch_classes, max_pitch);
        const LineOnset* mel_note = mel_map.find(seq[k].onset);
        const bool below = is_below_voice(placement, moved_voice);
        const bool use_preference = has_preference && mel_note != nullptr;
        std::optional<double> chosen;
        for (double c : cands) {
          if (!(c > other + 2)) continue;
          if (!keeps_voice_order(maps, moved_voice, seq[k].onset, c)) continue;
          if (mel_note != nullptr && (below ? !(c < mel_note->pitch) : !(c > mel_note->pitch))) continue;
          if (use_preference && preferred(c, mel_note->pitch)) {
            chosen = c;
            break;
          }
          if (!chosen) {
            chosen = c;
            if (!use_preference) break;
          }
        }
        if (!chosen) continue;
        note.pitch = *chosen;
        maps[moved_voice].find(seq[k].onset)->pitch = *chosen;
      }
    }
  }
  return out;
}

Voices repair_parallel_perfects(std::span<const Note> melody, const Voices& voices,
                                std::span<const double> allowed_pitch_classes, std::string_view placement,
                                const PitchClasses& preferred_interval_classes) {
  return repair_parallel_perfects_impl(melody, voices, allowed_pitch_classes, placement, preferred_interval_classes,
                                       kDefaultMaxPitch);
}

}  // namespace harmony_core::engine::post_generation_repair
