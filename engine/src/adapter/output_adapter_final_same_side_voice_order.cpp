#include "adapter/output_adapter_final_same_side_voice_order.hpp"

#include <algorithm>
#include <utility>

#include "adapter/note_spans.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::output_adapter_final_same_side_voice_order {

namespace {

using output_adapter_types::OutputHarmonyVoice;
using types::Note;
using Slot = std::pair<std::size_t, std::size_t>;  // (voice, note)

double note_end(const Note& n) { return n.duration > 0 ? n.start + n.duration : n.start + 0.01; }

// Writes the slots' pitches back sorted: ascending for an above side,
// descending for a below side.
void sort_slots(std::vector<OutputHarmonyVoice>& voices, const std::vector<Slot>& slots, bool ascending) {
  if (slots.size() < 2) return;
  std::vector<double> pitches;
  for (const auto& [v, n] : slots) pitches.push_back(voices[v].notes[n].pitch);
  tsr::stable_sort_by_key_nan_last(pitches, [](double p) { return p; }, !ascending);
  for (std::size_t j = 0; j < slots.size(); ++j) voices[slots[j].first].notes[slots[j].second].pitch = pitches[j];
}

// The note of `voice` that speaks for it in the window (lo, hi): the one
// struck last before the window, else the one struck first inside it. Only
// the notes in `spans`' range for the window can sound in it.
std::optional<std::size_t> window_choice(const OutputHarmonyVoice& voice, const note_spans::NoteSpans& spans,
                                         double lo, double hi) {
  std::optional<std::size_t> choice;
  const auto [first, last] = spans.overlapping(lo, hi);
  if (spans.bounds_exactly(lo, hi)) return spans.speaking(first, last, lo, 1e-6);
  for (std::size_t k = first; k < last; ++k) {
    const Note& c = voice.notes[k];
    if (!(c.start < hi && note_end(c) > lo)) continue;
    if (!choice) {
      choice = k;
      continue;
    }
    const Note& ch = voice.notes[*choice];
    const bool c_before = c.start <= lo;
    const bool ch_before = ch.start <= lo;
    if (c_before && !ch_before) {
      choice = k;
    } else if (c_before && ch_before) {
      if (c.start > ch.start + 1e-6) choice = k;
    } else if (!c_before && !ch_before) {
      if (c.start < ch.start - 1e-6) choice = k;
    }
  }
  return choice;
}

std::size_t above_count(std::optional<std::string_view> placement, std::optional<double> above, std::size_t n) {
  double k = 0;
  const double limit = static_cast<double>(n);
  if (placement == "above") {
    k = above ? std::clamp(*above, 0.0, limit) : limit;
  } else if (placement == "both") {
    k = std::clamp(above.value_or(1), 0.0, limit);
  }
  if (!(k > 0)) return 0;  // NaN counts as none
  return static_cast<std::size_t>(k);
}

}  // namespace

void normalize_final_same_side_voice_order(std::vector<OutputHarmonyVoice>& voices, std::size_t,
                                           std::optional<std::string_view> placement,
                                           std::optional<double> aboveVoiceCount,
                                           std::span<const Note> melodyNotes) {
  // Exchanges pitches compared at one melody note so that each side's voices run outward from the melody.
  if (!placement || voices.size() < 2) return;
  std::size_t f = voices.front().notes.size();
  for (const auto& v : voices) f = std::min(f, v.notes.size());
  if (f == 0) return;

  if (!melodyNotes.empty()) {
    // Only pitches move below, so the voices' timings hold throughout.
    std::vector<note_spans::NoteSpans> spans;
    for (const auto& v : voices) spans.emplace_back(v.notes, note_end);
    for (const Note& m : melodyNotes) {
      const double s = m.start;
      const double e = (m.duration > 0 && s + m.duration > s) ? s + m.duration : s + 0.01;
      const double lo = s + 1e-6;
      const double hi = e - 1e-6;
      std::vector<Slot> above;
      std::vector<Slot> below;
      for (std::size_t v = 0; v < voices.size(); ++v) {
        const auto k = window_choice(voices[v], spans[v], lo, hi);
        if (!k) continue;
        const double p = voices[v].notes[*k].pitch;
        if (p > m.pitch) above.emplace_back(v, *k);
        if (p < m.pitch) below.emplace_back(v, *k);
      }
      sort_slots(voices, above, true);
      sort_slots(voices, below, false);
    }
    return;
  }

  const std::size_t n = voices.size();
  const std::size_t k = above_count(placement, aboveVoiceCount, n);
  std::vector<std::size_t> up;
  std::vector<std::size_t> down;
  if (*placement == "above") {
    for (std::size_t i = 0; i < k; ++i) up.push_back(i);
  } else if (*placement == "below") {
    for (std::size_t i = 0; i < n; ++i) down.push_back(i);
  } else {
    for (std::size_t i = 0; i < k; ++i) up.push_back(i);
    for (std::size_t i = k; i < n; ++i) down.push_back(i);
  }
  for (std::size_t j = 0; j < f; ++j) {
    std::vector<Slot> up_slots;
    std::vector<Slot> down_slots;
    for (const std::size_t i : up) up_slots.emplace_back(i, j);
    for (const std::size_t i : down) down_slots.emplace_back(i, j);
    sort_slots(voices, up_slots, true);
    sort_slots(voices, down_slots, false);
  }
}

}  // namespace harmony_core::engine::output_adapter_final_same_side_voice_order
