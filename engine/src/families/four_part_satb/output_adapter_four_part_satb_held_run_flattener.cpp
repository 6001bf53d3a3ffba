/*
 * Walks the positions from left to right and cuts them into held runs, stretches where the melody
 * pitch and the chord key both stay the same. A run of three or more positions goes to `process`,
 * which counts its voicings, writes the most frequent one over the positions it fits and lets a
 * score decide whether the change stands. The score is either taken over the whole melody or, when
 * `find_reach` shows that this suffices, only over the windows near the change. Pitches are
 * rewritten in place, with the old ones logged for undoing, so later runs are scored with the
 * earlier changes present.
 */
#include "families/four_part_satb/output_adapter_four_part_satb_held_run_flattener.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "analysis/final_export_windowing.hpp"
#include "families/four_part_satb/output_adapter_satb_export_authority.hpp"
#include "voicing/sonority_fit.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_held_run_flattener {

namespace {

using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;
using sonority_fit::number_text;

// The inner remainder can be negative, as in JavaScript, so 12 is added before the second one: -3
// gives 9, and 13 gives 1.
double pitch_class(double x) { return jsmath::js_rem12(jsmath::js_rem12(x) + 12.0); }

bool contains(std::span<const double> list, double x) { return std::find(list.begin(), list.end(), x) != list.end(); }

struct Scan {
  const Voices& voices;
  const HeldRunFlattenerArgs& args;
  std::span<const std::vector<double>> chords;

  // Positions past the end of the melody borrow the pitch of the melody note that starts nearest
  // to the first voice's note there; on a tie the earlier one wins. The melody must not be empty,
  // which the pass checks before it builds a Scan.
  double melody_pitch(std::size_t i) const {
    const auto& mel = args.melodyNotes;
    if (i < mel.size()) return mel[i].pitch;
    const double t = voices.front().notes[i].start;
    std::size_t best = 0;
    for (std::size_t k = 1; k < mel.size(); ++k)
      if (std::fabs(mel[k].start - t) < std::fabs(mel[best].start - t)) best = k;
    return mel[best].pitch;
  }

  // Sorted classes without repeats, so octave, order and doubling do not split a run: 60, 64, 67
  // and 67, 72, 64, 60 give the same key.
  std::string chord_key(std::size_t i) const {
    if (i < chords.size() && !chords[i].empty()) {
      std::vector<double> classes;
      for (const double x : chords[i])
        if (!contains(classes, pitch_class(x))) classes.push_back(pitch_class(x));
      std::sort(classes.begin(), classes.end());
      std::string key;
      for (const double k : classes) key += (key.empty() ? "" : ",") + number_text(k);
      return key;
    }
    // A position without a chord gets a key of its own, so it never equals its neighbour's and
    // always ends a run.
    return "?" + std::to_string(i);
  }

  // The chord and triad tests of a target at position i.
  bool fits(std::size_t i, std::span<const double> target_classes) const {
    // Every target class must be among the chord's classes; a position with no chord skips this
    // test.
    if (i < chords.size() && !chords[i].empty()) {
      std::vector<double> classes;
      for (const double x : chords[i]) classes.push_back(pitch_class(x));
      for (const double k : target_classes)
        if (!contains(classes, k)) return false;
    }
    // The second test holds the target to the plain triad, which is stricter: over root 7,
    // "major", with a chord that also has class 5, a target with 5 passes the first test and fails
    // here. A missing root or quality, or one of another name, lets the target through.
    const auto& roots = args.chordRoots;
    const auto& qualities = args.chordQualities;
    if (!roots || !qualities || i >= roots->size() || i >= qualities->size() || !(*roots)[i] || !(*qualities)[i])
      return true;
    const std::string& q = *(*qualities)[i];
    double third = 0;
    double fifth = 0;
    if (q == "major") third = 4, fifth = 7;
    else if (q == "minor") third = 3, fifth = 7;
    else if (q == "augmented") third = 4, fifth = 8;
    else if (q == "diminished") third = 3, fifth = 6;
    else return true;
    const double root = *(*roots)[i];
    // Wrapped to classes like the target's: root 7, "major", gives 7, 11 and 2.
    const double triad[] = {pitch_class(root), pitch_class(root + third), pitch_class(root + fifth)};
    for (const double k : target_classes)
      if (!contains(triad, k)) return false;
    return true;
  }
};

// One overwritten note. `pitch` is the value from before the change; the new one is the target
// pitch of the same voice.
struct Change {
  std::size_t voice;
  std::size_t position;
  double pitch;
};

namespace few = final_export_windowing;

// The melody windows a pitch change of a voice note can reach. The score
// weighs each melody window by itself and each pair of neighbouring windows,
// so a change moves it only on the windows that weigh the changed notes and
// their next neighbours. That holds when the melody windows and every voice
// run forward in time (each window weighs one run of a voice's notes, and the
// runs move forward with the windows) and each window of the voices as the
// score rebuilds them, one note a window, overlaps only its own note.
struct Reach {
  std::size_t windows = 0;
  // Per voice and window, the run of the voice's notes the window weighs.
  std::vector<std::vector<std::size_t>> first;
  std::vector<std::vector<std::size_t>> last;

  // The windows [from, to) that weigh note `position` of voice `voice`.
  std::pair<std::size_t, std::size_t> of(std::size_t voice, std::size_t position) const {
    // Both lists ascend, which `find_reach` makes sure of, so two binary searches suffice. `last`
    // is exclusive. With first 0, 0, 1 and last 1, 1, 2, note 0 gives windows [0, 2) and note 1
    // gives [2, 3). A note that no window weighs gives an empty range.
    const auto& f = first[voice];
    const auto& l = last[voice];
    const auto from = std::partition_point(l.begin(), l.end(), [&](std::size_t x) { return x <= position; });
    const auto to = std::partition_point(f.begin(), f.end(), [&](std::size_t x) { return x <= position; });
    return {static_cast<std::size_t>(from - l.begin()), static_cast<std::size_t>(to - f.begin())};
  }
};

// Tests the conditions named above Reach and gives nothing as soon as one fails; the pass then
// falls back to the whole score. It runs once, before the first change, which is enough because
// the pass rewrites pitches but no starts or durations.
std::optional<Reach> find_reach(const Voices& voices, std::span<const types::Note> melody) {
  const std::size_t m = melody.size();
  if (m < 2) return std::nullopt;
  std::vector<double> starts(m);
  std::vector<double> ends(m);
  for (std::size_t w = 0; w < m; ++w) {
    starts[w] = melody[w].start;
    ends[w] = few::get_melody_window_end(melody, w);
    // NaN compares false with everything, so the order test on the next line would let it pass.
    if (std::isnan(starts[w]) || std::isnan(ends[w])) return std::nullopt;
    if (w > 0 && (starts[w] < starts[w - 1] || ends[w] < ends[w - 1])) return std::nullopt;
  }
  Reach reach;
  reach.windows = m;
  for (const auto& voice : voices) {
    if (!few::starts_and_ends_ascend(voice.notes)) return std::nullopt;
    const std::span<const types::Note> notes(voice.notes);
    auto& f = reach.first.emplace_back(m);
    auto& l = reach.last.emplace_back(m);
    for (std::size_t w = 0; w < m; ++w) {
      const auto run = few::overlapping_run(notes, starts[w], ends[w]);
      // The run is a view into `notes`, so the pointer distance is the index of its first note.
      f[w] = static_cast<std::size_t>(run.data() - notes.data());
      l[w] = f[w] + run.size();
    }
  }
  few::BuildFinalExportWindowsInput input;
  input.melody_notes = melody;
  input.harmony_voices = voices;
  const auto windows = few::build_final_export_windows(input);
  const auto rebuilt = output_adapter_satb_export_authority::canonical_voices_from_windows(voices, windows.windows);
  for (std::size_t k = 0; k < rebuilt.size(); ++k) {
    const std::span<const types::Note> notes(rebuilt[k].notes);
    if (!few::starts_and_ends_ascend(notes)) return std::nullopt;
    // Counts the rebuilt notes of this voice so far. A window without an entry for the voice
    // yields no note, so this index can lag behind `w`.
    std::size_t own = 0;
    for (std::size_t w = 0; w < m; ++w) {
      const auto& entries = windows.windows[w].entries;
      const bool has = std::any_of(entries.begin(), entries.end(), [&](const few::FinalExportWindowEntry& e) {
        return e.voiceIndex == static_cast<double>(k);
      });
      const auto run = few::overlapping_run(notes, starts[w], ends[w]);
      // A window with an entry must overlap exactly its own rebuilt note, and one without must
      // overlap none. With entries in windows 0 and 2 only, window 2 has to meet note 1 alone.
      if (has ? run.size() != 1 || run.data() != notes.data() + own : !run.empty()) return std::nullopt;
      own += has ? 1 : 0;
    }
  }
  return reach;
}

}  // namespace

// Rewrites each held run (one melody pitch over one chord for three or more
// positions) to its most frequent voicing, kept only when the score does not rise.
void run_output_adapter_four_part_satb_held_run_flattener_pass(Voices& voices, std::size_t,
                                                               const HeldRunFlattenerArgs& args) {
  if (!args.chordPitchClassesByPosition || args.chordPitchClassesByPosition->empty()) return;
  if (args.preset != std::optional<std::string_view>("four-part-satb") || voices.size() < 2 ||
      args.melodyNotes.empty())
    return;
  const Scan scan{voices, args, *args.chordPitchClassesByPosition};
  std::size_t n = scan.chords.size();
  // The shortest of the chord list and the voices sets the end, so a position below `n` can be
  // read in every voice.
  for (const auto& v : voices) n = std::min(n, v.notes.size());
  if (n < 1) return;
  // Without a callback the score is NaN, and as no comparison with NaN is true, every change then
  // stands.
  const auto score = [&] {
    return args.heldRunScoreCallback ? args.heldRunScoreCallback(voices, voices.size())
                                     : std::numeric_limits<double>::quiet_NaN();
  };
  const std::optional<Reach> reach = args.heldRunScoreCallback && args.heldRunRangeScoreCallback
                                         ? find_reach(voices, args.melodyNotes)
                                         : std::nullopt;
  // True when the changes in `log` raise the score; leaves them in place.
  const auto raises = [&](const std::vector<Change>& log, const std::vector<double>& target, double baseline) {
    // `baseline` is the whole score from before the attempt; the path below ignores it and
    // measures both sides itself.
    if (!reach) return score() > baseline;
    std::size_t from = reach->windows;
    std::size_t to = 0;
    for (const Change& c : log) {
      const auto [a, b] = reach->of(c.voice, c.position);
      if (a >= b) continue;
      from = std::min(from, a);
      to = std::max(to, b);
    }
    // No window weighs a changed note, so the score cannot have risen.
    if (from >= to) return false;
    // One window more on each side, because pairs of neighbouring windows are scored too: [3, 5)
    // of 8 windows becomes [2, 6).
    const std::size_t lo = from > 0 ? from - 1 : 0;
    const std::size_t hi = std::min(reach->windows, to + 1);
    // The voices hold the new pitches here. They are scored, put back, scored again and then
    // changed once more, since the caller expects to find the changes in place and does the
    // undoing itself.
    const double after = args.heldRunRangeScoreCallback(voices, voices.size(), lo, hi);
    for (auto it = log.rbegin(); it != log.rend(); ++it) voices[it->voice].notes[it->position].pitch = it->pitch;
    const double before = args.heldRunRangeScoreCallback(voices, voices.size(), lo, hi);
    for (const Change& c : log) voices[c.voice].notes[c.position].pitch = target[c.voice];
    return after > before;
  };
  const auto process = [&](std::size_t s, std::size_t q) {
    struct Tally {
      std::string key;
      std::vector<double> pitches;
      std::uint32_t count;
    };
    std::vector<Tally> tally;
    for (std::size_t p = s; p < q; ++p) {
      std::string key;
      std::vector<double> pitches;
      for (const auto& v : voices) {
        key += (pitches.empty() ? "" : ",") + number_text(v.notes[p].pitch);
        pitches.push_back(v.notes[p].pitch);
      }
      const auto it = std::find_if(tally.begin(), tally.end(), [&](const Tally& t) { return t.key == key; });
      if (it != tally.end()) ++it->count;
      else tally.push_back({std::move(key), std::move(pitches), 1});
    }
    // The run already has a single voicing.
    if (tally.size() == 1) return;
    // The sort must be stable so that a tie goes to the voicing heard first: A, B, B, A gives A.
    std::stable_sort(tally.begin(), tally.end(), [](const Tally& a, const Tally& b) { return a.count > b.count; });
    const std::vector<double>& target = tally.front().pitches;
    std::vector<double> target_classes;
    for (const double x : target) target_classes.push_back(pitch_class(x));
    // One baseline serves both attempts, because a rejected attempt restores every pitch it
    // changed.
    const double baseline = reach ? 0.0 : score();
    // True when the attempt stands.
    const auto attempt = [&](std::size_t from, std::size_t to) {
      std::vector<Change> log;
      for (std::size_t i = from; i < to; ++i) {
        // Positions the target does not fit keep their voicing, so a run may stay uneven after an
        // attempt that stands.
        if (!scan.fits(i, target_classes)) continue;
        for (std::size_t j = 0; j < voices.size(); ++j)
          if (voices[j].notes[i].pitch != target[j]) {
            log.push_back({j, i, voices[j].notes[i].pitch});
            voices[j].notes[i].pitch = target[j];
          }
      }
      // Nothing to change counts as success, which also keeps the shorter retry from running.
      if (log.empty()) return true;
      if (!raises(log, target, baseline)) return true;
      for (auto it = log.rbegin(); it != log.rend(); ++it) voices[it->voice].notes[it->position].pitch = it->pitch;
      return false;
    };
    // After a rejection the first and last positions are left out, which keeps the joins to the
    // neighbouring runs as they were. A run [2, 6) is retried as [3, 5); a run of three is not
    // retried.
    if (!attempt(s, q) && q - s > 3) attempt(s + 1, q - 1);
  };
  std::size_t s = 0;
  for (std::size_t q = 1;; ++q) {
    // `q < n` is tested first, so `q == n` reads nothing and closes the last run. With n = 5 and a
    // change at position 3, [0, 3) is processed and [3, 5) is too short.
    const bool extends = q < n && scan.melody_pitch(q) == scan.melody_pitch(q - 1) &&
                         scan.chord_key(q) == scan.chord_key(q - 1);
    if (extends) continue;
    if (q - s >= 3) process(s, q);
    if (q >= n) return;
    s = q;
  }
}

}  // namespace harmony_core::engine::output_adapter_four_part_satb_held_run_flattener
