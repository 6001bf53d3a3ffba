/*
 * Improves a single harmony voice above the melody one note at a time, from left to right. Each
 * note is first tested for a reason to change; only then are candidates listed, filtered, ranked
 * and priced against the present pitch. The same limits govern the candidate list and the cost, so
 * both must be given the same flag, which decides how far above the ceiling a note may go. Changes
 * are made in place, so each note is judged against its already treated predecessor and its still
 * untreated successor.
 */
#include "families/basic_triads/output_adapter_basic_triads_1v_above_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "families/full_chords/output_adapter_full_chords_sophistication.hpp"
#include "adapter/output_adapter_note_lookup.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "families/basic_triads/output_adapter_basic_triads_candidate_orders.hpp"
#include "families/basic_triads/output_adapter_basic_triads_chord_lookup.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_1v_above_cleanup {

namespace {

using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Distances in semitones above the melody that cost nothing extra; the tritone and the sevenths
// are left out.
constexpr double kUsualAbove[] = {3, 4, 5, 7, 8, 9, 12};

// An empty class list counts as no chord at all, so it neither rewards nor penalises a pitch.
bool counts(const std::optional<std::vector<double>>& chord_pcs) { return chord_pcs && !chord_pcs->empty(); }

bool in_scale(const AboveCleanupLimits& limits, double p) {
  return !limits.scaleSet || contains(*limits.scaleSet, pitch_class(p));
}

// Interval classes 1, 2, 6, 10 and 11: harsh or mild against the melody.
bool rubbing_class(double ic) { return ic == 1 || ic == 2 || ic == 6 || ic == 10 || ic == 11; }

// The highest pitch allowed. Without the flag it is the voice's ceiling; with it, a wider bound
// that grows again over a very high melody. For a strictParallelMax of 84 the bound is 98, but
// over melody 96 it becomes 105, and it follows the melody no further than 108.
double upper_limit(const AboveCleanupLimits& limits, bool flag, double m) {
  if (!flag) return limits.ceiling;
  double u = limits.strictParallelMax + 14;
  if (m >= 95) u = std::max(u, std::min(m + 9, 108.0));
  return u;
}

}  // namespace

std::optional<std::vector<double>> chord_pcs_at(
    std::span<const output_adapter_pass_values::FamilyChordState> chord_states, double tonic, double t) {
  auto found = output_adapter_basic_triads_chord_lookup::chord_tones_from_states(chord_states, tonic, t);
  if (!found) return std::nullopt;
  return std::move(found->pcs);
}

// Pools moves from the present pitch, usual distances above the melody and chord tones in nearby
// octaves, then keeps what the limits admit.
std::vector<double> above_cleanup_candidates(const AboveCleanupLimits& limits,
                                             const std::optional<std::vector<double>>& chord_pcs, bool flag, double h,
                                             double m) {
  std::vector<double> built{h};
  for (const double o : {-17, -14, -12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12, 14, 17})
    add_unique(built, h + o);
  for (const double s : kUsualAbove) add_unique(built, m + s);
  if (counts(chord_pcs)) {
    std::vector<double> anchors{h};
    for (const double s : kUsualAbove) anchors.push_back(m + s);
    for (const double anchor : anchors) {
      // Each chord class is placed in the anchor's octave and two octaves either way: anchor 64
      // and class 7 give 43, 55, 67, 79 and 91.
      const double o = std::floor(anchor / 12);
      for (const double entry : *chord_pcs) {
        const double k = pitch_class(entry);
        for (double shift = -2; shift <= 2; ++shift) add_unique(built, 12 * (o + shift) + k);
      }
    }
  }
  const double u = upper_limit(limits, flag, m);
  std::vector<double> kept;
  // Filtering comes before the cut to 18, so pitches that are not allowed take no places in the
  // list.
  for (const double c : built)
    if (limits.upperFloor <= c && c <= u && c > m && in_scale(limits, c)) kept.push_back(c);
  // The fallback h may itself break the limits; its cost is then infinite and the caller finds
  // nothing better, so the note stays.
  if (kept.empty()) return {h};
  std::optional<std::span<const double>> classes;
  if (chord_pcs) classes = std::span<const double>(*chord_pcs);
  output_adapter_basic_triads_candidate_orders::sort_and_cut(
      kept,
      [&](double c) {
        return output_adapter_basic_triads_candidate_orders::above_cleanup_sort_penalty(c, m, h, limits.ceiling,
                                                                                        classes);
      },
      18);
  return kept;
}

// Lower is better and negative values are normal. Over melody 60, an unmoved 67 that is a chord
// tone costs -36 - 10 = -46, while 66 outside the chord costs 28 + 1.15 + 84 + 1800 = 1913.15,
// both before the sophistication score is added.
double above_cleanup_cost(const AboveCleanupLimits& limits, double c,
                          const std::optional<std::vector<double>>& chord_pcs, bool flag, double h, double m) {
  const double u = upper_limit(limits, flag, m);
  // A note at or below the melody costs infinity, so any candidate of finite cost clears the
  // margin in the pass.
  if (!(c > m) || c > u || c < limits.upperFloor || !in_scale(limits, c)) return kInf;
  const double e = c - m;
  const double ae = std::fabs(e);
  const double ce = jsmath::js_rem12(ae);
  double fit = kInf;
  for (const double s : kUsualAbove) fit = std::min(fit, std::fabs(ae - s));
  double cost = 28 * fit + 1.15 * std::fabs(c - h);
  const bool chord_tone = counts(chord_pcs) && contains(*chord_pcs, pitch_class(c));
  if (counts(chord_pcs)) cost += chord_tone ? -36 : 84;
  // Rough intervals are charged only when close: a distance of 2 pays 540 here, a distance of 10
  // pays nothing.
  if (ae <= 8) {
    if (ce == 1 || ce == 6 || ce == 11) cost += 1800;
    if (ce == 2 || ce == 10) cost += 540;
  }
  // Comes on top of the roughness charge, so a distance of 1 pays 1800 + 1400.
  if (e < 3) cost += 1400;
  // Going over the ceiling is possible but priced by the semitone: two above it costs a chord tone
  // 24 + 16 = 40 and another pitch 180 + 36 = 216.
  if (c > limits.ceiling)
    cost += chord_tone ? 24 + 8 * (c - limits.ceiling) : 180 + 18 * (c - limits.ceiling);
  if (ae > 12) cost += 70 * (ae - 12);
  if (ce == 0 || ce == 3 || ce == 4 || ce == 5 || ce == 7 || ce == 8 || ce == 9) cost -= 10;
  output_adapter_full_chords_sophistication::SingleVoiceSophisticationArgs soph;
  const std::span<const double> classes = chord_pcs ? std::span<const double>(*chord_pcs) : std::span<const double>();
  // Relies on the classes being listed as root, third, fifth.
  if (!classes.empty()) soph.root_pc = classes[0];
  if (classes.size() >= 3) soph.fifth_pc = classes[2];
  soph.chord_pcs = classes;
  soph.candidate_pitch = c;
  soph.reference_pitch = h;
  soph.melody_pitch = m;
  return cost + output_adapter_full_chords_sophistication::score_full_chords_single_voice_sophistication(soph);
}

// Re-picks notes at or below the melody, rubbing or distant notes and close non-chord tones of the one voice above.
void run_output_adapter_basic_triads_1v_above_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                           std::size_t voice_count,
                                                           const BasicTriads1vAboveCleanupArgs& args) {
  if (args.preset != "basic-triads" || args.placement != "above" || voice_count != 1 || voices.empty()) return;
  if (args.melodyNotes.empty() || voices[0].notes.empty()) return;

  AboveCleanupLimits limits;
  limits.upperFloor = args.harmonyMinPitchUpper;
  limits.strictParallelMax = args.harmonyMaxAboveStrictParallel;
  if (args.scalePitchClasses && !args.scalePitchClasses->empty()) {
    std::vector<double> set;
    for (const double pc : *args.scalePitchClasses) add_unique(set, pc);
    limits.scaleSet = std::move(set);
  }
  // Without a callback the ceiling is infinite, and the tests that compare with it below never
  // hold.
  limits.ceiling = args.voiceCeilingCallback ? args.voiceCeilingCallback(0, "above") : kInf;
  const double tonic = args.tonic.value_or(0);
  auto& notes = voices[0].notes;
  const bool aligned = output_adapter_note_lookup::index_aligned(notes, args.melodyNotes);
  const output_adapter_basic_triads_chord_lookup::ChordTonesAt states(args.chordStates);

  for (std::size_t i = 0; i < notes.size(); ++i) {
    const double t = args.noteStart ? args.noteStart(notes[i]) : notes[i].start;
    const double m = output_adapter_note_lookup::melody_partner_pitch(args.melodyNotes, aligned, i, t);
    auto found = states.at(tonic, t);
    const auto chord = found ? std::optional<std::vector<double>>(std::move(found->pcs)) : std::nullopt;
    const double h = notes[i].pitch;
    const double d = h - m;
    const double a = std::fabs(d);
    const double ic = jsmath::js_rem12(a);
    // This is the pitch after any change made in the previous round of the loop.
    const std::optional<double> prev = i > 0 ? std::optional<double>(notes[i - 1].pitch) : std::nullopt;
    const std::optional<double> next =
        i + 1 < notes.size() ? std::optional<double>(notes[i + 1].pitch) : std::nullopt;
    const bool chord_counts = counts(chord);
    const bool h_in_chord = chord_counts && contains(*chord, pitch_class(h));
    const auto near_neighbours = [&](double c) {
      return (!prev || std::fabs(c - *prev) < 12) && (!next || std::fabs(c - *next) < 12);
    };

    // A note at or below the melody may stay there if it is consonant, at least 3 away, in the
    // scale and fits the chord, provided no candidate above the melody lies less than an octave
    // from each of its neighbours. The flag is passed as true so that the wider upper limit is
    // searched before giving up.
    bool settled_lower = false;
    if (h <= m && !rubbing_class(ic) && a >= 3 && in_scale(limits, h) && (!chord_counts || h_in_chord) &&
        (prev || next)) {
      settled_lower = true;
      for (const double c : above_cleanup_candidates(limits, chord, true, h, m))
        if (c > m && near_neighbours(c)) settled_lower = false;
    }
    // Marks a consonant note over the ceiling that is joined to a neighbour by an exact octave and
    // has no other fitting pitch closer to both. It only shields the note from the last reason
    // below, that of a close non-chord tone.
    bool pinned_high = false;
    if (h > m && !rubbing_class(ic) && a >= 3 && a <= 9 && h > limits.ceiling && in_scale(limits, h) &&
        ((prev && std::fabs(h - *prev) == 12) || (next && std::fabs(*next - h) == 12))) {
      pinned_high = true;
      for (const double c : above_cleanup_candidates(limits, chord, true, h, m))
        if (c > m && c != h && (!chord_counts || contains(*chord, pitch_class(c))) && near_neighbours(c))
          pinned_high = false;
    }

    // The reasons to change: not above the melody, a close rough interval, more than an octave
    // away, or a non-chord tone within 5. An exact octave above is left alone.
    const bool repick = (h <= m && !settled_lower) || (h > m && a <= 8 && rubbing_class(ic)) || (h > m && d > 12) ||
                        (h > m && chord_counts && !h_in_chord && a <= 5 && !pinned_high);
    if (!repick) continue;

    // Opens the range over the ceiling when there is little room under it: with a ceiling of 84,
    // for notes from 81 up or a melody from 78 up.
    const bool flag = h <= m || h >= limits.ceiling - 3 || m >= limits.ceiling - 6;
    const double current = above_cleanup_cost(limits, h, chord, flag, h, m);
    double best = h;
    double best_cost = current;
    for (const double c : above_cleanup_candidates(limits, chord, flag, h, m)) {
      const double cost = above_cleanup_cost(limits, c, chord, flag, h, m);
      // Near ties keep the earlier candidate, which ranked better in the sorted list.
      if (cost + 1e-6 < best_cost) {
        best = c;
        best_cost = cost;
      }
    }
    // Small gains do not justify a change; the hurdle is slightly lower for a pitch over the
    // ceiling.
    const double margin = flag && best > limits.ceiling ? 10 : 12;
    if (best != h && current - best_cost >= margin) notes[i].pitch = best;
  }
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_1v_above_cleanup
