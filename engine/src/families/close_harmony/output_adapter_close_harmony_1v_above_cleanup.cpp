/*
 * Goes through the single upper voice note by note and replaces pitches that clash with the melody
 * or stand badly against it. A note that needs treatment gets candidates from fixed moves, target
 * distances and chord tones. These are filtered by range and scale, thinned with the rough pre_key
 * order and then rated by note_score, where lower is better. Every note is decided alone, as no
 * cost links neighbours, so a changed pitch has no effect on later notes. NoteView carries one
 * note's data to both rating functions, and note_change_pays has the last word before a pitch is
 * written.
 */
#include "families/close_harmony/output_adapter_close_harmony_1v_above_cleanup.hpp"

#include <cmath>
#include <limits>

#include "families/close_harmony/close_harmony_line_support.hpp"
#include "request/latest_begun.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_close_harmony_1v_above_cleanup {

namespace {

using namespace close_harmony_line_support;

constexpr double kMoves[] = {-16, -14, -12, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1,
                             1,   2,   3,   4,   5,   6,   7,   8,   9,   10, 12, 14, 16};
constexpr std::size_t kKeep = 14;

std::span<const double> targets(bool high) {
  static constexpr double kNormal[] = {3, 4, 8, 9};
  static constexpr double kHigh[] = {3, 4, 5, 7, 8};
  if (high) return kHigh;
  return kNormal;
}

// The chord states by time, indexed once for the pass's lookups.
using TriadStates = latest_begun::LatestBegunIndex<output_adapter_pass_values::ChordStateRecord>;

// The triad of the latest-starting chord with a known symbol up to t + 0.01.
std::optional<std::vector<double>> triad_at(const TriadStates& states, double tonic, double t) {
  return states.find(t + 0.01,
                     [&](const output_adapter_pass_values::ChordStateRecord& s) -> std::optional<std::vector<double>> {
                       const auto interval = chord_metadata::chord_root_interval(s.chord);
                       const auto quality = chord_metadata::chord_quality(s.chord);
                       if (!interval || !quality) return std::nullopt;
                       const auto iv = triad_intervals(*quality);
                       const double root = pitch_class(*interval + tonic);
                       return std::vector<double>{root, pitch_class(root + iv.third), pitch_class(root + iv.fifth)};
                     });
}

// scale points at the pass's own optional and must be set before note_score runs, because that
// function dereferences it without a test.
struct NoteView {
  double m = 0;
  double cur = 0;
  bool high = false;
  std::optional<std::vector<double>> chord;
  const std::optional<std::vector<double>>* scale = nullptr;
};

// Rough order for the cut to kKeep. It leaves out scale and clashes with the melody, which the
// caller's filter and note_score handle. A pitch 2 under the melody collects 1200 + 24 and also
// the 320 for d < 3.
double pre_key(const NoteView& v, double x) {
  const double d = x - v.m;
  double k = std::fabs(x - v.cur) + 24 * nearest_distance(std::fabs(d), targets(v.high));
  if (x <= v.m) k += 1200 + 12 * (v.m - x);
  if (d < 3) k += 320;
  if (!v.high && d > 10) k += 12 * (d - 10);
  if (v.chord && !contains(*v.chord, pitch_class(x))) k += 18;
  return k;
}

double note_score(const NoteView& v, double x) {
  const double d = x - v.m;
  const double a = std::fabs(d);
  const double c = jsmath::js_rem12(a);
  double s = 1.1 * std::fabs(x - v.cur) + 28 * nearest_distance(a, targets(v.high));
  if (x <= v.m) s += 2200 + 18 * (v.m - x);
  // Candidates have already passed in_scale, so this charge matters for the present pitch, which
  // is rated without that filter.
  if (*v.scale && !contains(**v.scale, pitch_class(x))) s += 1600;
  if (v.chord) s += contains(*v.chord, pitch_class(x)) ? -12 : 20;
  if (a <= 12 && harsh_class(c)) s += 1600;
  if (a <= 10 && second_class(c)) s += 520;
  if (d < 3) s += 1400;
  // Over a melody that is not high, 13 semitones above adds 22 * 3 = 66.
  if (!v.high && d > 10) s += 22 * (d - 10);
  if (x >= 84 && v.m < 80) s += 6 * (x - 83);
  return s;
}

}  // namespace

void run_output_adapter_close_harmony_1v_above_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                            std::size_t voice_count,
                                                            const CloseHarmony1vAboveCleanupArgs& args) {
  // Re-picks each note of the single voice above the melody that rubs, sits on or under it or stands too far above.
  if (args.melodyNotes.empty() || args.preset != "close-harmony" || args.placement != "above" || voice_count != 1 ||
      voices.empty()) {
    return;
  }
  const double C = args.voiceCeilingCallback(0, "above");
  // Marks where a melody counts as high. With C = 84, K is 78, and over a melody of 78 the targets
  // 3, 4 and 5 still fit under the ceiling while 7 and 8 do not.
  const double K = C - 6;
  const auto scale = scale_classes(args.scalePitchClasses);
  const double tonic = args.tonic.value_or(0);
  const TriadStates chords(std::span<const output_adapter_pass_values::ChordStateRecord>(args.chordStates),
                           [](const output_adapter_pass_values::ChordStateRecord& s) { return s.position; });
  for (std::size_t k = 0; k < voices[0].notes.size(); ++k) {
    auto& note = voices[0].notes[k];
    NoteView v;
    v.cur = note.pitch;
    v.m = melody_at(args.melodyNotes, k, note.start);
    v.high = v.m >= K;
    v.chord = triad_at(chords, tonic, note.start);
    v.scale = &scale;
    const double d = v.cur - v.m;
    const double c = jsmath::js_rem12(std::fabs(d));
    // Consonance alone does not spare a note: with K = 78, a pitch of 72 over a melody of 60 is
    // treated because it stands 12 above.
    const bool treat = d <= 0 || (d <= 10 && second_class(c)) || (d <= 12 && harsh_class(c)) || (d > 10 && v.m < K);
    if (!treat) continue;
    std::vector<double> raw{v.cur};
    for (const double mv : kMoves) add_unique(raw, v.cur + mv);
    for (const double t : targets(v.high)) add_unique(raw, v.m + t);
    if (v.chord) {
      for (const double t : targets(v.high)) add_chord_octaves(raw, *v.chord, v.m + t, -2, 2);
      add_chord_octaves(raw, *v.chord, v.cur, -2, 2);
    }
    std::vector<double> list;
    for (const double x : raw) {
      if (args.harmonyMinPitchUpper <= x && x <= C && in_scale(scale, x)) list.push_back(x);
    }
    if (list.empty()) continue;
    tsr::stable_sort_by_key_nan_last(list, [&](double x) { return pre_key(v, x); });
    if (list.size() > kKeep) list.resize(kKeep);
    double best = v.cur;
    // The present pitch is rated apart from the list, so the comparison still works when the range
    // filter or the cut removed it.
    const double own = note_score(v, v.cur);
    double best_score = own;
    for (const double x : list) {
      const double s = note_score(v, x);
      // The small margin makes a tie keep the earlier choice, beginning with the present pitch.
      if (best_score > s + 1e-6) {
        best = x;
        best_score = s;
      }
    }
    if (best != v.cur && note_change_pays(own, best_score, v.cur > v.m)) note.pitch = best;
  }
}

// The threshold itself counts as enough. A gain of 10 moves a note that is on or under the melody
// but not one above it.
bool note_change_pays(double present, double best, bool above_melody) {
  return present - best >= (above_melody ? 12 : 8);
}

}  // namespace harmony_core::engine::output_adapter_close_harmony_1v_above_cleanup
