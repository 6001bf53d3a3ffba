/*
 * Adjusts the last chords of a planned skeleton and hands results to later stages through
 * per-thread slots. The cadence step edits the skeleton in place, rewriting chords through one
 * helper so that symbol, function and melody fit stay in agreement. The final-note path compares
 * the collapsed and uncollapsed skeletons, then turns the symbol it finds into pitch classes
 * before storing it. Setting a slot replaces its value and taking one empties it, so a producer
 * must run before its reader and on the same thread.
 */
#include "planning/harmonic_skeleton_ending.hpp"

#include <cmath>
#include <utility>

#include "adapter/chord_metadata.hpp"
#include "planning/chord_function_library.hpp"
#include "planning/harmonic_skeleton_detail.hpp"
#include "request/defaults.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::harmonic_skeleton {

namespace {

namespace cfl = chord_function_library;
namespace switches = defaults::switches;
using detail::intervals_or_major;
using detail::is_chord_tone;
using detail::pitch_class;

thread_local std::optional<FinalNoteChord> FINAL_NOTE_CHORD_SLOT;
thread_local std::optional<AppliedPlan> APPLIED_PLAN_SLOT;
thread_local std::optional<TuneBassReport> TUNE_BASS_REPORT;

// Round half away from zero (saturating, NaN as 0), then into 0..11.
std::int64_t rounded_pc(double x) {
  // The remainder keeps the sign of n, so the next step lifts negatives: -1 stays -1, then becomes
  // 11.
  const auto n = tsr::saturating_cast<std::int64_t>(std::round(x));
  return ((n % 12) + 12) % 12;
}

// The note with the greatest start among those the filter admits; the last
// in the list among equal starts.
template <class Admit>
const Note* latest_note(std::span<const Note> melody, Admit admit) {
  const Note* found = nullptr;
  for (const Note& note : melody) {
    if (!admit(note)) continue;
    if (found == nullptr || note.start >= found->start) found = &note;
  }
  return found;
}

// Position, lock and note duration stay as they were; only the fields that depend on the symbol
// change. A melody pitch class outside the new chord is recorded as "nonChord" with fit 0.
void rewrite_chord(SkeletonChord& chord, std::string_view symbol, double tonic, double melody_pc) {
  const std::string_view role = cfl::get_chord_tone_role(cfl::get_chord_tones(symbol, tonic), melody_pc);
  chord.chord = std::string(symbol);
  chord.function = std::string(cfl::get_harmonic_function(symbol));
  chord.melodyChordTone = std::string(role);
  chord.melodyFit = role == "nonChord" ? 0.0 : 1.0;
}

}  // namespace

bool applied_dominants_enabled() { return switches::applied_dominants(); }
bool metrical_onset_enabled() { return !switches::no_metrical_onset(); }
bool pt_hold_enabled() { return switches::pt_hold(); }
bool final_note_chord_enabled() { return !switches::no_final_note_chord(); }

// ---- final-note chord ----

std::optional<std::string> final_note_busy_chord(std::span<const SkeletonChord> collapsed,
                                                 std::span<const SkeletonChord> uncollapsed,
                                                 std::span<const Note> melody, double tonic) {
  const std::size_t n = collapsed.size();
  if (uncollapsed.size() != n || n == 0 || melody.size() < n) return std::nullopt;
  // Example with tonic 0: a last note of 62 gives 2, which "I" (0, 4, 7) lacks and "V" (7, 11, 2)
  // holds, so a collapsed "I" against an uncollapsed "V" returns "V".
  const double p = pitch_class(melody[n - 1].pitch);
  if (is_chord_tone(collapsed.back().chord, tonic, p)) return std::nullopt;
  if (is_chord_tone(uncollapsed.back().chord, tonic, p)) return uncollapsed.back().chord;
  return std::nullopt;
}

void record_final_note_chord(std::optional<std::string_view> chord, double tonic) {
  if (!chord) {
    FINAL_NOTE_CHORD_SLOT.reset();
    return;
  }
  const std::optional<double> root = chord_metadata::chord_root_interval(*chord);
  const std::optional<std::string_view> quality = chord_metadata::chord_quality(*chord);
  // Tested before the intervals are read, because intervals_or_major answers a major triad for an
  // unknown symbol and would hide the failure. Emptying the slot keeps an earlier chord from
  // passing for this one.
  if (!root || !quality) {
    FINAL_NOTE_CHORD_SLOT.reset();
    return;
  }
  FinalNoteChord recorded;
  for (const double interval : intervals_or_major(*chord)) {
    recorded.pitch_classes.push_back(rounded_pc(jsmath::js_rem12(interval + tonic)));
  }
  recorded.quality = std::string(*quality);
  recorded.root_pc = rounded_pc(*root + tonic);
  recorded.tonic_pc = rounded_pc(tonic);
  FINAL_NOTE_CHORD_SLOT = std::move(recorded);
}

void set_final_note_chord(std::optional<FinalNoteChord> chord) { FINAL_NOTE_CHORD_SLOT = std::move(chord); }

std::optional<FinalNoteChord> take_final_note_chord() { return std::exchange(FINAL_NOTE_CHORD_SLOT, std::nullopt); }

void clear_final_note_chord() { FINAL_NOTE_CHORD_SLOT.reset(); }

// ---- final cadence ----

void resolve_final_cadence(std::vector<SkeletonChord>& chords, std::span<const Note> melody,
                           std::span<const double> scale, bool is_minor, bool is_pedal_bass, bool use_extensions) {
  if (is_pedal_bass || switches::no_ending_resolve() || chords.empty() || melody.empty()) return;
  bool all_same = true;
  for (const SkeletonChord& c : chords) all_same = all_same && c.chord == chords.front().chord;
  if (all_same) return;

  const double tonic = scale.empty() ? 0.0 : scale.front();
  const double tonic_pc = pitch_class(tonic);
  const Note* final_note = latest_note(melody, [](const Note&) { return true; });
  const double final_pc = pitch_class(final_note->pitch);
  if (final_pc != tonic_pc) return;

  // The margin admits a chord that starts a rounding error after the note; below, the later entry
  // wins among equal positions.
  const double t = final_note->start + 1e-6;
  std::optional<std::size_t> target;
  for (std::size_t i = 0; i < chords.size(); ++i) {
    if (chords[i].position <= t && (!target || chords[i].position >= chords[*target].position)) target = i;
  }
  if (!target) return;
  // A chord already rooted on the tonic ends the work here, so the chord before it is left alone
  // too.
  if (chord_root_pc(chords[*target].chord, tonic) == tonic_pc) return;

  const std::string_view tonic_triad = is_minor ? "i" : "I";
  const auto with_complexity = [&](std::string_view symbol) {
    return cfl::apply_chord_complexity(symbol, use_extensions, true, scale, tonic, false);
  };
  rewrite_chord(chords[*target], with_complexity(tonic_triad), tonic, final_pc);
  if (*target == 0) return;

  // The neighbour is taken by index, so the list must be in position order for this to be the
  // chord sounding before.
  SkeletonChord& previous = chords[*target - 1];
  // Notes that start together with the final one are left out, so the leading note really comes
  // earlier.
  const double cut = final_note->start - 1e-6;
  const Note* leading = latest_note(melody, [cut](const Note& n) { return n.start < cut; });
  if (leading == nullptr) return;
  const double leading_pc = pitch_class(leading->pitch);
  const bool admitted = cfl::get_chord_tone_role(cfl::get_chord_tones("V", tonic), leading_pc) != "nonChord";
  // With tonic 0, a previous "IV" (root 5) under a leading note of 71 (pitch class 11, a tone of
  // "V") becomes "V"; under 69 (pitch class 9) it stays.
  if (admitted && chord_root_pc(previous.chord, tonic) != pitch_class(tonic + 7) && !previous.isLocked) {
    rewrite_chord(previous, with_complexity("V"), tonic, leading_pc);
  }
}

// ---- slots ----

void publish_applied_plan(std::optional<AppliedPlan> plan) { APPLIED_PLAN_SLOT = std::move(plan); }

std::optional<AppliedPlan> applied_plan() { return APPLIED_PLAN_SLOT; }

std::optional<AppliedPlan> take_applied_plan() { return std::exchange(APPLIED_PLAN_SLOT, std::nullopt); }

void clear_applied_plan() { APPLIED_PLAN_SLOT.reset(); }

void set_tune_bass_report(std::optional<TuneBassReport> report) { TUNE_BASS_REPORT = std::move(report); }

std::optional<TuneBassReport> take_tune_bass_report() { return std::exchange(TUNE_BASS_REPORT, std::nullopt); }

void clear_tune_bass_report() { TUNE_BASS_REPORT.reset(); }

}  // namespace harmony_core::engine::harmonic_skeleton
