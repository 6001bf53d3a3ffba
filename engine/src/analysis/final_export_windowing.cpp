/*
 * Pairs each melody note with at most one note from each harmony voice by overlap in time, and
 * reports the pairs as windows. build_final_export_windows first settles the voice sides and tests
 * each voice once for time order, then walks the melody and lets choose_note pick from each voice.
 * Voices in time order are searched by bisection through overlapping_run, the others by a walk
 * over the whole list. The ends used for that test, the search and the choice come from note_end,
 * so the three agree on where a note stops.
 */
#include "analysis/final_export_windowing.hpp"

#include <algorithm>
#include <cmath>

#include "adapter/note_spans.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::final_export_windowing {

namespace {

constexpr double kEps = 1e-6;

double note_end(const Note& note) { return note.duration > 0 ? note.start + note.duration : note.start + 0.01; }

// The note of the voice that sounds with the window [window_start, window_end):
// a note already sounding at the window start beats one that begins later;
// among sounding notes the latest start wins, among later ones the earliest;
// a newcomer must differ by more than 1e-6, so ties keep the earlier listed.
// With `ordered` (starts and ends both ascending, none NaN) only one run of
// notes can overlap the window, so only that run is weighed, in list order.
const Note* choose_note(const std::vector<Note>& notes, bool ordered, double window_start, double window_end) {
  const std::span<const Note> run = ordered ? overlapping_run(notes, window_start, window_end) : notes;
  // A NaN window bound goes on to the loop below, where no comparison with it holds, so the answer
  // is null.
  if (ordered && !std::isnan(window_start) && !std::isnan(window_end)) {
    // Every note of the run overlaps the window, and their starts ascend.
    const auto k = note_spans::speaking_among(0, run.size(), window_start + kEps, kEps,
                                              [&](std::size_t i) { return run[i].start; });
    return k ? &run[*k] : nullptr;
  }
  const Note* held = nullptr;
  for (const Note& note : run) {
    // Notes that merely touch the window, or reach into it by no more than 1e-6, do not count as
    // overlapping.
    if (!(note.start < window_end - kEps && note_end(note) > window_start + kEps)) continue;
    if (held == nullptr) {
      held = &note;
      continue;
    }
    const bool held_begun = held->start <= window_start + kEps;
    const bool begun = note.start <= window_start + kEps;
    if (begun && !held_begun) held = &note;
    else if (begun && held_begun && note.start > held->start + kEps) held = &note;
    else if (!begun && !held_begun && note.start < held->start - kEps) held = &note;
  }
  return held;
}

}  // namespace

// Equal neighbours still count as ascending. Starts alone are not enough: notes at 0 to 4 and 1 to
// 2 have ends 4 and 2, and bisecting on the ends would then be invalid.
bool starts_and_ends_ascend(std::span<const Note> notes) {
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (std::isnan(notes[i].start) || std::isnan(note_end(notes[i]))) return false;
    if (i > 0 && (notes[i].start < notes[i - 1].start || note_end(notes[i]) < note_end(notes[i - 1]))) return false;
  }
  return true;
}

// Both bisections rely on the order that starts_and_ends_ascend proves, so call this only for
// notes that passed it. The second search starts at the first one's result, which keeps the length
// from going negative.
std::span<const Note> overlapping_run(std::span<const Note> notes, double window_start, double window_end) {
  const auto first = std::partition_point(notes.begin(), notes.end(), [&](const Note& note) {
    return !(note_end(note) > window_start + kEps);
  });
  const auto last =
      std::partition_point(first, notes.end(), [&](const Note& note) { return note.start < window_end - kEps; });
  return notes.subspan(static_cast<std::size_t>(first - notes.begin()), static_cast<std::size_t>(last - first));
}

std::vector<FinalExportVoiceSide> resolve_final_export_voice_sides(std::optional<std::string_view> placement,
                                                                   std::size_t voice_count,
                                                                   std::optional<double> above_voice_count) {
  const double n = static_cast<double>(voice_count);
  std::optional<double> above;
  // An absent placement equals neither text, so it leaves the count unset and every voice above.
  if (placement == "both") above = above_voice_count.value_or(1);
  else if (placement == "above" && above_voice_count && *above_voice_count < n) above = *above_voice_count;

  std::vector<FinalExportVoiceSide> sides(voice_count, FinalExportVoiceSide::Above);
  if (above) {
    double count = *above;
    // The count is held between 0 and the number of voices. With "both", four voices and no count
    // given, voice 0 stands above and voices 1 to 3 below.
    if (count < 0) count = 0;
    if (count > n) count = n;
    for (std::size_t i = 0; i < voice_count; ++i)
      sides[i] = static_cast<double>(i) < count ? FinalExportVoiceSide::Above : FinalExportVoiceSide::Below;
  } else if (placement == "below") {
    sides.assign(voice_count, FinalExportVoiceSide::Below);
  }
  return sides;
}

double get_melody_window_end(std::span<const Note> melody_notes, std::size_t index) {
  if (index >= melody_notes.size()) return 0;
  const Note& note = melody_notes[index];
  double end = note.duration > 0 ? note.start + note.duration : note.start;
  // Catches a zero or negative duration, and also one so small that adding it leaves the start
  // unchanged. A note at 4 with duration 0 ends at 4.01, so its window is never empty.
  if (!(end > note.start)) end = note.start + 0.01;
  return end;
}

BuildFinalExportWindowsResult build_final_export_windows(const BuildFinalExportWindowsInput& input) {
  BuildFinalExportWindowsResult result;
  const std::size_t voice_count = input.harmony_voices.size();
  // Given sides count only when there is one for each voice; a list of another length is ignored
  // and the placement decides.
  if (input.voice_sides && input.voice_sides->size() == voice_count)
    result.voiceSides.assign(input.voice_sides->begin(), input.voice_sides->end());
  else
    result.voiceSides = resolve_final_export_voice_sides(input.placement, voice_count, input.above_voice_count);

  // The order test reads the whole voice, so it is made once here and not again for each melody
  // note.
  std::vector<bool> ordered;
  ordered.reserve(voice_count);
  for (const auto& voice : input.harmony_voices) ordered.push_back(starts_and_ends_ascend(voice.notes));

  result.windows.reserve(input.melody_notes.size());
  for (std::size_t i = 0; i < input.melody_notes.size(); ++i) {
    const Note& melody = input.melody_notes[i];
    FinalExportWindow window;
    window.noteIndex = static_cast<double>(i);
    window.melodyNote = melody;
    window.melodyStart = melody.start;
    window.melodyEnd = get_melody_window_end(input.melody_notes, i);
    window.melodyPitch = melody.pitch;
    for (std::size_t v = 0; v < voice_count; ++v) {
      const Note* chosen = choose_note(input.harmony_voices[v].notes, ordered[v], window.melodyStart, window.melodyEnd);
      // A silent voice leaves no entry, so entries must be matched to voices by voiceIndex and not
      // by their position.
      if (chosen == nullptr) continue;
      FinalExportWindowEntry entry;
      entry.voiceIndex = static_cast<double>(v);
      entry.side = result.voiceSides[v];
      entry.note = *chosen;
      entry.pitch = chosen->pitch;
      entry.start = chosen->start;
      entry.end = note_end(*chosen);
      // The gap has no sign: pitch 76 against melody 60 gives gap 16 and interval class 4, and so
      // does pitch 44.
      entry.gap = std::fabs(chosen->pitch - melody.pitch);
      entry.intervalClass = jsmath::js_rem12(entry.gap);
      window.entries.push_back(std::move(entry));
    }
    result.windows.push_back(std::move(window));
  }
  return result;
}

BuildFinalExportWindowsResult build_final_export_windows_probe(const BuildFinalExportWindowsProbeInput& input) {
  // The views point into the caller's input, which outlives the call; the result holds copies, so
  // nothing borrowed leaves here.
  BuildFinalExportWindowsInput borrowed;
  borrowed.melody_notes = input.melodyNotes;
  borrowed.harmony_voices = input.harmonyVoices;
  if (input.placement) borrowed.placement = std::string_view(*input.placement);
  borrowed.above_voice_count = input.aboveVoiceCount;
  if (input.voiceSides) borrowed.voice_sides = std::span<const FinalExportVoiceSide>(*input.voiceSides);
  return build_final_export_windows(borrowed);
}

}  // namespace harmony_core::engine::final_export_windowing
