/*
 * Cleans up a two-voice smooth-pop pair above the melody in two sweeps over the notes. The first
 * tests each stored pair against the rules and, when it fails, searches two candidate lists for a
 * pair that is cheaper by a set margin. The second works on the pitches the first one left, puts
 * the lower pitch in voice 0 and moves a pitch that still forms a harsh class with the melody.
 * Both sweeps read their limits from one CleanupFrame, which is filled before them and not changed
 * afterwards. A pre-scan can end the work before either sweep starts.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_cleanup.hpp"

#include <algorithm>
#include <cmath>

#include "families/smooth_pop/output_adapter_smooth_pop_line_helpers.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_cleanup_scoring.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_shared.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_cleanup {

namespace {

using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;
using output_adapter_smooth_pop_line_helpers::add_unique;
using output_adapter_smooth_pop_line_helpers::one_of;
using output_adapter_smooth_pop_pair_above_shared::has_pitch_class;
using output_adapter_smooth_pop_pair_above_shared::pitch_class;

constexpr double kEps = 0.000001;
// The repair scan walks semitones between two ceilings; real bounds span a
// few octaves at most.
constexpr int kRepairSteps = 256;

bool is(const std::optional<std::string_view>& text, std::string_view want) { return text && *text == want; }

// Class 1, 6 or 11 at any distance, or a whole tone within 6.
bool melody_clash(double d) {
  // The whole tone counts only close by: a distance of 2 clashes and 14 does not, while 13 and 18
  // clash through their classes 1 and 6.
  const double c = jsmath::js_rem12(d);
  return one_of(c, {1, 6, 11}) || (d <= 6 && one_of(c, {2, 10}));
}

// Narrower than melody_clash: a plain whole tone fails the pair test but is not harsh, so it does
// not lower the margin needed for a replacement and does not start a repair.
bool harsh_class(double d) { return one_of(jsmath::js_rem12(d), {1, 6, 11}); }

// A NaN operand drops out in favour of the other, so the result is NaN only when both are.
double max_skip_nan(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }
double min_skip_nan(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }

CleanupChord chord_at(const output_adapter_chord_metadata::ChordStateLookup& chords, std::size_t j,
                      double t, double tonic) {
  auto info = output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(chords, j, t, tonic);
  return {std::move(info.pcs), info.rootPc, info.thirdPc, info.fifthPc};
}

// Whether the stored pair already meets every rule of the cleanup.
bool pair_acceptable(const CleanupFrame& f, double lo, double hi, double m, double ceiling, bool allowed,
                     std::span<const double> pcs) {
  // The comparisons are negated as a whole, so a NaN pitch fails the test instead of slipping
  // through.
  if (!(lo < hi && lo <= ceiling && hi <= ceiling)) return false;
  if (!(allowed || (lo > m && hi > m))) return false;
  if (melody_clash(std::fabs(lo - m)) || melody_clash(std::fabs(hi - m))) return false;
  const double d = std::fabs(hi - lo);
  // The distance must exceed 3, so 64 and 67 go on to the candidate search even though a minor
  // third can be admitted elsewhere.
  if (!(d > 3) || near_clash(d)) return false;
  if (!cleanup_in_scale(f, lo) || !cleanup_in_scale(f, hi)) return false;
  return has_pitch_class(pcs, pitch_class(lo)) && has_pitch_class(pcs, pitch_class(hi)) &&
         pitch_class(lo) != pitch_class(hi);
}

// The pre-scan: true when every scanned pair sits above the melody and under
// the adaptive ceiling while some melody note reaches B + 2, which leaves
// the result as it is.
bool already_settled(const CleanupFrame& f, const Voices& voices, std::span<const types::Note> melody) {
  const std::size_t n = std::min({melody.size(), voices[0].notes.size(), voices[1].notes.size()});
  // Both conditions must hold for a yes. If no melody note reaches the mark, or there are no notes
  // to scan, the answer is false and the cleanup runs.
  bool high = false;
  for (std::size_t j = 0; j < n; ++j) {
    const double m = melody[j].pitch;
    const double lo = voices[0].notes[j].pitch, hi = voices[1].notes[j].pitch;
    if (m >= lo || m >= hi) return false;
    const double a =
        output_adapter_smooth_pop_pair_above_shared::pair_above_adaptive_ceiling(m, f.baseCeiling, f.adaptiveReference);
    if (m >= f.baseCeiling + 2) high = true;
    if (hi > a) return false;
  }
  return high;
}

}  // namespace

std::optional<double> harsh_repair_pitch(bool upper_side, double current, double from, double to, double partner,
                                         double m, std::span<const double> pcs,
                                         const std::optional<std::vector<double>>& scale) {
  std::optional<double> best;
  double best_score = 0;
  // An empty or NaN range yields no pitch, and the caller then keeps what it had.
  for (int k = 0; k < kRepairSteps && from + k <= to; ++k) {
    const double x = from + k;
    if (upper_side ? !(x > partner && x > m) : !(x > m && x < partner)) continue;
    if (scale && !has_pitch_class(*scale, pitch_class(x))) continue;
    if (melody_clash(std::fabs(x - m))) continue;
    const double p = std::fabs(x - partner);
    if (!(p >= 3) || near_clash(p)) continue;
    // The shell test takes the lower pitch before the upper one, so the side being repaired
    // decides which of x and partner comes first.
    if (p == 3 && !output_adapter_smooth_pop_pair_above_shared::is_smooth_pop_compact_minor_third_upper_shell(
                      pcs, m, upper_side ? partner : x, upper_side ? x : partner))
      continue;
    // The 80 makes chord tones win over nearer pitches outside the chord: from 71, chord tone 72
    // scores 1 and a non-chord 70 scores 81. On equal scores the lower pitch stays, as the scan
    // goes upward and replaces only on a smaller score.
    const double score = std::fabs(x - current) + (has_pitch_class(pcs, pitch_class(x)) ? 0 : 80);
    if (!best || score < best_score) {
      best = x;
      best_score = score;
    }
  }
  return best;
}

// Replaces failing pairs by clearly cheaper candidate pairs, then orders the
// pair and moves a voice that still clashes with the melody.
void run_output_adapter_smooth_pop_pair_above_cleanup_finalization_passes(Voices& voices, std::size_t voice_count,
                                                                          const SmoothPopPairAboveCleanupArgs& args) {
  if (args.melodyNotes.empty() || !is(args.preset, "smooth-pop-chords") || !is(args.placement, "above") ||
      voice_count != 2 || voices.size() < 2 || args.chordStates.empty())
    return;
  CleanupFrame f;
  f.baseCeiling = args.baseCeiling;
  f.floor = args.harmonyMinPitchUpper;
  f.adaptiveReference = args.adaptiveReference;
  f.diminishedTritoneOk = args.diminishedTritoneOk;
  // An empty list is treated like an absent one. Stored as an empty set, it would make
  // harsh_repair_pitch reject every pitch.
  if (args.scalePitchClasses && !args.scalePitchClasses->empty()) {
    std::vector<double> set;
    for (const double p : *args.scalePitchClasses) add_unique(set, pitch_class(p));
    f.scale = std::move(set);
  }
  if (already_settled(f, voices, args.melodyNotes)) return;

  // Held in a named local so that the states live as long as the lookup built from them.
  const std::vector<output_adapter_chord_metadata::MetaChordState> chord_states(args.chordStates.begin(),
                                                                          args.chordStates.end());
  const output_adapter_chord_metadata::ChordStateLookup chords(chord_states);
  const double tonic = args.tonic.value_or(0);
  // The melody does not limit n. For notes past its end, melody_at picks a melody pitch by the
  // start time of voice 0's note.
  const std::size_t n = std::min(voices[0].notes.size(), voices[1].notes.size());
  const auto melody_at = [&](std::size_t j) {
    return output_adapter_smooth_pop_line_helpers::melody_pitch_for_note(args.melodyNotes, j,
                                                                         voices[0].notes[j].start);
  };

  for (std::size_t j = 0; j < n; ++j) {
    const double t = voices[0].notes[j].start;
    const double m = melody_at(j);
    const CleanupChord chord = chord_at(chords, j, t, tonic);
    if (chord.pcs.empty()) continue;
    const double lo = voices[0].notes[j].pitch, hi = voices[1].notes[j].pitch;
    // Judged once from the stored pair and then applied to all candidates, which may lie at or
    // below the melody only if this is true.
    const bool allowed = low_pair_allowed(f, m, lo, hi, chord.pcs);
    const double ceiling = pair_ceiling(f, m);
    if (pair_acceptable(f, lo, hi, m, ceiling, allowed, chord.pcs)) continue;
    const std::vector<double> list0 = pair_candidates(f, 0, lo, hi, m, chord, allowed);
    const std::vector<double> list1 = pair_candidates(f, 1, hi, lo, m, chord, allowed);
    // The stored pair is priced by the same function and against the same reference pitches as the
    // candidates, so the costs can be subtracted.
    const double current_cost = pair_cost(f, lo, hi, lo, hi, m, chord, t, allowed);
    double best_a = lo, best_b = hi, best_cost = current_cost;
    for (const double a : list0) {
      if (!allowed && a <= m) continue;
      for (const double b : list1) {
        // Candidates must ascend strictly, so a replacement never crosses the voices or puts them
        // in unison.
        if (b <= a || (!allowed && b <= m)) continue;
        const double c = pair_cost(f, a, b, lo, hi, m, chord, t, allowed);
        // A gain within kEps counts as a tie, which leaves the stored pair or the earlier
        // candidate in place.
        if (best_cost > c + kEps) {
          best_a = a;
          best_b = b;
          best_cost = c;
        }
      }
    }
    const double d = std::fabs(hi - lo);
    // Against the melody a harsh class counts at any distance, but inside the pair only up to 8
    // semitones: 6 is harsh there, 11 and 13 are not.
    const bool harsh = harsh_class(std::fabs(lo - m)) || harsh_class(std::fabs(hi - m)) || (d <= 8 && harsh_class(d));
    // A drop in cost from 50 to 40 gains 10, which is enough to replace a harsh pair but not one
    // that merely breaks another rule.
    const double needed = harsh ? 8 : 24;
    if ((best_a != lo || best_b != hi) && current_cost - best_cost >= needed) {
      voices[0].notes[j].pitch = best_a;
      voices[1].notes[j].pitch = best_b;
    }
  }

  // Unlike the first sweep, this one does not skip notes without chord classes. There each pitch
  // carries the same 80, so the nearest admitted one wins.
  for (std::size_t j = 0; j < n; ++j) {
    const double t = voices[0].notes[j].start;
    const double m = melody_at(j);
    const CleanupChord chord = chord_at(chords, j, t, tonic);
    const double ceiling = pair_ceiling(f, m);
    const double p0 = voices[0].notes[j].pitch, p1 = voices[1].notes[j].pitch;
    const double mn = min_skip_nan(p0, p1), mx = max_skip_nan(p0, p1);
    double mx2 = mx;
    // The upper pitch goes first, because the lower one's range depends on the result. With melody
    // 60, lower pitch 64 and a floor below both, the scan starts at max(61, 68) = 68.
    if (harsh_class(std::fabs(mx - m)))
      mx2 = harsh_repair_pitch(true, mx, max_skip_nan(max_skip_nan(m + 1, mn + 4), f.floor), ceiling, mn, m,
                               chord.pcs, f.scale)
                .value_or(mx);
    double mn2 = mn;
    // Measured from the repaired upper pitch, so the two stay at least 4 apart: with melody 60 and
    // mx2 72, the scan runs from 61 to 68 unless floor or ceiling narrows it.
    if (harsh_class(std::fabs(mn - m)))
      mn2 = harsh_repair_pitch(false, mn, max_skip_nan(m + 1, f.floor), min_skip_nan(mx2 - 4, ceiling), mx2, m,
                               chord.pcs, f.scale)
                .value_or(mn);
    // Written for each note, so a pair stored crossed comes out in order even when neither pitch
    // needed a repair.
    voices[0].notes[j].pitch = min_skip_nan(mn2, mx2);
    voices[1].notes[j].pitch = max_skip_nan(mn2, mx2);
  }
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_cleanup
