/*
 * Reduces the leaps of the voices below the melody by shifting their pitches by octaves. For each
 * note index after the first, every voice under the melody gets a ladder of octave positions, and
 * a search picks one rung per voice, strictly descending, with the least total movement from the
 * previous notes. The choice is written only if it beats the present movement and doesn't pull the
 * gap between the two lowest pitches further from its previous size. Indexes must be handled in
 * ascending order, because each step measures from pitches the step before may have changed.
 */
#include "adapter/output_adapter_below_register_continuity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::output_adapter_below_register_continuity {

namespace {

using output_adapter_types::OutputHarmonyVoice;

// Depth-first search over one candidate per entry. The list current holds the pitches chosen so
// far, one for each level above.
struct Search {
  std::span<const AssignmentEntry> entries;
  std::vector<double> current;
  std::optional<Assignment> best;
  // The largest single move in best, used to break ties: of two choices with sum 12, moves of 6
  // and 6 beat 12 and 0.
  double bestMax = 0;

  void recurse(std::size_t depth, double above, double sum, double largest) {
    // Moves are never negative, so the sum can't shrink further down. Equal sums go on, since the
    // tie-break may still prefer them.
    if (best && sum > best->sum) return;  // can no longer win
    if (depth == entries.size()) {
      if (!best || sum < best->sum || (sum == best->sum && largest < bestMax)) {
        best = Assignment{current, sum};
        bestMax = largest;
      }
      return;
    }
    const AssignmentEntry& e = entries[depth];
    for (const double c : e.candidates) {
      if (!(c < above)) continue;
      const double d = std::abs(c - e.reference);
      current.push_back(c);
      recurse(depth + 1, c, sum + d, std::max(largest, d));
      // Undoes the push, so the next candidate starts from the same prefix.
      current.pop_back();
    }
  }
};

}  // namespace

// Octave positions of the pitch's class, lowest first, reaching no lower than 24 below the melody
// unless the pitch itself is lower. Pitch 50 under melody 60 with floor 30 and ceiling 127 gives a
// bottom of 36 and a top of 59: the class 2 climbs to 26, then 38, and the rungs are 38 and 50.
std::vector<double> register_ladder(double pitch, double melody, double floor, double ceiling) {
  // A NaN ceiling counts as no ceiling; the top then stays one below the melody.
  const double top = std::isnan(ceiling) ? melody - 1 : std::min(melody - 1, ceiling);
  const double bottom = std::fmax(floor, std::fmin(pitch, melody - 24));
  double x = output_adapter_chord_metadata::pitch_class(pitch);
  // Whole octaves up to the bottom at once and one more when short of it:
  // the rung that stepping an octave at a time reaches, without the walk.
  if (x < bottom) x += 12 * std::floor((bottom - x) / 12);
  if (x < bottom) x += 12;
  std::vector<double> out;
  if (x < bottom) return out;  // so far out that an octave no longer counts
  while (x <= top && std::isfinite(x) && out.size() < kMaxLadderRungs) {
    out.push_back(x);
    x += 12;
  }
  return out;
}

// Gives nothing when no strictly descending choice exists, for example when one ladder is empty.
std::optional<Assignment> best_ordered_assignment(std::span<const AssignmentEntry> entries) {
  Search search{entries, {}, std::nullopt, 0};
  search.recurse(0, std::numeric_limits<double>::infinity(), 0, 0);
  return search.best;
}

// For 60, 43 and 50 the result is 7; fewer than two pitches have no gap.
std::optional<double> two_lowest_gap(std::span<const double> pitches) {
  if (pitches.size() < 2) return std::nullopt;
  std::vector<double> sorted(pitches.begin(), pitches.end());
  tsr::stable_sort_by_key_nan_last(sorted, [](double p) { return p; });
  return sorted[1] - sorted[0];
}

void run_output_adapter_below_register_continuity_pass(std::vector<OutputHarmonyVoice>& voices, std::size_t,
                                                       const BelowRegisterContinuityArgs& args) {
  // Moves below-melody notes by octaves towards their previous pitches, keeping the voices in order.
  if (!(args.preset == "basic-triads" || args.preset == "smooth-pop-chords")) return;
  if (args.melodyNotes.empty() || voices.size() < 2) return;
  std::size_t n = args.melodyNotes.size();
  // Notes are matched by index, so the shortest voice or the melody sets how far the pass goes.
  for (const auto& v : voices) n = std::min(n, v.notes.size());
  if (n < 2) return;
  const double floor = args.harmonyMinPitchBass.value_or(0);

  struct Entry {
    std::size_t voice;
    double current;
    double previous;
  };
  for (std::size_t p = 1; p < n; ++p) {
    const double m = args.melodyNotes[p].pitch;
    std::vector<Entry> entries;
    for (std::size_t v = 0; v < voices.size(); ++v)
      if (voices[v].notes[p].pitch < m) entries.push_back({v, voices[v].notes[p].pitch, voices[v].notes[p - 1].pitch});
    if (entries.size() < 2) continue;
    // Highest first, because the search demands that each entry lie below the one before.
    tsr::stable_sort_by_key_nan_last(entries, [](const Entry& e) { return e.current; }, true);

    std::vector<AssignmentEntry> search;
    double current_cost = 0;
    for (const Entry& e : entries) {
      const double ceiling = args.voiceCeilingCallback ? args.voiceCeilingCallback(e.voice, "below") : 127.0;
      search.push_back({register_ladder(e.current, m, floor, ceiling), e.previous});
      current_cost += std::abs(e.current - e.previous);
    }
    const auto best = best_ordered_assignment(search);
    // Equal movement is no gain, so the present pitches stay.
    if (!best || !(best->sum < current_cost)) continue;

    std::vector<double> before;
    std::vector<double> now;
    for (const auto& v : voices) {
      before.push_back(v.notes[p - 1].pitch);
      now.push_back(v.notes[p].pitch);
    }
    std::vector<double> after = now;
    for (std::size_t e = 0; e < entries.size(); ++e) {
      const auto it = std::find(after.begin(), after.end(), entries[e].current);
      if (it != after.end()) *it = best->pitches[e];
    }
    const auto g0 = two_lowest_gap(before);
    const auto g1 = two_lowest_gap(now);
    const auto g2 = two_lowest_gap(after);
    // With a previous gap of 7, a present one of 9 and a new one of 19, the difference would grow
    // from 2 to 12, so this index is left as it is.
    if (g0 && g1 && g2 && std::abs(*g2 - *g0) > std::abs(*g1 - *g0)) continue;
    for (std::size_t e = 0; e < entries.size(); ++e) voices[entries[e].voice].notes[p].pitch = best->pitches[e];
  }
}

}  // namespace harmony_core::engine::output_adapter_below_register_continuity
