/*
 * Sorts voices by their mean distance from the first melody note, renumbers their ids, and then
 * swaps pitches between neighbouring voices whose overlapping notes are in the wrong order. The
 * sort comes first because the pair step takes voice indices as the order outward from the melody.
 * Placement "both" skips the sort and splits the list by index into an above group and a below
 * group. In the pair step each note of one voice is matched to a note of the next by longest
 * overlap or nearest start, and only pitches change hands.
 */
#include "adapter/output_adapter_voice_ordering.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "adapter/output_adapter_range_policy.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::output_adapter_voice_ordering {

namespace {

namespace rp = output_adapter_range_policy;
using output_adapter_types::OutputHarmonyVoice;
using types::Note;

// Mean distance of the voice's notes from the first melody note.
double distance_key(const OutputHarmonyVoice& voice, std::span<const Note> melody) {
  // Infinity sorts a voice without notes behind those with a finite distance; the melody check
  // also guards front() below.
  if (voice.notes.empty() || melody.empty()) return std::numeric_limits<double>::infinity();
  double sum = 0;
  for (const Note& n : voice.notes) sum += std::abs(n.pitch - melody.front().pitch);
  return sum / static_cast<double>(voice.notes.size());
}

// A count as a whole number of voices between 0 and `n` (NaN gives 0).
std::size_t whole_count(double value, std::size_t n) {
  // Written as a negated comparison so that NaN lands here too. The cap on the next line must
  // precede the cast, since converting a double too large for size_t is undefined. With n = 4, 2.7
  // gives 2 and 9 gives 4.
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(n)) return n;
  return static_cast<std::size_t>(value);
}

}  // namespace

namespace {

// The note overlapping [start, start + duration) most, weighing notes
// [first, last) only, else the one starting nearest.
std::optional<std::size_t> overlap_partner_among(std::span<const Note> notes, std::size_t first, std::size_t last,
                                                 double start, double duration) {
  if (notes.empty()) return std::nullopt;
  const double end = start + duration;
  std::optional<std::size_t> best;
  // Starting at the threshold rather than 0 keeps notes that merely touch, give or take rounding,
  // from counting as overlapping.
  double best_overlap = 1e-6;
  for (std::size_t k = first; k < last; ++k) {
    // Negative when the notes lie apart. A note from 0 to 2 against a span from 1 to 4 gives 2 - 1
    // = 1.
    const double overlap =
        rp::math_min(notes[k].start + notes[k].duration, end) - rp::math_max(notes[k].start, start);
    if (overlap > best_overlap) {
      best_overlap = overlap;
      best = k;
    }
  }
  if (best) return best;
  // The fallback looks at all the notes, not just [first, last), because the nearest start may lie
  // outside the window of possible overlaps.
  std::size_t nearest = 0;
  for (std::size_t k = 1; k < notes.size(); ++k)
    if (std::abs(notes[k].start - start) < std::abs(notes[nearest].start - start)) nearest = k;
  return nearest;
}

}  // namespace

std::optional<std::size_t> overlap_partner(std::span<const Note> notes, double start, double duration) {
  return overlap_partner_among(notes, 0, notes.size(), start, duration);
}

std::optional<std::size_t> overlap_partner(std::span<const Note> notes, const note_spans::NoteSpans& spans,
                                           double start, double duration) {
  // Spans of another length cannot describe these notes, so the full scan answers instead.
  if (spans.size() != notes.size()) return overlap_partner(notes, start, duration);
  const double end = start + duration;
  const auto [first, last] = spans.overlapping(start, end);
  if (!spans.bounds_exactly(start, end)) return overlap_partner_among(notes, first, last, start, duration);
  const std::optional<std::size_t> best = spans.most_overlapping(first, last, start, 1e-6, [&](std::size_t k) {
    return rp::math_min(notes[k].start + notes[k].duration, end) - rp::math_max(notes[k].start, start);
  });
  if (best) return best;
  // Nothing overlapped enough, so this call serves for its nearest-start fallback.
  return overlap_partner_among(notes, first, last, start, duration);
}

void enforce_pair_order(std::vector<OutputHarmonyVoice>& voices, std::size_t upper, std::size_t lower,
                        std::string_view side) {
  if (upper >= voices.size() || lower >= voices.size() || upper == lower) return;
  // Only pitches change below, so the lower voice's timings hold throughout.
  const note_spans::NoteSpans spans(voices[lower].notes);
  // A long lower note can be the partner of several upper notes, and each sees the pitch left by
  // the swap before. For "below", upper notes 60 and 59 over one lower 61 become 61 and 60 over
  // 59.
  for (Note& note : voices[upper].notes) {
    const auto k = overlap_partner(voices[lower].notes, spans, note.start, note.duration);
    if (!k) continue;
    Note& partner = voices[lower].notes[*k];
    // Any side other than "below" is treated as "above". There, 67 in the first voice against 64
    // in the second is swapped, which leaves the lower pitch in the first.
    const bool out_of_order = side == "below" ? partner.pitch >= note.pitch : note.pitch >= partner.pitch;
    if (out_of_order) std::swap(note.pitch, partner.pitch);
  }
}

std::vector<OutputHarmonyVoice> run_output_adapter_voice_ordering_passes(std::vector<OutputHarmonyVoice> voices,
                                                                         std::span<const Note> melodyNotes,
                                                                         std::optional<std::string_view> placement,
                                                                         std::optional<double> aboveVoiceCount) {
  // Reorders and renames the voices, then exchanges pitches between neighbours out of order.
  const std::size_t n = voices.size();
  // An absent placement also compares unequal to "both", so those voices are sorted and renamed as
  // well.
  if (!melodyNotes.empty() && placement != "both" && n >= 2) {
    std::vector<double> keys;
    for (const auto& v : voices) keys.push_back(distance_key(v, melodyNotes));
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    // Sorting indices leaves the keys matched to the original positions until the voices are
    // moved; equal distances keep their incoming order.
    tsr::stable_sort_by_key_nan_last(order, [&](std::size_t i) { return keys[i]; });
    std::vector<OutputHarmonyVoice> sorted;
    sorted.reserve(n);
    for (const std::size_t i : order) sorted.push_back(std::move(voices[i]));
    voices = std::move(sorted);
    for (std::size_t k = 0; k < n; ++k) voices[k].id = "harmony-" + std::to_string(k + 1);
  }
  // Without a placement there is no side to order by, so the pitches stay as they are.
  if (!placement || n < 2) return voices;
  if (*placement == "above" || *placement == "below") {
    for (std::size_t i = 0; i + 1 < n; ++i) enforce_pair_order(voices, i, i + 1, *placement);
  } else if (*placement == "both") {
    // The first k voices are above the melody and the rest below; the pair across the split is
    // never compared. With n = 4 and a count of 2, the pairs are (0, 1) and (2, 3).
    const std::size_t k = whole_count(aboveVoiceCount.value_or(1), n);
    for (std::size_t i = 0; i + 1 < k; ++i) enforce_pair_order(voices, i, i + 1, "above");
    for (std::size_t i = k; i + 1 < n; ++i) enforce_pair_order(voices, i, i + 1, "below");
  }
  return voices;
}

std::vector<OutputHarmonyVoice> voice_ordering_probe(const VoiceOrderingProbeInput& input) {
  std::span<const Note> melody;
  // The melody span and the placement view borrow from `input`, which outlives the call.
  if (input.melodyNotes) melody = *input.melodyNotes;
  std::optional<std::string_view> placement;
  if (input.placement) placement = *input.placement;
  return run_output_adapter_voice_ordering_passes(input.voices, melody, placement, input.aboveVoiceCount);
}

}  // namespace harmony_core::engine::output_adapter_voice_ordering
